#pragma once
// The registration module's text field: 18 pt, 333333, grey field picture,
// text and placeholder inset by contentInset, clear button while editing.

#include "platform/uikit/Geometry.h"
#include "platform/uikit/TextField.h"

class OVRegisterTextField : public ui::TextField {
 public:
  explicit OVRegisterTextField(const ui::Rect& frame = {});

  ui::EdgeInsets contentInset{10, 20, 10, 20};

  ui::Rect textRectForBounds(const ui::Rect& bounds) const override;
  ui::Rect placeholderRectForBounds(const ui::Rect& bounds) const override;
  ui::Rect editingRectForBounds(const ui::Rect& bounds) const override;

 private:
  ui::Rect inset(const ui::Rect& bounds) const;
};
