/*
 * Keeps the state of one group or chatroom record and runs its operations as blocking calls over a
 * MUC channel. setMuc attaches the channel; each operation then hands runOperation two lambdas,
 * one that sends the request and one that updates the record on success. The reply arrives through
 * onMucOperationEvent or onMucOperationAck, which turn it into an error code and wake the caller
 * through the tracker, under a key built from record id and operation number. Fields are guarded
 * by the recursive lock_, while the two callbacks use only the atomic channelSeen_, constant
 * members and the tracker.
 */
#include "im/groups/data/QXGroupPrivate.h"

#include <algorithm>

#include "im/protocol/JID.h"
#include "im/protocol/MUC.h"
#include "im/protocol/MUCBody.h"
#include "im/protocol/Status.h"
#include "im/protocol/SyncDL.h"
#include "im/runtime/QXError.h"
#include "im/runtime/QXSemaphoreTracker.h"

namespace quillon {

using Lock = std::lock_guard<std::recursive_mutex>;
using protocol::MUCBody;

QXGroupPrivate::QXGroupPrivate(const std::string& id, int32_t isChatroom)
    : isChatroom_(isChatroom), id_(id), tracker_(std::make_shared<QXSemaphoreTracker>()) {}

QXGroupPrivate::~QXGroupPrivate() {
  Lock lk(lock_);
  // The channel was given this record as its operation handler, so it is detached first. Waits are
  // ended next and the channel is destroyed last.
  if (channel_)
    channel_->resetOperationHandler();
  channelSeen_.store(nullptr);
  tracker_->cancelAll(QXError::USER_NOT_LOGIN);
  channel_.reset();
}

// Each accessor locks for its own call only, so two getters in a row may straddle an update by
// another thread. Hold mutex() around them when the values must match.
std::string QXGroupPrivate::subject() const {
  Lock lk(lock_);
  return subject_;
}
void QXGroupPrivate::setSubject(const std::string& v) {
  Lock lk(lock_);
  subject_ = v;
}
std::string QXGroupPrivate::description() const {
  Lock lk(lock_);
  return description_;
}
void QXGroupPrivate::setDescription(const std::string& v) {
  Lock lk(lock_);
  description_ = v;
}
std::string QXGroupPrivate::owner() const {
  Lock lk(lock_);
  return owner_;
}
void QXGroupPrivate::setOwner(const std::string& v) {
  Lock lk(lock_);
  owner_ = v;
}
int32_t QXGroupPrivate::membersCount() const {
  Lock lk(lock_);
  return membersCount_;
}
void QXGroupPrivate::setMembersCount(int32_t v) {
  Lock lk(lock_);
  membersCount_ = v;
}
bool QXGroupPrivate::isMessageBlocked() const {
  Lock lk(lock_);
  return isMessageBlocked_;
}
void QXGroupPrivate::setMessageBlocked(bool v) {
  Lock lk(lock_);
  isMessageBlocked_ = v;
}

std::optional<QXGroupSetting> QXGroupPrivate::setting() const {
  Lock lk(lock_);
  // No setting means none was ever stored or it was cleared, which callers can tell apart from a
  // setting whose values are zero.
  if (!setting_)
    return std::nullopt;
  return QXGroupSetting(setting_->style, setting_->maxUsers);
}

std::optional<QXGroupPrivate::NameList> QXGroupPrivate::members() const {
  Lock lk(lock_);
  if (!members_)
    return std::nullopt;
  return *members_;
}

std::optional<QXGroupPrivate::NameList> QXGroupPrivate::bans() const {
  Lock lk(lock_);
  if (!bans_)
    return std::nullopt;
  return *bans_;
}

void QXGroupPrivate::setGroupSetting(std::unique_ptr<QXGroupSetting> setting) {
  Lock lk(lock_);
  if (setting && setting_) {
    setting_->style = setting->style;
    setting_->maxUsers = setting->maxUsers;
  } else {
    setting_ = std::move(setting);
  }
}

namespace {
// Replaces the contents when both lists exist, otherwise moves the pointer itself. With mine {a}
// and given {b, c}, the same list object now holds {b, c}; with given null, mine becomes null. An
// empty list is still a list and differs from null. Callers hold lock_.
void takeOver(std::unique_ptr<QXGroupPrivate::NameList>& mine,
              std::unique_ptr<QXGroupPrivate::NameList> given) {
  if (given && mine) {
    *mine = std::move(*given);
  } else {
    mine = std::move(given);
  }
}
}  // namespace

void QXGroupPrivate::setMembers(std::unique_ptr<NameList> members) {
  Lock lk(lock_);
  takeOver(members_, std::move(members));
}

void QXGroupPrivate::setBans(std::unique_ptr<NameList> bans) {
  Lock lk(lock_);
  takeOver(bans_, std::move(bans));
}

void QXGroupPrivate::addMember(const std::string& name) {
  Lock lk(lock_);
  // Without a list the name is not stored, since a list of one would pass for the full membership.
  if (members_)
    members_->push_back(name);
  ++membersCount_;
}


// ---- the MUC channel ----

void QXGroupPrivate::setMuc(protocol::ChatClient* client,
                            const std::string& userName,
                            const std::string& chatDomain,
                            const protocol::JID& mucJid,
                            QXGroupPrivateListener* listener) {
  Lock lk(lock_);
  // The client pointer is the only thing compared, so a repeated call on the same client leaves
  // the user name, domain and listener as they were.
  if (channel_ && channelClient_ == client)
    return;
  if (channel_) {
    // The old channel loses its handler and its place in channelSeen_ before it is destroyed, so a
    // late callback from it no longer matches this record.
    channel_->resetOperationHandler();
    channelSeen_.store(nullptr);
    channel_.reset();
  }
  chatDomain_ = chatDomain;
  userName_ = userName;
  const protocol::JID service("", "", chatDomain, "");
  channel_ = std::make_unique<protocol::MUC>(client, mucJid, service, this);
  channelClient_ = client;
  // Published only once the channel is fully built. From here the callbacks accept replies that
  // come from this channel and ignore those of others.
  channelSeen_.store(channel_.get());
  listener_ = listener;
}

// Needs lock_ held by the caller. Doing nothing without a channel makes repeated calls harmless.
// The handler goes first, then the waits end with the given code, and only then is the channel
// destroyed. Later operations answer USER_NOT_LOGIN until setMuc attaches a new one.
void QXGroupPrivate::dropChannelLocked(int32_t code) {
  if (!channel_)
    return;
  channel_->resetOperationHandler();
  channelSeen_.store(nullptr);
  tracker_->cancelAll(code);
  channel_.reset();
  channelClient_ = nullptr;
}

void QXGroupPrivate::resetMuc() {
  Lock lk(lock_);
  // A wait cut short by logout is a failure, never a success.
  dropChannelLocked(QXError::USER_NOT_LOGIN);
}

void QXGroupPrivate::cancelAllOperations(int32_t code) {
  // Takes no lock_, so waits can be ended even while another thread holds the record's lock.
  tracker_->cancelAll(code);
}

void QXGroupPrivate::closeOperations(int32_t code) {
  tracker_->close(code);
}

bool QXGroupPrivate::hasChannel() const {
  Lock lk(lock_);
  return channel_ != nullptr;
}
std::string QXGroupPrivate::chatDomain() const {
  Lock lk(lock_);
  return chatDomain_;
}
std::string QXGroupPrivate::userName() const {
  Lock lk(lock_);
  return userName_;
}
QXGroupPrivateListener* QXGroupPrivate::listener() const {
  Lock lk(lock_);
  return listener_;
}

std::string QXGroupPrivate::waitKey(int operation) const {
  // Both callbacks rebuild this key from the operation number they receive, so it must depend on
  // nothing else that could change in between. Record "42" and operation 5 give "muc_42_5".
  // Reading id_ needs no lock because it is constant.
  return "muc_" + id_ + "_" + std::to_string(operation);
}

// ---- operations ----

template <class SendFn, class EffectFn>
int32_t QXGroupPrivate::runOperation(int operation, SendFn send, EffectFn effect) {
  // Checks, registers and sends under lock_, waits without it, then locks again for the effect.
  // The checks run in order: a missing channel comes first, then a pending operation, then an
  // existing join.
  const std::string key = waitKey(operation);
  {
    // Sending under the lock: the channel cannot be replaced or dropped by
    // another thread while it sends.
    Lock lk(lock_);
    if (!channel_)
      return QXError::USER_NOT_LOGIN;
    // One operation runs at a time per record, except that create skips this check. Operations
    // that share a number, such as the two kUpdate changes, would otherwise wait on the same key.
    if (operation != MUCBody::kCreate && tracker_->size() > 0)
      return QXError::SERVER_BUSY;
    // Joining a channel already joined succeeds without sending anything, but only after the busy
    // check, so it can still answer SERVER_BUSY.
    if (operation == MUCBody::kJoin && channel_->joined())
      return QXError::QX_NO_ERROR;
    // Registered before the frame goes out, so an early answer is kept.
    tracker_->prepare(key);
    send(*channel_, protocol::JID(userName_));
  }
  int32_t result = 0;
  // lock_ must be free during this wait of up to 40 seconds. Getters keep working meanwhile, and
  // resetMuc can take the lock to drop the channel and end the wait.
  const int32_t state = tracker_->wait(key, result, kOperationWaitMs);
  // Still waiting after the full time means no answer came. The record stays unchanged, though the
  // server may have carried out the request.
  if (state == QXSemaphoreTracker::QXSemaphore::WAITING)
    return QXError::SERVER_TIMEOUT;
  // The effect runs only for an answer of 0 that was really delivered. Any other outcome returns
  // its code and leaves the record as it was.
  if (state == QXSemaphoreTracker::QXSemaphore::NOTIFIED && result == 0) {
    Lock lk(lock_);
    effect();
  }
  return result;
}

namespace {
std::vector<protocol::JID> jidsOf(const QXGroupPrivate::NameList& names) {
  std::vector<protocol::JID> jids;
  jids.reserve(names.size());
  for (const auto& n : names)
    jids.emplace_back(n);
  return jids;
}

void removeNames(QXGroupPrivate::NameList& list, const QXGroupPrivate::NameList& names) {
  // Drops every match, repeats included, and keeps the order of the rest; names not in the list
  // are ignored. From {a, b, a, c}, removing {a, d} leaves {b, c}.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const std::string& n) {
                              return std::find(names.begin(), names.end(), n) != names.end();
                            }),
             list.end());
}
}  // namespace

