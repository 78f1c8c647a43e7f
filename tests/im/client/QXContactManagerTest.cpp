// The contact interface against the sandbox's IM servers: the login and
// name checks before the core, the name trimming, nil lists apart from
// empty ones, the asynchronous forms' queue, and the contact events with
// bob on a second core client.

#include "im/client/QXContactManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "im/client/QXContactManagerListener.h"
#include "im/groups/QXContactManagerInterface.h"
#include "im/protocol/generated/rosterbody.pb.h"
#include "im/runtime/QXError.h"
#include "tests/im/client/PeerFixture.h"

namespace qxtest {
namespace {

using Names = std::vector<std::string>;
using Operation = std::function<std::optional<QXError>(QXContactManager&, const std::string&)>;

constexpr const char* kRosterPath = "/org/app/users/alice/rosters/";
constexpr const char* kBlocksPath = "/org/app/users/alice/blocks/users";

// Contact delegate calls as "<call>:<user>[:<message>]@<queue>".
class ContactDelegate : public QXContactManagerDelegate {
 public:
  void didReceiveAgreedFromUsername(const std::string& u) override { add("agreed:" + u); }
  void didReceiveDeclinedFromUsername(const std::string& u) override { add("declined:" + u); }
  void didReceiveDeletedFromUsername(const std::string& u) override { add("deleted:" + u); }
  void didReceiveAddedFromUsername(const std::string& u) override { add("added:" + u); }
  void didReceiveFriendInvitationFromUsername(const std::string& u, const std::string& m) override {
    add("invited:" + u + ":" + m);
  }
  void add(const std::string& call) { record.add(call + "@" + CallRecord::where()); }

  CallRecord record;
};

class ContactInterfaceTest : public PeerClientTest {
 protected:
  QXContactManager& contacts() {
    return dynamic_cast<QXContactManager&>(*client->contactManager());
  }

  // Roster uploads the server read from alice.
  std::vector<quillon::pb::RosterBody> rosterUploads() const {
    std::vector<quillon::pb::RosterBody> out;
    for (const auto& f : box->imSync().received(sandbox::ImSyncServer::kCommandSync)) {
      quillon::pb::CommSyncUL ul;
      quillon::pb::RosterBody body;
      if (f.user == kUser && ul.ParseFromString(f.payload) && ul.has_meta() &&
          ul.meta().ns() == quillon::pb::Meta_NameSpace_ROSTER &&
          body.ParseFromString(ul.meta().payload()))
        out.push_back(body);
    }
    return out;
  }

