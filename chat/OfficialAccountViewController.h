#pragma once
// The message list of one official account, chosen by extDicInfo ("ext_tab_oaid", "ext_tab_name").

#include <cstdint>
#include <string>

#include "app/TBaseViewController.h"
#include "platform/foundation/Value.h"

class OfficialAccountViewController : public TBaseViewController {
 public:
  static constexpr const char* kTitle = "公众号";
  ns::Value extDicInfo;
  void setExtDicInfo(const ns::Value& info) { extDicInfo = info; }
  void viewDidLoad() override;
};