int32_t QXGroupPrivate::create(const std::string& name,
                               const std::string& description,
                               const QXGroupSetting& setting,
                               const NameList& invitees,
                               const std::string& reason) {
  // The lambdas capture the arguments by reference, which holds because runOperation calls both
  // before it returns. The same applies to the other operations below.
  return runOperation(
      MUCBody::kCreate,
      [&](protocol::MUC& c, const protocol::JID& from) {
        MUCBody::Setting s;
        s.setName(name);
        s.setDesc(description);
        s.setOwner(userName_);
        s.setMaxUsers(setting.maxUsers);
        s.setType(setting.style);
        c.create(from, &s, jidsOf(invitees), reason);
      },
      [&] {
        // These fields change together under lock_, so a reader holding the mutex sees either the
        // old record or the whole new one.
        subject_ = name;
        description_ = description;
        isMessageBlocked_ = false;
        membersCount_ = 1;
        setting_ = std::make_unique<QXGroupSetting>(setting.style, setting.maxUsers);
        bans_ = std::make_unique<NameList>();
        members_ = std::make_unique<NameList>(invitees);
      });
}

int32_t QXGroupPrivate::destroy() {
  return runOperation(
      MUCBody::kDestroy, [](protocol::MUC& c, const protocol::JID& from) { c.destroy(from); },
      [this] { dropChannelLocked(QXError::USER_NOT_LOGIN); });
}

