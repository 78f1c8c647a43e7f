// The notification convention: name-by-name registration, one handler,
// prefix tests, removal.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/Additions/NotificationAdditions.h"

namespace {

// Keeps a tagged line for each notification it handles, so one vector shows which branch ran, with
// what payload and in what order. A name that fits none of the three prefixes leaves no line.
class Receiver : public ov::NotificationObserver {
 public:
  // Runs before got is destroyed, so the registrations end while the vector the handler writes to
  // still exists.
  ~Receiver() override { unobserveAllNotifications(); }
  void handleNotification(const ns::Notification& n) override {
    // Longer names first: "kitaddRefreshAll" begins with "kitaddRefresh".
    if (ov::isKindOf(n, "kitaddRefreshAll"))
      got.push_back("all:" + n.object.stringValue());
    else if (ov::isKindOf(n, "kitaddRefresh"))
      got.push_back("one:" + n.object.stringValue());
    else if (ov::isKindOf(n, "kitaddChild"))
      got.push_back("child:" + n.userInfo["sid"].stringValue());
  }
  std::vector<std::string> got;
};

// Observes without overriding the handler.
class Silent : public ov::NotificationObserver {};

}  // namespace

TEST(NotificationAdditionsTest, IsKindOfIsAPrefixTest) {
  const ns::Notification n{"doSubjectJS", {}, {}};
  // Here text is the prefix tried against the name of n. "doSubjectJSX" is one character longer
  // than the name, and "subject" occurs only in its middle and in other case, so both must fail.
  struct Case {
    const char* text;
    bool kind;
  } cases[] = {{"doSubjectJS", true},   {"doSubject", true}, {"d", true},
               {"doSubjectJSX", false}, {"subject", false},  {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ov::isKindOf(n, c.text), c.kind);
  }
  // The whole name is compared here: "doSubject" passes isKindOf above but fails this test.
  EXPECT_TRUE(ov::is(n, "doSubjectJS"));
  EXPECT_FALSE(ov::is(n, "doSubject"));
  // The closing dot ends the name, so a prefix test for one class cannot match another class whose
  // name merely begins the same.
  EXPECT_EQ(ov::NOTIFICATION("HomeViewController"), "notify.HomeViewController.");
}

TEST(NotificationAdditionsTest, ObservesNameByNameAndStops) {
  Receiver r;
  r.observeNotification("kitaddRefresh");
  r.observeNotification("kitaddRefreshAll");
  r.observeNotification("kitaddChild");

  EXPECT_TRUE(ov::postNotification("kitaddRefresh", ns::Value("a")));
  EXPECT_TRUE(ov::postNotification("kitaddRefreshAll", ns::Value("b")));
  EXPECT_TRUE(ov::postNotification("kitaddChild", ns::Value(), ns::Value::dict({{"sid", "42"}})));
  // No observer has this name and the post still returns true, so the result does not tell whether
  // a handler ran.
  EXPECT_TRUE(ov::postNotification("kitaddNobody"));
  EXPECT_EQ(r.got, (std::vector<std::string>{"one:a", "all:b", "child:42"}));

  r.got.clear();
  // Removal goes by the exact name, unlike isKindOf: the registration for the longer
  // "kitaddRefreshAll" stays, and "y" arrives.
  r.unobserveNotification("kitaddRefresh");
  ov::postNotification("kitaddRefresh", ns::Value("x"));
  ov::postNotification("kitaddRefreshAll", ns::Value("y"));
  EXPECT_EQ(r.got, (std::vector<std::string>{"all:y"}));

  r.got.clear();
  r.unobserveAllNotifications();
  ov::postNotification("kitaddRefreshAll", ns::Value("z"));
  ov::postNotification("kitaddChild");
  EXPECT_TRUE(r.got.empty());
}

TEST(NotificationAdditionsTest, ReceiverGoneOrSilentIsSafe) {
  {
    auto r = std::make_unique<Receiver>();
    r->observeNotification("kitaddRefresh");
    Silent s;
    s.observeNotification("kitaddRefresh");
    ov::postNotification("kitaddRefresh", ns::Value("1"));
    EXPECT_EQ(r->got.size(), 1u);
    // Counts both r and s. Silent has no destructor of its own, so the zero after the block shows
    // that the base class ends its registration.
    EXPECT_EQ(ns::NotificationCenter::defaultCenter().observerCount("kitaddRefresh"), 2u);
  }
  EXPECT_EQ(ns::NotificationCenter::defaultCenter().observerCount("kitaddRefresh"), 0u);
  ov::postNotification("kitaddRefresh", ns::Value("2"));
}

TEST(NotificationAdditionsTest, HandlerMayUnobserveWhileHandling) {
  // Removes its registration from inside the handler, while the post that called it is still under
  // way. The second post must then find nobody, so calls stays 1.
  struct OneShot : ov::NotificationObserver {
    int calls = 0;
    void handleNotification(const ns::Notification&) override {
      ++calls;
      unobserveAllNotifications();
    }
  } once;
  once.observeNotification("kitaddOnce");
  ov::postNotification("kitaddOnce");
  ov::postNotification("kitaddOnce");
  EXPECT_EQ(once.calls, 1);
}
