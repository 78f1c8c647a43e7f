/*
 * Checks the registration module beneath its pages: signed requests and the judging of their
 * replies, the shared handle with its environments and styles, the settings file and the countdown
 * button. post() turns the network manager's two callbacks into one Outcome by running the main
 * loop until either has fired. The sandbox either verifies the signature itself or plays a
 * scripted reply. The handle, the settings and the user defaults are shared objects, so the tests
 * rely on the fixture to configure them first and to reset them afterwards.
 */
#include <optional>
#include <string>
#include <vector>

#include "account/register/OVRegisterBtn.h"
#include "account/register/OVRegisterImage.h"
#include "account/register/OVRegisterNetworkManager.h"
#include "account/register/OVRegisterClazzList.h"
#include "kit/Additions/StringAdditions.h"
#include "kit/OVModel.h"
#include "platform/uikit/Image.h"
#include "tests/account/register/RegisterFixture.h"

namespace {

// What one request came to. If done stays false, neither callback ran in time. A success fills
// reply and leaves code, domain and message at their defaults; a failure does the reverse.
struct Outcome {
  bool done = false;
  bool success = false;
  ns::Value reply;
  int64_t code = 0;
  std::string domain;
  std::string message;
};

class RegisterClientTest : public RegisterTest {
 protected:
  std::string url(const std::string& path) {
    // The host ends in a slash, so "v1/" follows directly. "probe.vpage" thus lands on the path
    // "/v1/probe.vpage" that the tests script.
    return OVRegisterHandle::sharedRegisterHandle()->parameters().host + "v1/" + path;
  }
  Outcome post(const std::string& path, const ns::Value& params = ns::Value()) {
    // Both callbacks share ownership of the result, so an answer that comes after the wait has
    // given up still writes to live memory.
    auto out = std::make_shared<Outcome>();
    OVRegisterNetworkManager::httpPostNetWorkRequset(
        url(path), params, ns::Value(),
        [out](const ns::Value& reply) {
          out->done = out->success = true;
          out->reply = reply;
        },
        [out](int64_t code, const ns::Error& error, const std::string& message) {
          out->done = true;
          out->code = code;
          out->domain = error.domain;
          out->message = message;
        });
    waitFor([&] { return out->done; });
    return *out;
  }
};

// The signed text joins key=value pairs with "&", without escaping, and the salt follows the last
// value directly. The app key takes its sorted place: before "clazz_id" in the second case, after
// "Z" in the third. The fields sys, uuid, ver and present_app_version are sent but not signed.
TEST_F(RegisterClientTest, SignatureCoversSortedCallerKeysAndAppKeyThenTheSalt) {
  struct Case {
    ns::Value params;
    std::string signedText;
  };
  const std::vector<Case> cases = {
      {ns::Value::dict({{"id", 12345}}), "app_key=OrvantaParent&id=12345"},
      {ns::Value::dict({{"teacher_id", 12}, {"clazz_id", 34}, {"real_name", "王 小&明"}}),
       "app_key=OrvantaParent&clazz_id=34&real_name=王 小&明&teacher_id=12"},
      // Upper-case keys sort before lower-case ones.
      {ns::Value::dict({{"b", "1"}, {"Z", "2"}}), "Z=2&app_key=OrvantaParent&b=1"},
      // A caller's own app key is replaced by the module's.
      {ns::Value::dict({{"app_key", "Other"}}), "app_key=OrvantaParent"},
      {ns::Value(), "app_key=OrvantaParent"},
  };
  for (const auto& c : cases) {
    ns::Value sent = OVRegisterNetworkManager::signedParameters(c.params);
    EXPECT_EQ(sent["sig"].string(), *ov::str::MD5(c.signedText + kSalt)) << c.signedText;
    EXPECT_EQ(sent["app_key"].string(), "OrvantaParent");
    EXPECT_EQ(sent["sys"].string(), "ios");
    EXPECT_EQ(sent["uuid"].string(), "device-1");
    EXPECT_EQ(sent["ver"].string(), "2.2.0.1000");
    EXPECT_EQ(sent["present_app_version"].string(), "3.1.0");
  }
  // Unset texts still send their keys, and the salt is then empty.
  OVRegisterHandle::sharedRegisterHandle()->setSecretKey("");
  // getSingMd5() signs just what it is given: {"a": 1} becomes "a=1" with no app key.
  // signedParameters() is what adds the key beforehand.
  EXPECT_EQ(OVRegisterNetworkManager::getSingMd5(ns::Value::dict({{"a", 1}})), *ov::str::MD5("a=1"));
}

TEST_F(RegisterClientTest, SandboxVerifiesTheSignatureOfRealRequests) {
  Outcome ok = post("student/clazz/checkclazzinfo.vpage", ns::Value::dict({{"id", "13900000001"}}));
  ASSERT_TRUE(ok.success) << ok.message;
  // The reply maps onto the class-lookup records.
  auto list = modelWithJSON<OVRegisterClazzList>(ok.reply);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->teacher_id.longLongValue(), 60001);
  EXPECT_EQ(list->teacher_name, "王老师");
  // An empty list must stop the test here, before its first entry is read.
  ASSERT_GT(list->clazz_list.count(), 0u);
  auto clazz = list->clazz_list.at(0).objectAs<OVRegisterClazz>();
  ASSERT_TRUE(clazz);
  EXPECT_TRUE(clazz->clazz_id.isNumber());
  EXPECT_TRUE(clazz->ktwelve.has_value());
  // Read before the next post(), which would become the last logged request.
  auto last = box->registrationApi().log().last();
  ASSERT_TRUE(last);
  const auto& form = last->form;
  EXPECT_EQ(form.find("id")->second, "13900000001");
  EXPECT_EQ(form.find("present_app_version")->second, "3.1.0");

