#include "account/register/OVRegisterFindTeacherController.h"

#include "platform/uikit/Color.h"
#include "platform/uikit/View.h"

void OVRegisterFindTeacherController::viewDidLoad() {
  view()->setBackgroundColor(ui::Color::whiteColor());
}
