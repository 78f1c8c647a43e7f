/*
 * Logs the user into the IM client with an account fetched from the platform, and logs out again
 * at sign-out. A run goes from requestAccount to login, whose client call happens on the serial
 * account queue, and on to loginResult on the main queue, which informs the delegate and sets the
 * push options. Each run carries the sign-out count read at its start; endChatLogin raises that
 * count, so the later steps see the difference and stop.
 */
#include "chat/ChatLoginManage.h"

#include "app/AppConfig.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "chat/ChatHelper.h"
#include "chat/DES3Util.h"
#include "im/client/QXClient.h"
#include "kit/Additions/DictionaryAdditions.h"

namespace {

// Ends a run: its completion on the main queue.
void finish(const ChatLoginManage::Completion& completion) {
  // On the main queue the completion runs inside the caller: a run that login refuses at its first
  // test has completed before login returns.
  if (!completion)
    return;
  if (dispatch::Queue::main().isCurrent())
    completion();
  else
    dispatch::onMain(completion);
}

std::string errorText(const QXError& error) {
  return ChatHelper::shareInstance()->formatErrorDescription(error).value_or("");
}

}  // namespace

// One serial queue carries login, push options and logout, so these client calls never overlap and
// run in the order they were queued.
ChatLoginManage::ChatLoginManage() : accountQueue_(dispatch::Queue::serial("chat.login")) {}

std::shared_ptr<ChatLoginManage> ChatLoginManage::shareInstance() {
  // The heap object behind this reference is never deleted, so no static destructor ends the
  // instance at exit while account steps may still be running.
  static const auto& instance =
      *new std::shared_ptr<ChatLoginManage>(std::make_shared<ChatLoginManage>());
  return instance;
}

void ChatLoginManage::startChatLoginManage(Completion completion) {
  getQuillonUsernameAndPwd(std::move(completion));
}

void ChatLoginManage::getQuillonUsernameAndPwd(Completion completion) {
  // The count is read before the request leaves, so a sign-out during the fetch is noticed when
  // the reply arrives.
  requestAccount(signOuts_.load(), tracked(std::move(completion)));
}

ChatLoginManage::Completion ChatLoginManage::tracked(Completion completion) {
  // The run is under way while any copy of its completion lives: until it
  // has run, or until a step that dropped the run (a request cancelled with
  // its session) has let it go.
  ++runs_;
  std::weak_ptr<ChatLoginManage> weak = weak_from_this();
  // A shared_ptr to null still runs its deleter when the last copy goes. All copies of the
  // completion share this token, so a run lowers runs_ once however often it was copied, and not
  // before the completion has returned.
  std::shared_ptr<void> token(nullptr, [weak](void*) {
    if (auto self = weak.lock())
      --self->runs_;
  });
  return [token, completion = std::move(completion)] {
    if (completion)
      completion();
  };
}

void ChatLoginManage::requestAccount(uint64_t signOuts, Completion completion) {
  std::weak_ptr<ChatLoginManage> weak = weak_from_this();
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kAccountPath), ns::Value::dict(),
      [weak, signOuts, completion](const ns::Value& reply) {
        TVorClick::event("communi", "im_account_success");
        auto self = weak.lock();
        if (!self || self->signedOutSince(signOuts)) {
          finish(completion);
          return;
        }
        self->login(ov::dict::objectForNULLKey(reply, kUserIdKey).description(),
                    ov::dict::objectForNULLKey(reply, kUserPasswordKey).description(), signOuts,
                    completion);
      },
      [completion](const std::string& message) {
        TVorClick::event("communi", "im_account_error");
        GlobalUtils::showMessage(message);
        finish(completion);
      });
}

void ChatLoginManage::loginQuillon(const std::string& username,
                                   const std::string& pwd,
                                   Completion completion) {
  login(username, pwd, signOuts_.load(), tracked(std::move(completion)));
}

