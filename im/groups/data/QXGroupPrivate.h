#pragma once
// The state of one group or chatroom record, guarded by its own recursive
// mutex. Getters hand out copies taken under the lock. The record also owns
// its MUC channel and runs the group operations over it: each registers a
// keyed wait on the record's tracker, sends under the lock, then waits
// (without the lock) for the server's answer.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "im/groups/data/QXGroupSetting.h"
#include "im/protocol/MUCOperationHandler.h"

namespace quillon::protocol {
class ChatClient;
class JID;
}  // namespace quillon::protocol

namespace quillon {
class QXConfigManagerInterface;
class QXSemaphoreTracker;
}  // namespace quillon

namespace quillon {

class QXGroupPrivate;

// What a record's manager offers it; kept by the record for its owner.
class QXGroupPrivateListener {
 public:
  virtual ~QXGroupPrivateListener() = default;
  virtual void onLeave(QXGroupPrivate& record, int32_t reason) = 0;
  virtual std::string currentUserName() = 0;
  virtual void onMemberJoined(QXGroupPrivate&, const std::string&) {}
  virtual void onMemberLeft(QXGroupPrivate&, const std::string&) {}
};

class QXGroupPrivate : public protocol::MUCOperationHandler {
 public:
  using NameList = std::vector<std::string>;

  // How long an operation waits for the server's answer.
  static constexpr int64_t kOperationWaitMs = 40000;

  QXGroupPrivate(const std::string& id, int32_t isChatroom);
  ~QXGroupPrivate() override;
  QXGroupPrivate(const QXGroupPrivate&) = delete;
  QXGroupPrivate& operator=(const QXGroupPrivate&) = delete;

  int32_t isChatroom() const { return isChatroom_; }
  const std::string& id() const { return id_; }  // fixed at construction

  std::string subject() const;
  void setSubject(const std::string& v);
  std::string description() const;
  void setDescription(const std::string& v);
  std::string owner() const;
  void setOwner(const std::string& v);
  int32_t membersCount() const;
  void setMembersCount(int32_t v);
  bool isMessageBlocked() const;
  void setMessageBlocked(bool v);

  std::optional<QXGroupSetting> setting() const;
  std::optional<NameList> members() const;
  std::optional<NameList> bans() const;

  // Given one while the record has one: its values move into the record's
  // own object. Given none: the record's object goes. The record without
  // one adopts what is given.
  void setGroupSetting(std::unique_ptr<QXGroupSetting> setting);
  void setMembers(std::unique_ptr<NameList> members);
  void setBans(std::unique_ptr<NameList> bans);
  // Appends to the member list when there is one; the count rises always.
  void addMember(const std::string& name);

  std::recursive_mutex& mutex() const { return lock_; }

  // ---- the MUC channel ----
  // Attaches a channel on `client` for the room `mucJid`, whose operations
  // go to the chat domain's service and are sent from `userName`. Nothing
  // changes when the record already has a channel on this client.
  void setMuc(protocol::ChatClient* client,
              const std::string& userName,
              const std::string& chatDomain,
              const protocol::JID& mucJid,
              QXGroupPrivateListener* listener);
  // Drops the channel; a waiting operation ends with 201 (not logged in).
  void resetMuc();
  // Ends every waiting operation at once with `code`.
  void cancelAllOperations(int32_t code);
  // Ends every waiting operation with `code`, and every later one at once:
  // for a record whose manager is going.
  void closeOperations(int32_t code);
  bool hasChannel() const;
  std::string chatDomain() const;
  std::string userName() const;
  QXGroupPrivateListener* listener() const;
  const std::shared_ptr<QXSemaphoreTracker>& tracker() const { return tracker_; }
  // "muc_" + id + "_" + operation.
  std::string waitKey(int operation) const;

  // ---- operations: each answers a core error code, 0 on success ----
  int32_t create(const std::string& name,
                 const std::string& description,
                 const QXGroupSetting& setting,
                 const NameList& invitees,
                 const std::string& reason);
  int32_t destroy();
  int32_t join();
  int32_t leave();
  int32_t apply(const std::string& reason);
  int32_t acceptApplication(const std::string& applicant);
  int32_t declineApplication(const std::string& applicant, const std::string& reason);
  int32_t invite(const NameList& names, const std::string& reason);
  int32_t acceptInvitation(const std::string& inviter);
  int32_t declineInvitation(const std::string& inviter, const std::string& reason);
  int32_t kick(const NameList& names);
  int32_t ban(const NameList& names);
  int32_t allow(const NameList& names);
  int32_t changeSubject(const std::string& name);
  int32_t changeDescription(const std::string& description);
  int32_t block();
  int32_t unblock();

  // ---- REST reads ----
  // The record's details ("needmembers" when members are asked).
  int32_t fetchSpecification(QXConfigManagerInterface& config, bool withMembers);
  // A group's banned list.
  int32_t fetchBans(QXConfigManagerInterface& config);
  // The setting the server's three flags and "maxusers" describe.
  static std::unique_ptr<QXGroupSetting> settingFromJson(const rapidjson::Value& details);
  // Takes a details object of this record; false (nothing changed)
  // when its "groupid" is another record's.
  bool updateFromJson(const rapidjson::Value& details);

  // protocol::MUCOperationHandler, on the receive thread; never take the lock.
  bool onMucOperationEvent(protocol::MUC& muc,
                           int operation,
                           bool success,
                           const protocol::MUCBody& body) override;
  void onMucOperationAck(protocol::MUC& muc,
                         int operation,
                         bool success,
                         const protocol::SyncDL& syncDL) override;

 private:
  // Register, send under the lock, wait without it, and on a server answer
  // of 0 apply `effect` under the lock.
  template <class SendFn, class EffectFn>
  int32_t runOperation(int operation, SendFn send, EffectFn effect);
  void dropChannelLocked(int32_t code);
  int32_t notFoundCode() const;
  int32_t answerCode(const protocol::MUCBody& body) const;
  int32_t ackCode(const protocol::SyncDL& syncDL) const;


  mutable std::recursive_mutex lock_;
  const int32_t isChatroom_;
  const std::string id_;
  std::string subject_;
  std::string description_;
  std::string owner_;
  std::unique_ptr<QXGroupSetting> setting_;
  int32_t membersCount_ = 0;
  bool isMessageBlocked_ = false;
  std::unique_ptr<NameList> members_;
  std::unique_ptr<NameList> bans_;
  std::unique_ptr<protocol::MUC> channel_;
  // The channel as the receive thread compares it, without the lock.
  std::atomic<protocol::MUC*> channelSeen_{nullptr};
  protocol::ChatClient* channelClient_ = nullptr;
  std::string chatDomain_;
  std::string userName_;
  QXGroupPrivateListener* listener_ = nullptr;
  std::shared_ptr<QXSemaphoreTracker> tracker_;
};

class QXChatroomPrivate : public QXGroupPrivate {
 public:
  explicit QXChatroomPrivate(const std::string& id) : QXGroupPrivate(id, 1) {}
};

}  // namespace quillon