int32_t QXGroupPrivate::join() {
  return runOperation(
      MUCBody::kJoin, [](protocol::MUC& c, const protocol::JID& from) { c.join(from); }, [] {});
}

int32_t QXGroupPrivate::leave() {
  return runOperation(
      MUCBody::kLeave, [](protocol::MUC& c, const protocol::JID& from) { c.leave(from); },
      [this] { dropChannelLocked(QXError::USER_NOT_LOGIN); });
}

int32_t QXGroupPrivate::apply(const std::string& reason) {
  return runOperation(
      MUCBody::kApply,
      [&](protocol::MUC& c, const protocol::JID& from) {
        // The request is addressed to owner_, which starts empty, so the owner must have been set
        // or fetched before applying.
        c.apply(from, protocol::JID(owner_), reason);
      },
      [] {});
}

int32_t QXGroupPrivate::acceptApplication(const std::string& applicant) {
  return runOperation(
      MUCBody::kApplyAccept,
      [&](protocol::MUC& c, const protocol::JID& from) {
        c.acceptApplication(from, protocol::JID(applicant));
      },
      [&] { addMember(applicant); });
}

int32_t QXGroupPrivate::declineApplication(const std::string& applicant,
                                           const std::string& reason) {
  return runOperation(
      MUCBody::kApplyDecline,
      [&](protocol::MUC& c, const protocol::JID& from) {
        c.declineApplication(from, protocol::JID(applicant), reason);
      },
      [] {});
}