  // With no parameters of its own the request is signed over the app key alone. The same call is
  // repeated below with another salt, so the salt is the one thing that differs.
  Outcome domain = post("user/imgdomain/get.vpage");
  EXPECT_TRUE(domain.success);

  // A wrong salt is refused by the server: a failure with its message.
  OVRegisterHandle::sharedRegisterHandle()->setSecretKey("WrongSalt123");
  Outcome refused = post("user/imgdomain/get.vpage");
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.code, kOVRegisterBadReply);
  // The error's domain carries the message text itself, so a caller finds the same words in both.
  EXPECT_EQ(refused.domain, refused.message);
  EXPECT_FALSE(refused.message.empty());
}

TEST_F(RegisterClientTest, RepliesAreJudgedByTheirResult) {
  struct Case {
    const char* body;
    bool success;
    const char* message;
  };
  // Only a dictionary whose result is "success" or an empty text succeeds; a missing or null
  // result fails. The message is the server's unless it is missing, null or empty, when the
  // standard text takes its place.
  const Case cases[] = {
      {R"({"result":"success","x":1})", true, ""},
      {R"({"result":""})", true, ""},
      {R"({"message":"没有结果"})", false, "没有结果"},
      {R"({"result":null})", false, kOVRegisterLoadFailedText},
      {R"({"result":"error","message":""})", false, kOVRegisterLoadFailedText},
      {R"({"result":"error","message":null})", false, kOVRegisterLoadFailedText},
      {R"({"result":"900","message":"请重新登录"})", false, "请重新登录"},
      {R"([1,2])", false, kOVRegisterLoadFailedText},
  };
  for (const auto& c : cases) {
    box->registrationApi().script("/v1/probe.vpage", sandbox::ScriptedReply::json(c.body));
    Outcome o = post("probe.vpage");
    // Tells a request that never ended from one that failed, as both leave success false.
    ASSERT_TRUE(o.done) << c.body;
    EXPECT_EQ(o.success, c.success) << c.body;
    if (c.success) {
      EXPECT_TRUE(o.reply.isDictionary());
    } else {
      EXPECT_EQ(o.code, kOVRegisterBadReply) << c.body;
      EXPECT_EQ(o.message, c.message) << c.body;
      EXPECT_EQ(o.domain, c.message) << c.body;
    }
  }
}

