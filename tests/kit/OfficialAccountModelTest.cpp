/*
 * Checks how an official account feed is archived, cached on disk for an account and read back.
 * Tests build their feeds through reply(), which maps JSON into the nested models, then encode,
 * save or reload them. The fixture points the app home at a new temporary directory before each
 * test, so the cache under Documents starts empty and initWithAccountId finds just what the same
 * test saved. keptFile() gives the path behind an account's key, which lets a test overwrite a
 * saved feed with bytes of its own.
 */
#include "kit/OfficialAccountModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "kit/Additions/DataAdditions.h"
#include "kit/OfficialAccountArticleListModel.h"
#include "kit/OfficialAccountArticleModel.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/KeyedArchiver.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class OfficialAccountModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = ovtest::makeTempDir("ov-officialaccount");
    ASSERT_FALSE(home_.empty());
    // The root has to be set before a test asks for the cache path, because that path lies under
    // this home.
    ns::AppHome::setRoot(home_);
  }
  void TearDown() override { ovtest::removeTempDir(home_); }

  // A mapped reply with bundles of the given statuses (nullptr: no status),
  // bundle i holding i + 1 articles.
  static std::shared_ptr<OfficialAccountModel> reply(std::vector<const char*> statuses) {
    ns::Value list = ns::Value::array();
    for (size_t i = 0; i < statuses.size(); ++i) {
      const std::string id = "b" + std::to_string(i);
      ns::Value articles = ns::Value::array();
      for (size_t a = 0; a <= i; ++a)
        articles.push(ns::Value::dict({{"articleTitle", id + "-" + std::to_string(a)},
                                       {"bundleId", id},
                                       {"imgUrl", "http://i/" + id + ".png"},
                                       {"updateTime", "t" + std::to_string(i)},
                                       {"articleUrl", "http://a/" + id}}));
      ns::Value bundle = ns::Value::dict(
          {{"bundleId", id}, {"updateTime", "t" + std::to_string(i)}, {"articles", articles}});
      // A null pointer leaves the key out, while "" stores an empty status; the saving test needs
      // both to show that neither counts as offline.
      if (statuses[i])
        bundle.set("status", statuses[i]);
      list.push(bundle);
    }
    return modelWithJSON<OfficialAccountModel>(
        ns::Value::dict({{"result", "success"}, {"articleList", list}}));
  }
  static std::vector<std::string> bundleIds(const OfficialAccountModel& m) {
    std::vector<std::string> ids;
    // A bundle without an id is listed as "?", so it shows up as a mismatch in the comparison and
    // keeps its place.
    for (const auto& b : m.articleList.items())
      ids.push_back(b.objectAs<OfficialAccountArticleListModel>()->bundleId.value_or("?"));
    return ids;
  }
  static std::string keptFile(const std::string& accountId) {
    OVDiskCache cache(OfficialAccountModel::diskCachePath());
    // Uses the model's own cache directory and archive key, so the path found is that of the file
    // the model writes.
    return *cache.filePathForKey(
        ns::Value(OfficialAccountModel::archiveKeyWithAccountId(accountId)));
  }

  std::string home_;
};

TEST_F(OfficialAccountModelTest, ArchivesTheKeysOfEachLevelWithoutTheMappingSource) {
  auto model = reply({"online"});
  ASSERT_TRUE(model && model->ov_orgData);
  ns::Coder top;
  model->encodeWithCoder(top);
  // The source is set on the model, as asserted above, yet it is not among the encoded keys.
  EXPECT_EQ(top.entries().keys(), std::vector<std::string>{"articleList"});

  auto bundle = model->articleList.at(0).objectAs<OfficialAccountArticleListModel>();
  ASSERT_TRUE(bundle->ov_orgData);
  ns::Coder middle;
  bundle->encodeWithCoder(middle);
  // The vectors are compared in order, so a newly archived field has to be added to the expected
  // names where keys() returns it; the names here stand in alphabetical order.
  EXPECT_EQ(middle.entries().keys(),
            (std::vector<std::string>{"articles", "bundleId", "status", "updateTime"}));

  auto article = bundle->articles.at(0).objectAs<OfficialAccountArticleModel>();
  ns::Coder bottom;
  article->encodeWithCoder(bottom);
  EXPECT_EQ(
      bottom.entries().keys(),
      (std::vector<std::string>{"articleTitle", "articleUrl", "bundleId", "imgUrl", "updateTime"}));

  // Back from bytes with every field but the source.
  auto bytes = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(model));
  ASSERT_TRUE(bytes);
  auto back = ns::KeyedArchiver::unarchiveObject(*bytes)->objectAs<OfficialAccountModel>();
  ASSERT_TRUE(back);
  auto again = back->articleList.at(0).objectAs<OfficialAccountArticleListModel>();
  EXPECT_EQ(again->status, "online");
  EXPECT_FALSE(again->ov_orgData);
  auto art = again->articles.at(0).objectAs<OfficialAccountArticleModel>();
  EXPECT_EQ(art->articleTitle, "b0-0");
  EXPECT_EQ(art->articleUrl, "http://a/b0");
  EXPECT_FALSE(art->ov_orgData);
}

