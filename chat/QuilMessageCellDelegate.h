#pragma once
// What a message cell tells its screen. Every call is optional: each has an
// empty body here, so a delegate answers only the ones it needs. The cell
// sends the praise, homework and custom-selection calls whatever the
// delegate is; with these empty bodies that costs nothing.

#include <memory>
#include <string>

class QuilMessageCell;
class QuilMessageModel;

class QuilMessageCellDelegate {
 public:
  virtual ~QuilMessageCellDelegate() = default;
  // A tap on the bubble of a message that is not a link.
  virtual void messageCellSelected(const std::shared_ptr<QuilMessageModel>& /*model*/) {}
  // A tap on the send-failed button.
  virtual void statusButtonSelcted(const std::shared_ptr<QuilMessageModel>& /*model*/,
                                   QuilMessageCell& /*cell*/) {}
  virtual void avatarViewSelcted(const std::shared_ptr<QuilMessageModel>& /*model*/) {}
  // A tap on a link of a plain text message: the link's URL.
  virtual void messageUrlSelected(const std::string& /*url*/) {}
  virtual void praiseButtonSelected(const std::shared_ptr<QuilMessageModel>& /*model*/) {}
  // The homework button of a text message.
  virtual void commonButtonSelected(const std::shared_ptr<QuilMessageModel>& /*model*/) {}
  // A tap on a card (sent after messageCellSelected).
  virtual void customMessageCellSelected(const std::shared_ptr<QuilMessageModel>& /*model*/) {}
};