TEST_F(RegisterClientTest, TransportFailuresAndNoNetwork) {
  box->registrationApi().script("/v1/probe.vpage", sandbox::ScriptedReply::json("{}", 500));
  Outcome bad = post("probe.vpage");
  EXPECT_FALSE(bad.success);
  // A server error must not pass for a missing network, which has its own code and text.
  EXPECT_NE(bad.code, kOVRegisterNoNetwork);
  EXPECT_EQ(bad.message, kOVRegisterLoadFailedText);

  sandbox::Fault drop;
  drop.dropConnection = true;
  box->registrationApi().setFault("/v1/probe.vpage", drop, 1);
  Outcome dropped = post("probe.vpage");
  EXPECT_FALSE(dropped.success);
  EXPECT_EQ(dropped.code, 30002);
  EXPECT_EQ(dropped.message, kOVRegisterLoadFailedText);

  // Without network the failure comes before the call returns; nothing is sent.
  svc::Reachability::shared().setNetworkKind(svc::Reachability::kKindNone);
  // Counted beforehand, as the two requests above may already be in the log.
  size_t before = box->registrationApi().log().size();
  std::optional<int64_t> code;
  std::string message;
  // Called directly and not through post(), which would run the loop and hide whether the failure
  // came at once. The locals can be captured by reference because the callback has finished when
  // the call returns.
  OVRegisterNetworkManager::httpPostNetWorkRequset(
      url("probe.vpage"), ns::Value(), ns::Value(), [](const ns::Value&) { FAIL(); },
      [&](int64_t c, const ns::Error&, const std::string& m) {
        code = c;
        message = m;
      });
  EXPECT_EQ(code, kOVRegisterNoNetwork);
  EXPECT_EQ(message, "网络未连接，请稍后重试.");
  EXPECT_EQ(box->registrationApi().log().size(), before);
}

TEST_F(RegisterClientTest, FirstScreenFetchesTheImageDomainOnce) {
  auto handle = OVRegisterHandle::sharedRegisterHandle();
  auto defaults = ns::UserDefaults::standard();
  auto first = handle->registerController();
  // The second call returns the same controller and fetches nothing more, which the log size of 1
  // confirms below.
  EXPECT_EQ(handle->registerController(), first);
  EXPECT_TRUE(svc::KeyboardManager::shared().isEnabled());
  ASSERT_TRUE(waitFor([&] { return defaults->stringForKey("img_domain").has_value(); }));
  EXPECT_FALSE(defaults->stringForKey("img_domain")->empty());
  EXPECT_EQ(box->registrationApi().log().size(), 1u);

  // A failed fetch keeps the stored value.
  defaults->setString("keep.example", "img_domain");
  box->registrationApi().script("/v1/user/imgdomain/get.vpage",
                                 sandbox::ScriptedReply::json(R"({"result":"error"})"));
  // Dropping the controller switches the keyboard manager off and lets the next
  // registerController() build a new screen, which fetches again.
  handle->clearController();
  EXPECT_FALSE(svc::KeyboardManager::shared().isEnabled());
  EXPECT_NE(handle->registerController(), first);
  // The log still holds the first fetch, so the second request brings the count to 2.
  ASSERT_TRUE(box->registrationApi().log().waitForCount(2));
  // The stored value is meant to stay as it is, so there is no change to wait for. The loop runs
  // for the full 200 ms to give the refused reply time to be handled.
  dispatch::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(defaults->stringForKey("img_domain"), "keep.example");
}

TEST_F(RegisterClientTest, HandleConfiguration) {
  auto handle = OVRegisterHandle::sharedRegisterHandle();
  // Zero stands for "not chosen" and reads back as 7; other values such as 1 are kept.
  handle->setKtwelve(0);
  EXPECT_EQ(handle->ktwelve(), 7);
  handle->setKtwelve(1);
  EXPECT_EQ(handle->ktwelve(), 1);

  // The local address is taken when the type is set.
  handle->setLocalIP("");
  handle->setEnvironmentType(OVRegisterHandle::kLocal);
  EXPECT_EQ(handle->parameters().host, "");
  EXPECT_EQ(handle->parameters().webHost, "");
  // The new address alone changes nothing: host stays empty until updateParameters() builds the
  // parameters again. Whoever changes the address must set the type again or make that call.
  handle->setLocalIP("http://10.0.0.2:8080/");
  EXPECT_EQ(handle->parameters().host, "");
  handle->updateParameters();
  EXPECT_EQ(handle->parameters().webHost, "http://10.0.0.2:8080/");
  // Paths are appended to the host without a separator, so it has to end in a slash.
  EXPECT_EQ(OVRegisterEnvironmentParameters::registerEnvironmentParametersWithEnvironmentType(2)
                .host.back(),
            '/');

  // Style 2 leaves the image name as it is, while style 0 takes it from the "type1" folder. That
  // image stretches about its middle: one 20 wide would get a left inset of 10.
  handle->setStyleType(2);
  EXPECT_EQ(OVRegisterImage::imageNamed("arrow")->name(), "arrow");
  handle->setStyleType(0);
  auto stretched = OVRegisterImage::imageNamed("arrow");
  EXPECT_EQ(stretched->name(), "OVRegisterModule.bundle/type1/arrow");
  EXPECT_EQ(stretched->capInsets().left, stretched->size().width / 2);
  EXPECT_EQ(stretched->capInsets().top, stretched->size().height / 2);
}