TEST_F(OfficialAccountModelTest, SavingDropsOfflineBundlesInAnyCaseAndReversesTheRest) {
  auto model = reply({"online", "offline", nullptr, "OFFLINE", "OffLine", "", "offline "});
  ASSERT_TRUE(model->saveModelToCacheWithAccountId("9"));
  // Bundles 1, 3 and 4 go, as their status is "offline" in some case. No status (2), an empty one
  // (5) and one with a trailing space (6) stay, and 0, 2, 5, 6 is then reversed.
  const std::vector<std::string> expected{"b6", "b5", "b2", "b0"};
  // Saving changes the model in place: the object in memory already has the filtered, reversed
  // list that a reload gives.
  EXPECT_EQ(bundleIds(*model), expected);

  // A relaunch: new objects over the same home read the kept feed.
  auto kept = OfficialAccountModel::initWithAccountId("9");
  ASSERT_TRUE(kept);
  EXPECT_EQ(bundleIds(*kept), expected);
  auto b2 = kept->articleList.at(2).objectAs<OfficialAccountArticleListModel>();
  // Bundle b2 was built with three articles, so the count shows that a bundle keeps its own
  // articles through the reversal and the reload.
  EXPECT_EQ(b2->articles.count(), 3u);
  EXPECT_TRUE(fs::exists(keptFile("9")));
  EXPECT_EQ(fs::path(keptFile("9")).parent_path().parent_path(),
            fs::path(home_) / "Documents" / "OVOfficialAccountDiskCache");

  // Other accounts have nothing kept; a new save replaces the feed whole.
  EXPECT_FALSE(OfficialAccountModel::initWithAccountId("10"));
  auto empty = reply({"offline"});
  ASSERT_TRUE(empty->saveModelToCacheWithAccountId("9"));
  auto replaced = OfficialAccountModel::initWithAccountId("9");
  ASSERT_TRUE(replaced);
  // A feed whose bundles were all dropped is still a kept feed: the result is a model with no
  // bundles, not the null that account 10 gives.
  EXPECT_EQ(replaced->bundleCount(), 0u);
}

TEST_F(OfficialAccountModelTest, AnUnreadableKeptFeedCountsAsNone) {
  // The account id only names a key: the file is the cache's digest name.
  ASSERT_TRUE(reply({"online"})->saveModelToCacheWithAccountId("../../escape"));
  const std::string file = keptFile("../../escape");
  // Even with "../" in the id the file lies two levels below the cache directory, just as for a
  // plain id.
  EXPECT_EQ(fs::path(file).parent_path().parent_path(),
            fs::path(home_) / "Documents" / "OVOfficialAccountDiskCache");
  ASSERT_TRUE(OfficialAccountModel::initWithAccountId("../../escape"));

  struct Case {
    const char* name;
    // A function, so that the bytes of a case are made when its turn comes in the loop.
    std::function<std::string()> bytes;
  };
  auto archive = [](const ns::Value& v) {
    auto data = ns::KeyedArchiver::archivedDataWithRootObject(v);
    return *data;
  };
  const Case cases[] = {
      {"garbage", [] { return std::string("not an archive"); }},
      {"truncated", [&] { return archive(ns::Value(reply({"online"}))).substr(0, 20); }},
      {"a text", [&] { return archive(ns::Value("feed")); }},
      {"a feed without list",
       [&] { return archive(ns::Value(std::make_shared<OfficialAccountModel>())); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A good feed is saved first for each case, so the null result below can come only from the
    // bytes written over it.
    ASSERT_TRUE(reply({"online"})->saveModelToCacheWithAccountId("9"));
    {
      // Truncation leaves no tail of the good archive behind, and the inner scope closes the
      // stream, so the bytes are on file before the model reads them.
      std::ofstream out(keptFile("9"), std::ios::binary | std::ios::trunc);
      out << c.bytes();
    }
    EXPECT_FALSE(OfficialAccountModel::initWithAccountId("9"));
  }
}

}  // namespace