  // Each single-user operation, by name.
  static std::vector<std::pair<std::string, Operation>> operations() {
    return {
        {"add", [](QXContactManager& m, const std::string& u) { return m.addContact(u, "hi"); }},
        {"delete", [](QXContactManager& m, const std::string& u) { return m.deleteContact(u); }},
        {"block",
         [](QXContactManager& m, const std::string& u) { return m.addUserToBlackList(u, true); }},
        {"unblock",
         [](QXContactManager& m, const std::string& u) { return m.removeUserFromBlackList(u); }},
        {"accept", [](QXContactManager& m,
                      const std::string& u) { return m.acceptInvitationForUsername(u); }},
        {"decline", [](QXContactManager& m,
                       const std::string& u) { return m.declineInvitationForUsername(u); }},
    };
  }
};

// Logged out: 201 before anything, nil plain lists; the server reads keep
// an empty roster apart from a nil blacklist.
TEST_F(ContactInterfaceTest, LoggedOutAnswersWithoutTheCore) {
  EXPECT_EQ(client->contactManager(), nullptr);  // before set-up
  setUp();
  for (const auto& [name, operation] : operations()) {
    auto error = operation(contacts(), "bob");
    EXPECT_EQ(code(error), 201) << name;
    EXPECT_EQ(error ? error->errorDescription : "", "User not login") << name;
  }
  // Blanks only: the login check still comes first.
  EXPECT_EQ(code(contacts().addContact("  ", "")), 201);
  EXPECT_EQ(contacts().getContacts(), std::nullopt);
  EXPECT_EQ(contacts().getContactsFromDB(), std::nullopt);
  EXPECT_EQ(contacts().getBlackList(), std::nullopt);
  EXPECT_EQ(contacts().getBlackListFromDB(), std::nullopt);
  std::optional<QXError> error;
  EXPECT_EQ(contacts().getContactsFromServerWithError(&error), Names{});
  EXPECT_EQ(code(error), 201);
  error.reset();
  EXPECT_EQ(contacts().getBlackListFromServerWithError(&error), std::nullopt);
  EXPECT_EQ(code(error), 201);
}

// The name is trimmed of blanks and line ends; nothing left gives 101 and
// sends nothing; a missing message is an empty reason.
TEST_F(ContactInterfaceTest, NamesAreTrimmedAndBlankNamesRefused) {
  loggedIn();
  for (const auto& [name, operation] : operations()) {
    for (const char* blank : {"", " ", " \t\r\n "}) {
      auto error = operation(contacts(), blank);
      EXPECT_EQ(code(error), 101) << name;
      EXPECT_EQ(error ? error->errorDescription : "", "User name is illegal.") << name;
    }
  }
  EXPECT_TRUE(rosterUploads().empty());

  EXPECT_FALSE(contacts().addContact(" \t bob \n", "hello"));
  EXPECT_FALSE(contacts().addContact("\ncarol  ", {}));
  const auto uploads = rosterUploads();
  ASSERT_EQ(uploads.size(), 2u);
  ASSERT_EQ(uploads[0].tos_size(), 1);
  EXPECT_EQ(uploads[0].tos(0).name(), "bob");
  EXPECT_EQ(uploads[0].reason(), "hello");
  EXPECT_EQ(uploads[1].tos(0).name(), "carol");
  EXPECT_EQ(uploads[1].reason(), "");
  EXPECT_EQ(box->imRest().model().invitations("bob"), std::set<std::string>{kUser});
  // The core's own refusal comes through with its text.
  auto own = contacts().addContact(" alice ", "");
  EXPECT_EQ(code(own), 101);
  EXPECT_EQ(own->errorDescription, quillon::QXError::defaultDescription(101));
}

TEST_F(ContactInterfaceTest, ListsLoggedIn) {
  box->imRest().model().addContacts(kUser, "carol");
  box->imRest().model().block(kUser, "dave");
  loggedIn();
  // Nothing read yet: empty lists, not nil.
  EXPECT_EQ(contacts().getContacts(), Names{});
  EXPECT_EQ(contacts().getBlackList(), Names{});
  std::optional<QXError> error = QXError(1, "stale");
  EXPECT_EQ(contacts().getContactsFromServerWithError(&error), Names{"carol"});
  EXPECT_FALSE(error);
  error = QXError(1, "stale");
  EXPECT_EQ(contacts().getBlackListFromServerWithError(&error), Names{"dave"});
  EXPECT_FALSE(error);
  EXPECT_EQ(contacts().getContacts(), Names{"carol"});
  EXPECT_EQ(contacts().getContactsFromDB(), Names{"carol"});
  EXPECT_EQ(contacts().getBlackList(), Names{"dave"});
  EXPECT_EQ(contacts().getBlackListFromDB(), Names{"dave"});

  // A failed read: the roster empty, the blacklist nil, with the core's error.
  box->imRest().script(kRosterPath, sandbox::ScriptedReply::json("{}", 500));
  box->imRest().script(kBlocksPath, sandbox::ScriptedReply::json("{}", 404));
  EXPECT_EQ(contacts().getContactsFromServerWithError(&error), Names{});
  EXPECT_EQ(code(error), 303);
  EXPECT_EQ(contacts().getBlackListFromServerWithError(&error), std::nullopt);
  EXPECT_EQ(code(error), 204);
  EXPECT_EQ(contacts().getContacts(), Names{"carol"});
}

TEST_F(ContactInterfaceTest, AsynchronousFormsAnswerOnABackgroundQueue) {
  box->imRest().model().addContacts(kUser, "carol");
  loggedIn();
  CallRecord heard;
  auto failure = [&](const QXError& e) {
    heard.add("failed " + std::to_string(e.code) + "@" + CallRecord::where());
  };
  auto next = [&](size_t n) { return eventually([&] { return heard.size() == n; }); };
  contacts().asyncGetContactsFromServer(
      [&](Names names) { heard.add("roster " + names.at(0) + "@" + CallRecord::where()); },
      failure);
  ASSERT_TRUE(next(1));
  contacts().asyncDeleteContact(
      "carol", [&] { heard.add("deleted@" + CallRecord::where()); }, failure);
  ASSERT_TRUE(next(2));
  contacts().asyncAddContact(" ", "", nullptr, failure);
  ASSERT_TRUE(next(3));
  contacts().asyncGetBlackListFromServer(
      [&](Names names) {
        heard.add("blocked " + std::to_string(names.size()) + "@" + CallRecord::where());
      },
      failure);
  ASSERT_TRUE(next(4));
  EXPECT_EQ(heard.all(), (Names{"roster carol@global", "deleted@global", "failed 101@global",
                                "blocked 0@global"}));
  EXPECT_EQ(contacts().getContacts(), Names{});
}

// With auto-accept on, bob's invitation is accepted by the core: no
// invitation event, then the added event. With it off the invitation
// arrives with its message; events before any delegate reach nobody.
TEST_F(ContactInterfaceTest, EventsWithASecondClient) {
  auto options = makeOptions();
  ASSERT_FALSE(client->initializeSDKWithOptions(options));
  ASSERT_FALSE(client->loginWithUsername(kUser, kPassword));
  ASSERT_TRUE(eventually([&] { return client->isConnected(); }));
  bobLoggedIn();
  EXPECT_EQ(contacts().delegates(), nullptr);
  auto screen = std::make_shared<ContactDelegate>();
  contacts().addDelegate(screen, nullptr);
  ASSERT_TRUE(contacts().delegates());

  options->setIsAutoAcceptFriendInvitation(true);
  quillon::QXError error;
  bob->getContactManager()->inviteContact(kUser, "be friends", error);
  ASSERT_EQ(error.code, 0);
  ASSERT_TRUE(mainUntil([&] { return screen->record.size() == 1; }));
  EXPECT_EQ(screen->record.all(), Names{"added:bob@main"});
  EXPECT_EQ(contacts().getContacts(), Names{"bob"});

  options->setIsAutoAcceptFriendInvitation(false);
  bob->getContactManager()->inviteContact(kUser, "again?", error);
  ASSERT_TRUE(mainUntil([&] { return screen->record.size() == 2; }));
  EXPECT_FALSE(contacts().acceptInvitationForUsername(" bob"));
  ASSERT_TRUE(mainUntil([&] { return screen->record.size() == 3; }));
  EXPECT_EQ(screen->record.all(),
            (Names{"added:bob@main", "invited:bob:again?@main", "added:bob@main"}));
}

// The adaptor: each core event is one delegate call with its texts; none
// before the first registration.
TEST_F(ContactInterfaceTest, TheAdaptorCarriesEachEvent) {
  qxsdk::QXContactManagerListener adaptor;
  adaptor.onContactAdded("early");
  EXPECT_EQ(adaptor.delegates(), nullptr);
  auto delegate = std::make_shared<ContactDelegate>();
  adaptor.addDelegate(delegate, nullptr);
  adaptor.onContactAdded("a");
  adaptor.onContactDeleted("b");
  adaptor.onContactInvited("c", "why");
  adaptor.onContactAgreed("d");
  adaptor.onContactRefused("e");
  pumpMain();
  EXPECT_EQ(delegate->record.all(), (Names{"added:a@main", "deleted:b@main", "invited:c:why@main",
                                           "agreed:d@main", "declined:e@main"}));
}

}  // namespace
}  // namespace qxtest
