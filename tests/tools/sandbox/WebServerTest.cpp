/*
 * Starts a sandbox for real and fetches from its web server with curl, then compares status,
 * headers, body and curl's own result code with what the pages, media and scripted faults should
 * give. The fixture owns the sandbox, so requests, added files and faults of one test do not reach
 * the next. Faults are set on a path before the request they should hit. The last tests need no
 * running server: they check flag parsing and a start that must fail.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "tests/support/TempDir.h"
#include "tests/tools/sandbox/Curl.h"
#include "tools/sandbox/DemoAudio.h"
#include "tools/sandbox/Sandbox.h"

using namespace sandbox;
using namespace sandbox_test;

namespace {

// Accepts an ID3 tag or a bare frame, which begins with eleven set bits: 0xFF, then a byte whose
// top three bits are set, such as 0xFB. The casts matter where char is signed, since 0xFF would
// read as -1 and never match. The size test comes first so that short data is not indexed.
bool looksLikeMp3(const std::string& data) {
  if (data.rfind("ID3", 0) == 0) return true;
  return data.size() > 2 && static_cast<unsigned char>(data[0]) == 0xFF &&
         (static_cast<unsigned char>(data[1]) & 0xE0) == 0xE0;
}

class WebServerTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test asks a server that did not
  // start.
  void SetUp() override { ASSERT_TRUE(box.start()); }
  std::string url(const std::string& path) { return box.web().baseUrl() + path; }
  Sandbox box{SandboxConfig{}};
};

TEST_F(WebServerTest, ServesPagesAndPlatformPaths) {
  Reply page = get(url("pages/share_homework.html"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("qel.task.uploadPhotoCallback"), std::string::npos);

  Options withCookie;
  withCookie.cookie = "sid=30001";
  Reply platform = get(url("parentMobile/home/index2.vpage?sid=30001"), withCookie);
  EXPECT_EQ(platform.status, 200);
  EXPECT_NE(platform.body.find("external.openSecondWebview"), std::string::npos);
  auto rec = box.web().log().last("parentMobile/home/index2.vpage");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->cookie("sid"), "30001");
  EXPECT_EQ(rec->param("sid"), "30001");

  EXPECT_NE(get(url("client/app3/upgrade.api")).body.find(R"("upgrade":false)"), std::string::npos);
}

TEST_F(WebServerTest, EachClassNoticeOpensAPageOfItsOwn) {
  // As the chat opens them: the notice's address with the child's id added.
  std::set<std::string> titles;
  for (const char* id : {"T101", "T102", "T103", "T104"}) {
    Reply page = get(url(std::string("pages/notice.html?id=") + id + "&sid=30001"));
    EXPECT_EQ(page.status, 200) << id;
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
    // The 7 added below is the length of "<title>", so the cut runs from just after the opening
    // tag up to the closing one.
    const auto open = page.body.find("<title>"), close = page.body.find("</title>");
    ASSERT_NE(close, std::string::npos) << page.body;
    titles.insert(page.body.substr(open + 7, close - open - 7));
  }
  // A set drops duplicates, so two notices sharing a title would leave fewer than four entries and
  // fail here.
  EXPECT_EQ(titles, (std::set<std::string>{"英语朗读作业", "期中考试安排", "家长会通知", "本周推荐阅读"}));
  EXPECT_NE(get(url("pages/notice.html?id=T102")).body.find("<p>期中考试定于11月20日上午进行。</p>"),
            std::string::npos);
  // Any other notice, or none, gets the shared notice page.
  for (const char* path : {"pages/notice.html?id=N201", "pages/notice.html", "pages/notice.html?id=%3Cb%3E"})
    EXPECT_NE(get(url(path)).body.find("查看图片"), std::string::npos) << path;
}

TEST_F(WebServerTest, PagePathsStayInsideThePagesFolder) {
  // %2e is an encoded dot and %2f an encoded slash: these paths turn into climbing ones only once
  // decoded, so a check on the raw text would let them through.
  for (const char* path : {"pages/../../CMakeLists.txt", "pages/%2e%2e/%2e%2e/CMakeLists.txt",
                           "pages/..%2f..%2fCMakeLists.txt", "pages/", "pages/missing.html",
                           "images/..%2fx.png", "audio/a.b.mp3"}) {
    const Reply r = get(url(path));
    EXPECT_EQ(r.status, 404) << path;
    // A page of its own with a title: a web view shows it as a page.
    EXPECT_NE(r.body.find("<title>404 Not Found</title>"), std::string::npos) << path;
  }
}

TEST_F(WebServerTest, GeneratedMediaIsValidAndStable) {
  Reply mp3 = get(url("audio/U30101_1_1.mp3"));
  EXPECT_EQ(mp3.status, 200);
  EXPECT_TRUE(looksLikeMp3(mp3.body));
  EXPECT_GT(mp3.body.size(), 1000u);
  EXPECT_LT(mp3.body.size(), 100u * 1024);
  // A second request must give the same bytes, not merely another valid clip.
  EXPECT_EQ(get(url("audio/U30101_1_1.mp3")).body, mp3.body);
  EXPECT_TRUE(looksLikeMp3(DemoAudio::encodeTone(0, 0.5)));  // silence
  // The chat's demo voice is AMR-NB: its header, then fifty 20 ms frames of
  // mode 7 (32 bytes each).
  const std::string voice = DemoAudio().voiceClip("reading.amr");
  EXPECT_EQ(voice.substr(0, 6), "#!AMR\n");
  EXPECT_EQ(voice.size(), 6u + 50 * 32);
  // The shift binds tighter than the mask, so this reads bits 3 to 6 of the first frame's header
  // byte: 0x3C >> 3 is 7.
  EXPECT_EQ(static_cast<unsigned char>(voice[6]) >> 3 & 0x0F, 7) << "frame type: mode 7";

  Reply png = get(url("images/student_30001.png"));
  EXPECT_EQ(png.header("content-type"), "image/png");
  EXPECT_EQ(png.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(WebServerTest, ByteRangesAndShapedTransfers) {
  std::string data(4096, '\0');
  // A repeating alphabet instead of one constant byte: a range that starts one byte off has other
  // contents and fails.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  box.web().addFile("files/blob.bin", data);

  Options range;
  // Both ends of a byte range are included, so 100-199 is 100 bytes.
  range.range = "100-199";
  Reply part = get(url("files/blob.bin"), range);
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, data.substr(100, 100));

  Fault truncated;
  truncated.truncateAfter = 1000;
  box.web().setFault("files/blob.bin", truncated, 1);
  Reply cut = get(url("files/blob.bin"));
  // Curl reports a partial file because the reply ended before its announced length; the 1000
  // bytes that did arrive are still in the body.
  EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(cut.body, data.substr(0, 1000));

  Fault slow;
  // 4096 bytes make four chunks, so the delays add only some 20 ms and the transfer completes.
  slow.chunkBytes = 1024;
  slow.chunkDelay = std::chrono::milliseconds(5);
  box.web().setFault("files/blob.bin", slow, 1);
  Reply whole = get(url("files/blob.bin"));
  EXPECT_EQ(whole.code, CURLE_OK);
  EXPECT_EQ(whole.body, data);

  // A slow transfer outlasting the client's patience ends in a time-out.
  slow.chunkBytes = 16;
  // Now 256 chunks of 16 bytes with 50 ms each need over 12 seconds, far beyond the 150 ms the
  // client allows.
  slow.chunkDelay = std::chrono::milliseconds(50);
  box.web().setFault("files/blob.bin", slow, 1);
  Options impatient;
  impatient.timeoutMs = 150;
  EXPECT_EQ(get(url("files/blob.bin"), impatient).code, CURLE_OPERATION_TIMEDOUT);
}

TEST(SandboxConfigTest, FlagsAndErrors) {
  SandboxConfig c;
  const char* ok[] = {"orvanta-sandbox", "--salt=Abcdefghijkl", "--api-port=0", "--web-port=18080"};
  std::string error;
  ASSERT_TRUE(c.parseArgs(4, ok, &error)) << error;
  EXPECT_EQ(c.salt, "Abcdefghijkl");
  EXPECT_EQ(c.webPort, 18080);

  // An empty salt, a port above 65535, an unknown flag and a flag without a value. Each is parsed
  // alone, so one refusal cannot hide another that is missing.
  const char* bad[] = {"orvanta-sandbox", "--salt=", "--web-port=99999", "--nope=1", "--salt"};
  for (int i = 1; i < 5; ++i) {
    const char* argv[] = {"orvanta-sandbox", bad[i]};
    SandboxConfig d;
    EXPECT_FALSE(d.parseArgs(2, argv, &error)) << bad[i];
  }
  // The reason names the flag, never its value (it may be the salt).
  const char* secret[] = {"orvanta-sandbox", "--sallt=TopSecret123"};
  EXPECT_FALSE(c.parseArgs(2, secret, &error));
  EXPECT_EQ(error.find("TopSecret123"), std::string::npos);
}

TEST(SandboxTest, MissingDataFolderFailsToStart) {
  // Missing inside the test's own folder, which no other process fills.
  const std::string dir = ovtest::makeTempDir("ov-sandbox-data");
  ASSERT_FALSE(dir.empty());
  {
    // The inner scope destroys the sandbox before its parent folder is removed.
    SandboxConfig c;
    c.dataDir = dir + "/missing";
    Sandbox box(c);
    std::string error;
    EXPECT_FALSE(box.start(&error));
    EXPECT_FALSE(error.empty());
  }
  ovtest::removeTempDir(dir);
}

}  // namespace
