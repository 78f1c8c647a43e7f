#pragma once
// The container of a sentence row's subviews; it shows the row's background.

#include "platform/uikit/View.h"

class ListenContentView : public ui::View {
 public:
  using ui::View::View;
};