int32_t QXGroupPrivate::invite(const NameList& names, const std::string& reason) {
  // Success means the server accepted the request. Neither the member list nor the count changes
  // here.
  return runOperation(
      MUCBody::kInvite,
      [&](protocol::MUC& c, const protocol::JID& from) { c.invite(from, jidsOf(names), reason); },
      [] {});
}

int32_t QXGroupPrivate::acceptInvitation(const std::string& inviter) {
  return runOperation(
      MUCBody::kInviteAccept,
      [&](protocol::MUC& c, const protocol::JID& from) {
        c.acceptInvitation(from, protocol::JID(inviter));
      },
      [] {});
}

int32_t QXGroupPrivate::declineInvitation(const std::string& inviter, const std::string& reason) {
  return runOperation(
      MUCBody::kInviteDecline,
      [&](protocol::MUC& c, const protocol::JID& from) {
        c.declineInvitation(from, protocol::JID(inviter), reason);
      },
      [] {});
}

namespace {
// The count falls by the number of names only while that stays above zero.
void lowerCount(int32_t& count, size_t names) {
  // The comparison is made in 64 bits so that a signed count is not converted to unsigned. A count
  // of 10 with 3 names becomes 7, while a count of 3 with 3 names stays 3.
  if (static_cast<int64_t>(names) < count)
    count -= static_cast<int32_t>(names);
}
}  // namespace

int32_t QXGroupPrivate::kick(const NameList& names) {
  return runOperation(
      MUCBody::kKick,
      [&](protocol::MUC& c, const protocol::JID& from) { c.kick(from, jidsOf(names)); },
      [&] {
        if (members_)
          removeNames(*members_, names);
        lowerCount(membersCount_, names.size());
      });
}

int32_t QXGroupPrivate::ban(const NameList& names) {
  return runOperation(
      MUCBody::kBan,
      [&](protocol::MUC& c, const protocol::JID& from) { c.ban(from, jidsOf(names)); },
      [&] {
        // New names go in front in the order given: banning {a, b} on {x} gives {a, b, x}. With no
        // list loaded, none is started, since it would lack the earlier bans.
        if (bans_)
          bans_->insert(bans_->begin(), names.begin(), names.end());
        lowerCount(membersCount_, names.size());
      });
}

int32_t QXGroupPrivate::allow(const NameList& names) {
  return runOperation(
      MUCBody::kAllow,
      [&](protocol::MUC& c, const protocol::JID& from) { c.allow(from, jidsOf(names)); },
      [&] {
        if (bans_)
          removeNames(*bans_, names);
      });
}

