#pragma once
// The flower board: a list of entries (icon, title, text and an optional
// link) laid out top to bottom. The caller sets the position, width and a
// preset height, calls setupResult and reads the resulting height. A tap on
// an entry with a link posts kHWRedirectUrl with {"url": its "redirectUrl"}.

#include <memory>

#include "platform/foundation/Value.h"
#include "platform/uikit/View.h"

inline constexpr const char* kHWRedirectUrl = "kHWRedirectUrl";

class HomeworkDescriptionView : public ui::View {
 public:
  explicit HomeworkDescriptionView(const ui::Rect& frame = {});

  // Lays out a list with at least one entry; anything else leaves the board
  // as it was.
  void setupResult(const ns::Value& list);
  // The action of an entry area (its tag is the entry's index).
  void singleTapAction(const ui::View& area);

  const ns::Value& extInfo() const { return extInfo_; }
  // The top of the next entry (y) and the last entry's height.
  const ui::Rect& lastCGRect() const { return lastCGRect_; }
  const std::vector<std::shared_ptr<ui::View>>& entryViews() const { return entries_; }

 private:
  void setViewCont(const ns::Value& entry, size_t index);

  ns::Value extInfo_;
  ui::Rect lastCGRect_;
  std::vector<std::shared_ptr<ui::View>> entries_;
};