void ChatLoginManage::login(const std::string& username,
                            const std::string& pwd,
                            uint64_t signOuts,
                            Completion completion) {
  if (signedOutSince(signOuts) ||
      (!GlobalUtils::isLegalString(ns::Value(username)) &&
      !GlobalUtils::isLegalString(ns::Value(pwd)))) {
    finish(completion);
    return;
  }
  // From here the run holds the instance strongly; shared_from_this needs it to be owned by a
  // shared_ptr, as shareInstance provides.
  auto self = shared_from_this();
  accountQueue_->async([self, username, pwd, signOuts, completion] {
    // A sign-out that came while this step waited has already logged out.
    if (self->signedOutSince(signOuts)) {
      finish(completion);
      return;
    }
    // The password stays encrypted through the earlier steps and is decrypted just for this call.
    // The call occupies the queue until it is answered, so a logout waits behind it.
    auto error = QXClient::sharedClient().loginWithUsername(username, DES3Util::decrypt(pwd));
    dispatch::onMain(
        [self, error, signOuts, completion] { self->loginResult(error, signOuts, completion); });
  });
}

void ChatLoginManage::loginResult(const std::optional<QXError>& error,
                                  uint64_t signOuts,
                                  Completion completion) {
  // Signed out meanwhile: the logout queued behind this login undoes it; no
  // push options, no outcome for a screen that is gone.
  if (signedOutSince(signOuts)) {
    finish(completion);
    return;
  }
  // Read once, so the object tested for null is the one called.
  auto delegate = this->delegate();
  if (!error) {
    setAPNSConfig();
    if (delegate)
      delegate->loginQuillonSuccess();
  } else if (error->code == 200) {
    // Another parent's IM login is still on this client: not this parent's
    // groups, and no push options for that account.
    GlobalUtils::showErrorWithStatus(kSignOutFirstText);
    if (delegate)
      delegate->loginQuillonFailed();
  } else {
    if (delegate)
      delegate->loginQuillonFailed();
    GlobalUtils::showErrorWithStatus(errorText(*error));
  }
  finish(completion);
}

void ChatLoginManage::setAPNSConfig() {
  const auto user = TUserModel::sharedUser()->userInfo();
  const std::string nickname = ov::dict::objectForNULLKey(user, "real_name").stringValue();
  // The nickname was read before queueing, so the block needs nothing from the user model. A
  // sign-out that follows queues its logout behind these calls.
  accountQueue_->async([nickname] {
    auto& client = QXClient::sharedClient();
    auto options = client.pushOptions();
    // Hours 0 to 24 span the whole day, in agreement with the all-day status below.
    options->noDisturbingStartH = 0;
    options->noDisturbingEndH = 24;
    options->noDisturbStatus = QXPushOptions::kNoDisturbAllDay;
    options->displayStyle = 1;
    if (auto error = client.updatePushOptionsToServer()) {
      const std::string text = errorText(*error);
      dispatch::onMain([text] { GlobalUtils::showErrorWithStatus(text); });
    }
    (void)client.setApnsNickname(nickname);
  });
}

void ChatLoginManage::endChatLogin() {
  // Raised before the logout is queued: a run that started at 4 now finds 5, so a login still
  // waiting is skipped, and one already in progress is undone by the logout behind it.
  ++signOuts_;
  accountQueue_->async([] {
    auto& client = QXClient::sharedClient();
    // Either a remaining user name or a logged-in state is enough to go on to the logout.
    if (client.currentUsername().empty() && !client.isLoggedIn())
      return;
    if (client.logout(true))
      (void)client.logout(false);
  });
}

void ChatLoginManage::waitForAccountSteps() {
  // The empty block runs only after everything queued earlier, which is what makes this a wait.
  // Calling it from the account queue itself would deadlock, and follow-ups sent to the main
  // queue, such as loginResult, are not waited for.
  accountQueue_->sync([] {});
}
