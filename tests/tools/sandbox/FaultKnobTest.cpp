/*
 * Checks how the sandbox's app API server misbehaves on demand: wrong statuses, unusable bodies,
 * dropped connections and late answers. Each test gets a freshly started sandbox, sets a fault or
 * scripted reply on one route, and sends the same signed request through audit(). Where a fault is
 * set for one request, a second call shows that the route has recovered.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/Eventually.h"
#include "tests/tools/sandbox/Curl.h"
#include "tools/sandbox/Sandbox.h"

using namespace sandbox;
using namespace sandbox_test;

namespace {

class FaultKnobTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(box.start()); }
  // Signs an empty field list with the default salt, so the request is valid and what goes wrong
  // comes from the fault. `options` serves mainly to shorten the client's timeout.
  Reply audit(const Options& options = {}) {
    return postForm(box.appApi().baseUrl() + "client/rapidauditinfo.api",
                    signedFields({}, kDefaultSigningSalt), options);
  }
  Sandbox box{SandboxConfig{}};
};

TEST_F(FaultKnobTest, BodyAndStatusKnobs) {
  struct Case {
    const char* what;
    Fault fault;
    long status;
    bool json;
    bool empty;
  };
  Fault created;
  created.status = 201;
  Fault serverError;
  serverError.status = 500;
  serverError.nonJsonBody = true;
  Fault nonJson;
  nonJson.nonJsonBody = true;
  Fault empty;
  empty.emptyBody = true;
  const Case cases[] = {{"status 201 keeps the success body", created, 201, true, false},
                        {"500 with an HTML page", serverError, 500, false, false},
                        {"non-JSON body", nonJson, 200, false, false},
                        {"empty body", empty, 200, false, true}};
  for (const auto& c : cases) {
    box.appApi().setFault("client/rapidauditinfo.api", c.fault, 1);
    Reply r = audit();
    EXPECT_EQ(r.code, CURLE_OK) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    // The success marker must be present exactly when the case expects it, so a status fault alone
    // has to leave the body intact.
    EXPECT_EQ(r.body.find(R"("result":"success")") != std::string::npos, c.json) << c.what;
    EXPECT_EQ(r.body.empty(), c.empty) << c.what;
    // One-shot: the next request is answered normally.
    EXPECT_EQ(audit().status, 200) << c.what;
  }
}

TEST_F(FaultKnobTest, FaultOnEveryPathStaysUntilCleared) {
  Fault f;
  f.status = 503;
  // Set without a count, the fault has to outlast the first request.
  box.appApi().setFault("", f);
  EXPECT_EQ(audit().status, 503);
  EXPECT_EQ(audit().status, 503);
  box.appApi().clearFaults();
  EXPECT_EQ(audit().status, 200);
}

TEST_F(FaultKnobTest, DroppedConnectionGivesNoAnswer) {
  Fault drop;
  drop.dropConnection = true;
  box.appApi().setFault("client/rapidauditinfo.api", drop, 1);
  Reply r = audit();
  // This code means the connection was made and then closed without a byte, unlike a refused
  // connection.
  EXPECT_EQ(r.code, CURLE_GOT_NOTHING);
  EXPECT_EQ(r.status, 0);
  auto rec = box.appApi().log().last("client/rapidauditinfo.api");
  // The request is still logged, marked as dropped, though the client saw no answer.
  ASSERT_TRUE(rec);
  EXPECT_TRUE(rec->dropped);
  EXPECT_EQ(audit().status, 200);
}

TEST_F(FaultKnobTest, DelayOutlastsAClientTimeoutAndStopEndsIt) {
  Fault slow;
  // 30 s is far above both the client's 200 ms and the 5 s allowed for the stop, so neither check
  // can pass by the delay running out.
  slow.delay = std::chrono::seconds(30);
  box.appApi().setFault("client/rapidauditinfo.api", slow, 1);
  Options options;
  options.timeoutMs = 200;
  EXPECT_EQ(audit(options).code, CURLE_OPERATION_TIMEDOUT);
  // The client may give up before the server has read its request: the next
  // request goes once the delay holds this one, or it could take the fault.
  ASSERT_TRUE(ovtest::eventually([&] { return box.appApi().pausedAnswers() == 1; },
                                 ovtest::kFarLimit));
  EXPECT_EQ(audit().status, 200);
  // The delayed handler is still waiting; stopping must not wait for it.
  const auto before = std::chrono::steady_clock::now();
  box.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

TEST_F(FaultKnobTest, ScriptedReplyDelayIsKept) {
  ScriptedReply r = ScriptedReply::json(R"({"result":"success"})");
  // Without its delay the reply would normally arrive inside 200 ms and the call would end with
  // CURLE_OK.
  r.delay = std::chrono::seconds(30);
  box.appApi().script("client/rapidauditinfo.api", r);
  Options options;
  options.timeoutMs = 200;
  EXPECT_EQ(audit(options).code, CURLE_OPERATION_TIMEDOUT);
}

}  // namespace