int32_t QXGroupPrivate::changeSubject(const std::string& name) {
  return runOperation(
      MUCBody::kUpdate,
      [&](protocol::MUC& c, const protocol::JID& from) {
        // Only the name is set in this request, and changeDescription likewise sets only the
        // description, so each updates its own field of the record.
        MUCBody::Setting s;
        s.setName(name);
        c.update(from, &s);
      },
      [&] { subject_ = name; });
}

int32_t QXGroupPrivate::changeDescription(const std::string& description) {
  return runOperation(
      MUCBody::kUpdate,
      [&](protocol::MUC& c, const protocol::JID& from) {
        MUCBody::Setting s;
        s.setDesc(description);
        c.update(from, &s);
      },
      [&] { description_ = description; });
}

int32_t QXGroupPrivate::block() {
  return runOperation(
      MUCBody::kBlock, [](protocol::MUC& c, const protocol::JID& from) { c.block(from); },
      [this] { isMessageBlocked_ = true; });
}

int32_t QXGroupPrivate::unblock() {
  return runOperation(
      MUCBody::kUnblock, [](protocol::MUC& c, const protocol::JID& from) { c.unblock(from); },
      [this] { isMessageBlocked_ = false; });
}

// ---- answers ----

int32_t QXGroupPrivate::notFoundCode() const {
  return isChatroom_ ? QXError::CHATROOM_NOT_EXIST : QXError::GROUP_NOT_EXIST;
}

int32_t QXGroupPrivate::answerCode(const MUCBody& body) const {
  const auto* status = body.status();
  if (status == nullptr)
    return QXError::QX_NO_ERROR;
  // These numbers belong to operation events. Code 3 depends on the record's kind, giving
  // CHATROOM_NOT_EXIST for a chatroom and GROUP_NOT_EXIST for a group.
  switch (status->errorCode()) {
    case 0:
      return QXError::QX_NO_ERROR;
    case 1:
      return QXError::GROUP_PERMISSION_DENIED;
    case 3:
      return notFoundCode();
    case 4:
      return QXError::USER_NOT_FOUND;
    default:
      return QXError::SERVER_UNKNOWN_ERROR;
  }
}

int32_t QXGroupPrivate::ackCode(const protocol::SyncDL& syncDL) const {
  const auto* status = syncDL.status();
  if (status == nullptr || status->errorCode() == 0)
    return QXError::QX_NO_ERROR;
  // Acknowledgements number their errors differently from answerCode: permission denied is 7 here
  // and 1 there. Here 1 means a missing room only when the reason text says so, hence two separate
  // mappings.
  if (status->errorCode() == 7)
    return QXError::GROUP_PERMISSION_DENIED;
  if (status->errorCode() == 1 && status->reason() == "muc_not_found")
    return notFoundCode();
  return QXError::SERVER_UNKNOWN_ERROR;
}

bool QXGroupPrivate::onMucOperationEvent(protocol::MUC& muc,
                                         int operation,
                                         bool success,
                                         const MUCBody& body) {
  // Compares addresses without using the stored pointer. Taking lock_ here would hold up the
  // receive thread whenever a sender has it.
  if (&muc != channelSeen_.load())
    return false;
  const std::string key = waitKey(operation);
  // An event for an operation nobody is waiting on is not an answer, so false is returned.
  if (!tracker_->hasKey(key))
    return false;
  // The body's own status decides: one without a code is no success.
  (void)success;
  return tracker_->notify(key, answerCode(body));
}

void QXGroupPrivate::onMucOperationAck(protocol::MUC& muc,
                                       int operation,
                                       bool success,
                                       const protocol::SyncDL& syncDL) {
  if (&muc != channelSeen_.load())
    return;
  // A successful acknowledgement ends the wait with 0 on its own; syncDL is read only for a failed
  // one.
  tracker_->notify(waitKey(operation), success ? QXError::QX_NO_ERROR : ackCode(syncDL));
}

}  // namespace quillon