TEST_F(RegisterClientTest, StyleSettingsFile) {
  auto setting = OVRegisterSetting::sharedRegisterSetting();
  auto handle = OVRegisterHandle::sharedRegisterHandle();
  handle->setSettingUrl(home_ + "/missing.json");
  // A file that does not exist yields the built-in colour. A file that exists but is of no use
  // yields no colour at all, as the later steps show.
  EXPECT_EQ(setting->TransparentButtonTitleColor(), "3eb6f4");

  // Without "settings" nothing is kept, and the file is read again next time.
  setting->resetForTesting();
  std::string path = home_ + "/settings.json";
  // Opening with "w" empties the file first, so each call replaces the whole text.
  auto write = [&](const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  write(R"({"other": {}})");
  handle->setSettingUrl(path);
  EXPECT_EQ(setting->TransparentButtonTitleColor(), std::nullopt);
  // No reset is needed here, because the read without "settings" kept nothing. The colour found
  // now is kept, and the next write has no effect.
  write(R"({"settings": {"TransparentButtonTitleColor": "ff0000"}})");
  EXPECT_EQ(setting->TransparentButtonTitleColor(), "ff0000");
  // Loaded once: later files are not read.
  write(R"({"settings": {"TransparentButtonTitleColor": "00ff00"}})");
  EXPECT_EQ(setting->TransparentButtonTitleColor(), "ff0000");

  // Without the reset "ff0000" would still be held and the broken file would not be read.
  setting->resetForTesting();
  write("not json");
  EXPECT_EQ(setting->TransparentButtonTitleColor(), std::nullopt);
}

TEST_F(RegisterClientTest, ButtonCountsDownOnceASecond) {
  auto btn = std::make_shared<OVRegisterBtn>();
  btn->setTitle(std::string("重新发送"), ui::kControlStateNormal);
  // The seconds are set before the button is disabled, because disabling is what starts the count
  // and writes the first title.
  btn->countDown = 60;
  btn->setEnabled(false);
  EXPECT_EQ(btn->titleForState(ui::kControlStateDisabled), "60秒后重试");
  // The fixture's virtual clock runs the due timer ticks inside advance(), so the title can be
  // read straight afterwards.
  dispatch::Clock::advance(dispatch::seconds(1));
  EXPECT_EQ(btn->titleForState(ui::kControlStateDisabled), "59秒后重试");
  // 60 less 1 and 54 leaves 5, shown with two digits as "05".
  dispatch::Clock::advance(dispatch::seconds(54));
  EXPECT_EQ(btn->titleForState(ui::kControlStateDisabled), "05秒后重试");
  // At zero the button enables itself, lets go of its timer and shows its normal title again.
  dispatch::Clock::advance(dispatch::seconds(5));
  EXPECT_TRUE(btn->isEnabled());
  EXPECT_EQ(btn->timer(), nullptr);
  EXPECT_EQ(btn->currentTitle(), "重新发送");

  // Enabling mid-count keeps the seconds left; disabling resumes from there.
  btn->countDown = 10;
  btn->setEnabled(false);
  // Three of the ten seconds pass, so 7 are left when the button is enabled.
  dispatch::Clock::advance(dispatch::seconds(3));
  btn->setEnabled(true);
  EXPECT_EQ(btn->countDown, 7u);
  btn->setEnabled(false);
  EXPECT_EQ(btn->titleForState(ui::kControlStateDisabled), "07秒后重试");

  // No seconds were set on this button, so disabling it starts no timer.
  auto idle = std::make_shared<OVRegisterBtn>();
  idle->setEnabled(false);
  EXPECT_EQ(idle->timer(), nullptr);
}

}  // namespace
