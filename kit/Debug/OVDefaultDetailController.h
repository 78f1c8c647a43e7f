#pragma once
// A full-text view of one value (read-only in effect: edits are kept nowhere).

#include <memory>
#include <string>

#include "platform/uikit/ViewController.h"

namespace ui {
class TextView;
}

class OVDefaultDetailController : public ui::ViewController {
 public:
  std::string detailText;
  std::shared_ptr<ui::TextView> textView;

  void viewDidLoad() override;
};
