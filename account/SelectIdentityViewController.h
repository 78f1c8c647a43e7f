#pragma once
// The identity screen: loads the identities the server offers for one child,
// shows them in a two-column grid and lets the parent pick one. "下一步"
// stays disabled until a pick; what it does belongs to the subclasses, which
// call the base nextAction first.
//
// Subclasses may lead on to a phone step whose screens live with the sign-in
// screens; they are built through the phone-step factory, which those screens
// install (without one, nothing is opened).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "account/SelectIdentityCollectionView.h"
#include "app/TBaseViewController.h"
#include "platform/foundation/Value.h"

class BaseButton;
namespace ui {
class Button;
class Label;
class ScrollView;
}  // namespace ui

// What an identity screen hands to the phone step.
struct PhoneStepRequest {
  enum class Kind {
    BindPhone,       // "bind_and_login" with a legal "binding_mobile"
    BindOtherPhone,  // "bind_and_login" without one
    LoginPhone,      // the phone is bound already: verify it by SMS code
  };
  Kind kind = Kind::LoginPhone;
  int64_t student_id = 0;
  int64_t parent_id = 0;
  ns::Value binding_mobile;
  std::string real_name;
  ns::Value callDict;
  bool isFromInnerApp = false;

  // The kind a reply asks for ("bind_and_login", "binding_mobile").
  static Kind kindForReply(const ns::Value& reply);
};

class SelectIdentityViewController : public TBaseViewController,
                                     public SelectIdentityCollectionViewDelegate {
 public:
  static constexpr const char* kTitle = "选择身份";
  static constexpr const char* kListPath = "parent/identity/identitylist.vpage";
  static constexpr const char* kLoadingText = "加载中...";
  static constexpr const char* kLogoutConfirm = "确定退出此账号吗？";

  using PhoneStepFactory =
      std::function<std::shared_ptr<ui::ViewController>(const PhoneStepRequest&)>;
  static void setPhoneStepFactory(PhoneStepFactory factory);
  // The screen for the request, or null when no factory is installed.
  static std::shared_ptr<ui::ViewController> makePhoneStepScreen(const PhoneStepRequest& request);

  std::shared_ptr<SelectIdentityCollectionView> selectIdentityCollectionView;
  std::shared_ptr<ui::Label> userNameLabel;
  ns::Value identityArray = ns::Value::array();
  std::shared_ptr<ui::ScrollView> myscrollview;
  std::shared_ptr<ui::Button> logoutButton;
  int64_t student_id = 0;
  ns::Value callDict;
  std::shared_ptr<BaseButton> nextButton;
  std::string real_name;
  bool isUnbindStudentUser = false;

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void steupUI();
  void getIdentityData();
  void updateUI(const ns::Value& reply);
  void didSelectCollectionCell(const ui::IndexPath& indexPath) override;
  virtual void nextAction();
  void logOutAction();

 protected:
  // The chosen identity's "id" as a number.
  ns::Value chosenIdentityId() const;
  // Pushes the phone step for a reply asking for one.
  void pushPhoneStep(const ns::Value& reply, bool isFromInnerApp);
};
