#pragma once
// A command body: an action and an ordered list of text parameters.

#include <memory>
#include <string>

#include "im/client/QXMessageBody.h"
#include "platform/foundation/Value.h"

namespace quillon {
class QXCmdMessageBody;
}

class QXCmdMessageBody : public QXMessageBody {
 public:
  explicit QXCmdMessageBody(std::shared_ptr<quillon::QXCmdMessageBody> coreBody);
  static std::shared_ptr<QXCmdMessageBody> initWithCoreBodyPtr(
      std::shared_ptr<quillon::QXCmdMessageBody> coreBody);
  // No parameters.
  static std::shared_ptr<QXCmdMessageBody> initWithAction(const std::string& action);

  int32_t type() const override { return QXMessageBodyTypeCmd; }
  std::shared_ptr<quillon::QXCmdMessageBody> coreBody() const;

  std::string action() const;
  void setAction(const std::string& action);
  // An array of one-entry dictionaries {key: value}, in order; nil (not an
  // empty array) without parameters.
  ns::Value params() const;
  // Every dictionary of the array gives one (key, value) pair per entry
  // whose value is a text, in key order; other elements and entries are
  // skipped. The pairs replace the list, so nil or [] clears it.
  void setParams(const ns::Value& params);
};
