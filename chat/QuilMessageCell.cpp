/*
 * Builds, fills, measures and answers taps for one chat row: a bubble with its avatar, status
 * mark, read label and up to two buttons below it. initWithModel() fixes the body type, the side
 * and the card kind and builds matching views; setModel() then fills those views for each row
 * shown, and layoutSubviews() starts the picture decode once the sizes are known. Heights come
 * from static methods that need no cell and store their result in the model, so the sizes and
 * fonts there have to agree with what the filling methods use. Look values live in the appearance
 * store under a class name and reach a cell through its setters when it first joins a superview.
 * Decodes and button targets hold the cell weakly, and a generation count drops answers meant for
 * an earlier picture.
 */
#include "chat/QuilMessageCell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "chat/ChatStyle.h"
#include "chat/CustomMessageExt.h"
#include "chat/QuilBubbleView.h"
#include "chat/QuilMessageCellDelegate.h"
#include "chat/kit/QuilEmoji.h"
#include "chat/kit/QuilEmotionEscape.h"
#include "chat/kit/QuilMessageModel.h"
#include "chat/kit/QuilUIResource.h"
#include "im/client/QXEnumerations.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXMessage.h"
#include "im/client/QXVideoMessageBody.h"
#include "kit/Additions/DeviceAdditions.h"
#include "kit/Additions/StringAdditions.h"
#include "platform/foundation/Value.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/AppearanceStore.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Device.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/LayoutSolver.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextLineLayout.h"
#include "platform/uikit/TextMeasurer.h"

using ui::LayoutAttribute;
using ui::LayoutConstraint;
using ui::LayoutRelation;

namespace {

// Store key of this class's look values. heightStyle() compares such names by address, so a
// constant like this one is what it expects.
constexpr const char* kCls = QuilMessageCell::kAppearanceClass;

// Texts of the buttons.
constexpr const char* kPraiseTitle = "点赞";
constexpr const char* kSharePraiseTitle = "给Ta点赞";
constexpr const char* kPraiseDoneTitle = "已点赞";
constexpr const char* kSendFlowerTitle = "去送花";
constexpr const char* kHomeworkReportTitle = "查看作业报告";

// newRoundButton()'s corner radius is half of this, which makes the button ends half circles;
// change the two together.
constexpr double kButtonHeight = 30;
constexpr double kButtonFontSize = 14;
// Space kept between the content's bottom edge and whatever stands lowest in the row: the bubble
// itself, or the button under it.
constexpr double kRowBottomInset = 10;
// The box a picture is decoded into when its view has no size yet: the
// tallest picture bubble.
constexpr double kPictureFallbackSide = 120;

// A legal text: a non-empty string.
bool isLegalText(const ns::Value& v) {
  return v.isString() && !v.stringValue().empty();
}
// A value that is missing or of another type reads as an empty text, so callers need no type check
// of their own.
std::string textOf(const ns::Value& v) {
  return v.isString() ? v.stringValue() : std::string();
}

// An empty name gives a null image without a lookup, and a view set to it shows nothing.
std::shared_ptr<ui::Image> namedImage(const std::string& name) {
  return name.empty() ? nullptr : ui::Image::named(name);
}

ui::AttributedString emojiText(const std::string& text, double size) {
  return QuilEmotionEscape::attributedStringFromText(text, ui::Font::systemFontOfSize(size));
}

// The text as a bubble shows it, for measuring: each face code is one
// image character (what the emotion escaper makes of it, in one font). A
// text without a face code is answered as itself, without a copy; `buffer`
// holds the shown text otherwise.
const std::string& shownText(const std::string& text, std::string& buffer) {
  // A face code starts with '[', so a text without that character cannot hold one and the
  // replacement is skipped.
  if (text.find('[') == std::string::npos)
    return text;
  // The returned reference points either at `text` or at `buffer`, so both must outlive its use.
  // messageHeight() declares its buffer before the measuring call for that reason.
  buffer = QuilEmoji::replacingFaces(text, ui::AttributedString::kAttachmentCharacter);
  return buffer;
}

// A null label is passed over, so fillText() and fillImage() can name labels that just some bubble
// layouts have.
void setEmojiText(const std::shared_ptr<ui::Label>& label, const std::string& text, double size) {
  if (label)
    label->setAttributedText(emojiText(text, size));
}

// A label given an unset style value takes the label defaults.
ui::Font fontOr(const std::optional<ui::Font>& f) {
  return f.value_or(ui::Font::systemFontOfSize(17));
}
ui::Color colorOr(const std::optional<ui::Color>& c) {
  return c.value_or(ui::Color::blackColor());
}

}  // namespace

// The appearance's values the row height reads, kept until they change.
struct QuilMessageCell::HeightStyle {
  // The store's change count at which the values below were read; heightStyle() reads them again
  // once the store has moved on.
  uint64_t generation = 0;
  double bubbleMaxWidth = 0;
  ui::EdgeInsets left, right, bubble;
  ui::Font fileNameFont, fileSizeFont;
  // Not a look value of this class: it is read from the store by name and is 0 for a class that
  // records none.
  double messageNameHeight = 0;  // of subclasses with a name row
};

namespace {

using HeightStyle = QuilMessageCell::HeightStyle;

// A cache of one entry per thread: rows of the same class reuse it, while alternating between
// classes reads the store each time. The reference is to that entry, so a later call on this
// thread for another class overwrites what an earlier caller still holds.
const HeightStyle& heightStyle(const char* cls) {
  thread_local const char* cachedClass = nullptr;
  thread_local HeightStyle cached;
  const uint64_t gen = ui::AppearanceStore::generation();
  // The name is compared by pointer, not by text, so `cls` must be a constant whose contents do
  // not change. cachedClass starts as null, which makes the first call miss even when the store's
  // count equals the entry's initial 0.
  if (cached.generation == gen && cachedClass == cls)
    return cached;
  QuilMessageCell::Appearance a(cls);
  cached.bubbleMaxWidth = a.bubbleMaxWidth();
  cached.left = a.leftBubbleMargin();
  cached.right = a.rightBubbleMargin();
  cached.bubble = a.bubbleMargin();
  cached.fileNameFont = fontOr(a.messageFileNameFont());
  cached.fileSizeFont = fontOr(a.messageFileSizeFont());
  cached.messageNameHeight =
      ui::AppearanceStore::get<double>(cls, "messageNameHeight").value_or(0);
  // Reading may have run the class defaults: take the generation after.
  cached.generation = ui::AppearanceStore::generation();
  cachedClass = cls;
  return cached;
}

// Whether the system's version is numerically 7.0; the answer is kept until
// the version changes, so a row neither reads nor parses the text again.
bool isSystemSeven() {
  // The count and the answer belong together, and both are kept per thread, so no lock is needed.
  thread_local uint64_t answeredAt = 0;
  thread_local bool lastAnswer = false;
  thread_local bool known = false;
  // The count is read before the text: a change in between is answered
  // again on the next row.
  const uint64_t changes = ui::Device::current().systemVersionChanges();
  // `known` covers the first call, when the device's change count may itself still be 0 and equal
  // answeredAt.
  if (!known || changes != answeredAt) {
    // strtof stops at the second dot: "7.0.6" reads as 7.0 and answers true, "7.1.2" reads as 7.1
    // and answers false. 7.0 has an exact float value, so the equality test is sound.
    lastAnswer = std::strtof(ov::device::systemVersionText().c_str(), nullptr) == 7.0f;
    answeredAt = changes;
    known = true;
  }
  return lastAnswer;
}

// The fallback answers when the store finds no value for the class and property; a recorded value
// wins over it, even a zero or a null image.
template <class T>
T storeValue(const std::string& cls, const char* property, T fallback) {
  return ui::AppearanceStore::get<T>(cls, property).value_or(std::move(fallback));
}

void declareAppearance() {
  // The static makes the registration happen once, even with several threads arriving together.
  // The setters in the registered function call declareAppearance() again, which is legal only
  // after this static is initialised, so the store has to run that function later than
  // declareClass() itself.
  static const bool declared = [] {
    ui::AppearanceStore::declareClass(kCls, "", [] {
      // Recorded in this order, so the margins are in place before the
      // bubble margin's setter reads them.
      QuilMessageCell::Appearance a(kCls);
      a.setStatusSize(20);
      a.setActivitySize(20);
      // Width of the bubble including its side margins: messageHeight() subtracts the margins
      // before it measures text.
      a.setBubbleMaxWidth(250);
      a.setLeftBubbleMargin({8, 15, 8, 10});
      a.setRightBubbleMargin({8, 10, 8, 15});
      // For heights, the top and bottom of this value are what counts: 8 + 8 gives the 16 points
      // that messageHeight() starts from. On a cell, setBubbleMargin() puts the margin of the
      // row's side in its place.
      a.setBubbleMargin({8, 0, 8, 0});
      a.setMessageTextFont(ui::Font::systemFontOfSize(15));
      a.setMessageTextColor(ui::Color::blackColor());
      a.setMessageLocationFont(ui::Font::systemFontOfSize(10));
      a.setMessageLocationColor(ui::Color::whiteColor());
      a.setMessageVoiceDurationColor(ui::Color::grayColor());
      a.setMessageVoiceDurationFont(ui::Font::systemFontOfSize(12));
      a.setMessageFileNameColor(ui::Color::blackColor());
      a.setMessageFileNameFont(ui::Font::systemFontOfSize(13));
      a.setMessageFileSizeColor(ui::Color::grayColor());
      a.setMessageFileSizeFont(ui::Font::systemFontOfSize(11));
    });
    return true;
  }();
  (void)declared;
}

}  // namespace

// --- appearance proxy ---

#define QUIL_APPEARANCE_VALUE(Name, Setter, Type, ArgType, Fallback)              \
  void QuilMessageCell::Appearance::Setter(ArgType v) {                          \
    declareAppearance();                                                         \
    ui::AppearanceStore::setProperty(cls_, #Name, Type(v), &QuilMessageCell::Setter); \
  }                                                                              \
  Type QuilMessageCell::Appearance::Name() const {                               \
    declareAppearance();                                                         \
    return storeValue<Type>(cls_, #Name, Fallback);                              \
  }

// For values that may stay unset: the getter answers an empty optional, so the reader chooses the
// default, as heightStyle() does with fontOr(). The setter records the member function of the cell
// along with the value, which ties the stored property to the method that takes it; the property
// name and the setter therefore have to belong together.
#define QUIL_APPEARANCE_OPTIONAL(Name, Setter, Type)                             \
  void QuilMessageCell::Appearance::Setter(const Type& v) {                      \
    declareAppearance();                                                         \
    ui::AppearanceStore::setProperty(cls_, #Name, v, &QuilMessageCell::Setter);  \
  }                                                                              \
  std::optional<Type> QuilMessageCell::Appearance::Name() const {                \
    declareAppearance();                                                         \
    return ui::AppearanceStore::get<Type>(cls_, #Name);                          \
  }

using ImagePtr = std::shared_ptr<ui::Image>;
using ImageList = std::vector<std::shared_ptr<ui::Image>>;

// The last argument is the getter's answer for a class with nothing recorded. No images are
// recorded in declareAppearance(), so the background images read as null and the voice animations
// as empty lists until someone sets them.
QUIL_APPEARANCE_VALUE(statusSize, setStatusSize, double, double, 0.0)
QUIL_APPEARANCE_VALUE(activitySize, setActivitySize, double, double, 0.0)
QUIL_APPEARANCE_VALUE(bubbleMaxWidth, setBubbleMaxWidth, double, double, 0.0)
QUIL_APPEARANCE_VALUE(leftBubbleMargin,
                      setLeftBubbleMargin,
                      ui::EdgeInsets,
                      const ui::EdgeInsets&,
                      ui::EdgeInsets{})
QUIL_APPEARANCE_VALUE(rightBubbleMargin,
                      setRightBubbleMargin,
                      ui::EdgeInsets,
                      const ui::EdgeInsets&,
                      ui::EdgeInsets{})
QUIL_APPEARANCE_VALUE(bubbleMargin,
                      setBubbleMargin,
                      ui::EdgeInsets,
                      const ui::EdgeInsets&,
                      ui::EdgeInsets{})
QUIL_APPEARANCE_VALUE(sendBubbleBackgroundImage,
                      setSendBubbleBackgroundImage,
                      ImagePtr,
                      ImagePtr,
                      nullptr)
QUIL_APPEARANCE_VALUE(recvBubbleBackgroundImage,
                      setRecvBubbleBackgroundImage,
                      ImagePtr,
                      ImagePtr,
                      nullptr)
QUIL_APPEARANCE_VALUE(sendCustomBubbleBackgroundImage,
                      setSendCustomBubbleBackgroundImage,
                      ImagePtr,
                      ImagePtr,
                      nullptr)
QUIL_APPEARANCE_VALUE(recvCustomBubbleBackgroundImage,
                      setRecvCustomBubbleBackgroundImage,
                      ImagePtr,
                      ImagePtr,
                      nullptr)
QUIL_APPEARANCE_VALUE(sendMessageVoiceAnimationImages,
                      setSendMessageVoiceAnimationImages,
                      ImageList,
                      ImageList,
                      ImageList{})
QUIL_APPEARANCE_VALUE(recvMessageVoiceAnimationImages,
                      setRecvMessageVoiceAnimationImages,
                      ImageList,
                      ImageList,
                      ImageList{})
QUIL_APPEARANCE_OPTIONAL(messageTextFont, setMessageTextFont, ui::Font)
QUIL_APPEARANCE_OPTIONAL(messageTextColor, setMessageTextColor, ui::Color)
QUIL_APPEARANCE_OPTIONAL(sendMessageTextColor, setSendMessageTextColor, ui::Color)
QUIL_APPEARANCE_OPTIONAL(recvMessageTextColor, setRecvMessageTextColor, ui::Color)
QUIL_APPEARANCE_OPTIONAL(messageLocationFont, setMessageLocationFont, ui::Font)
QUIL_APPEARANCE_OPTIONAL(messageLocationColor, setMessageLocationColor, ui::Color)
QUIL_APPEARANCE_OPTIONAL(messageVoiceDurationColor, setMessageVoiceDurationColor, ui::Color)
QUIL_APPEARANCE_OPTIONAL(messageVoiceDurationFont, setMessageVoiceDurationFont, ui::Font)
QUIL_APPEARANCE_OPTIONAL(messageFileNameFont, setMessageFileNameFont, ui::Font)
QUIL_APPEARANCE_OPTIONAL(messageFileNameColor, setMessageFileNameColor, ui::Color)
QUIL_APPEARANCE_OPTIONAL(messageFileSizeFont, setMessageFileSizeFont, ui::Font)
QUIL_APPEARANCE_OPTIONAL(messageFileSizeColor, setMessageFileSizeColor, ui::Color)
QUIL_APPEARANCE_OPTIONAL(tipMessageTextColor, setTipMessageTextColor, ui::Color)

#undef QUIL_APPEARANCE_VALUE
#undef QUIL_APPEARANCE_OPTIONAL

QuilMessageCell::Appearance QuilMessageCell::appearance() {
  declareAppearance();
  return Appearance(kCls);
}

// --- building ---

QuilMessageCell::QuilMessageCell(Style style, const std::string& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier) {
  // A cell may be the first user of the class, so its defaults are registered before
  // willMoveToSuperview() asks the store to apply them.
  declareAppearance();
}

QuilMessageCell::~QuilMessageCell() = default;

std::shared_ptr<QuilMessageCell> QuilMessageCell::initWithStyle(
    Style style,
    const std::string& reuseIdentifier,
    const std::shared_ptr<QuilMessageModel>& model) {
  return create<QuilMessageCell>(style, reuseIdentifier, model);
}

// Body type and side are taken from this first model, and setModel() later switches on
// messageType_, not on the new model's type; a cell may be reused only for rows of the same type
// and side. It must run on a cell already owned by a shared_ptr: in the constructor
// weak_from_this() would still be empty and the targets set up below would do nothing.
void QuilMessageCell::initWithModel(const std::shared_ptr<QuilMessageModel>& model) {
  messageType_ = model ? model->bodyType : 0;
  isSender_ = model && model->isSender;
  setupSubviewsWithType(messageType_, isSender_, model);
}

// A row that answers true takes the custom branch in four places: building, filling, margin
// changes and taps. The answer has to be the same in all four for one row, or a custom bubble
// would be filled as a standard one.
bool QuilMessageCell::isCustom(const QuilMessageModel& model) const {
  return isCustomBubbleView(model);
}

void QuilMessageCell::setupSubviewsWithType(int32_t type,
                                            bool isSender,
                                            const std::shared_ptr<QuilMessageModel>& model) {
  auto content = contentView();
  // The buttons and recognizers belong to this cell and keep their handlers, so a shared pointer
  // captured there would form a cycle and the cell would never be released.
  std::weak_ptr<ui::View> weakSelf = weak_from_this();
  auto self = [weakSelf]() {
    return std::static_pointer_cast<QuilMessageCell>(weakSelf.lock());
  };

  statusButton_ = std::make_shared<ui::Button>(ui::Button::Type::Custom);
  statusButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
  statusButton_->imageView()->setContentMode(ui::ContentMode::ScaleAspectFit);
  statusButton_->setImage(ui::Image::named(QuilUIResource::imageName("messageSendFail")),
                          ui::kControlStateNormal);
  statusButton_->addTarget(
      this,
      [self](ui::Control&) {
        if (auto s = self())
          s->statusAction();
      },
      ui::kControlEventTouchUpInside);
  statusButton_->setHidden(true);
  content->addSubview(statusButton_);

  // The look values arrive when the cell joins a superview, which is after this call, so the
  // margin given here is provisional; setBubbleMargin() later hands the bubble the final one.
  bubbleView_ = QuilBubbleView::initWithMargin(isSender ? rightBubbleMargin_ : leftBubbleMargin_,
                                               isSender);
  bubbleView_->setBackgroundColor(ui::Color::clearColor());
  content->addSubview(bubbleView_);

  avatarView_ = std::make_shared<ui::ImageView>();
  avatarView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  avatarView_->setBackgroundColor(ui::Color::clearColor());
  avatarView_->setClipsToBounds(true);
  avatarView_->setUserInteractionEnabled(true);
  content->addSubview(avatarView_);

  hasRead_ = std::make_shared<ui::Label>();
  hasRead_->setTranslatesAutoresizingMaskIntoConstraints(false);
  hasRead_->setText(QuilUIResource::localizedString(QuilUIResource::kHasRead));
  hasRead_->setTextAlignment(ui::TextAlignment::Center);
  hasRead_->setFont(ui::Font::systemFontOfSize(12));
  hasRead_->setHidden(true);
  hasRead_->sizeToFit();
  content->addSubview(hasRead_);

  activity_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorView::Style::Gray);
  activity_->setTranslatesAutoresizingMaskIntoConstraints(false);
  activity_->setBackgroundColor(ui::Color::clearColor());
  activity_->setHidden(true);
  content->addSubview(activity_);

  const ns::Value ext = model ? model->ext() : ns::Value();
  bubbleView_->messageExt = ext;
  // Kept because setBubbleMargin() must pick the update method by the card kind whose layout is
  // built here.
  uiKind_ = CustomMessageExt::uiKind(ext);

  if (model && isCustom(*model)) {
    setCustomBubbleView(model);
  } else {
    QuilBubbleView& b = *bubbleView_;
    const std::string& kind = uiKind_;
    // Header image and title colour of a card.
    auto header = [&](const char* image, const char* color) {
      // The caps of 12 and 22 points stay unstretched, so the head image keeps its corners at any
      // bubble width. Cards without this view or the name label are passed over.
      if (b.customNameImageView)
        b.customNameImageView->setImage(
            ui::Image::named(image)->stretchableImageWithLeftCapWidth(12, 22));
      if (b.customNameLabel)
        b.customNameLabel->setTextColor(chat::hexColor(color));
    };
    if (type == QXMessageBodyTypeText) {
      if (kind == CustomMessageExt::kUiNotify) {
        b.setupNotiBubbleView();
        header("head_bg_notify", "5E75AA");
      } else if (kind == CustomMessageExt::kUiRecommendRadio) {
        b.setupHomeworkBubbleView();
        header("head_bg_radio_recommend", "E0A13D");
        // Praise is offered on received cards alone; on a sent card praiseButton_ stays null, and
        // the methods that use it check for that.
        if (!isSender) {
          initPraiseButton();
          // Has to follow initPraiseButton(), which creates the button and gives it the share
          // card's colour.
          praiseButton_->setBackgroundColor(chat::hexColor("F48D55"));
        }
      } else if (kind == CustomMessageExt::kUiCommonTemplate) {
        b.setupCommonBubbleView();
        header("head_bg_common", "797F8F");
      } else if (kind == CustomMessageExt::kUiCheckHomework) {
        b.setupHomeworkBubbleView();
        header("head_bg_check_hw", "3D9787");
        if (!isSender) {
          initPraiseButton();
          praiseButton_->setBackgroundColor(chat::hexColor("3AC1AC"));
        }
      } else if (kind == CustomMessageExt::kUiHintMessage) {
        b.setupTipBubbleView();
        if (b.tipTextLabel)
          b.tipTextLabel->setTextColor(chat::hexColor("7A7F8E"));
      } else {
        b.setupTextBubbleView();
      }
      // Made for all standard text rows, because fillText() decides from the model whether the
      // button has a title. With an empty title setCommonButtonConstraint() hides it.
      initCommonButton();
      if (b.notificationContentLabel) {
        b.notificationContentLabel->setTextColor(colorOr(recvMessageTextColor_));
        b.notificationContentLabel->setFont(fontOr(messageTextFont_));
      }
      if (b.customDetailLabel)
        b.customDetailLabel->setFont(ui::Font::systemFontOfSize(14));
    } else if (type == QXMessageBodyTypeImage) {
      if (kind == CustomMessageExt::kUiShare) {
        b.shareImageShow = ext[CustomMessageExt::kImageShowKey].boolValue();
        b.setupShareBubbleView();
        header("head_bg_share", "828BCB");
        if (b.shareContentLabel)
          b.shareContentLabel->setTextColor(colorOr(recvMessageTextColor_));
        if (b.customDetailLabel)
          b.customDetailLabel->setFont(ui::Font::systemFontOfSize(14));
        if (!isSender) {
          initPraiseButton();
          praiseButton_->setBackgroundColor(chat::hexColor("5B6BD9"));
        }
      } else {
        b.setupImageBubbleView();
      }
      // Stands in until fillPicture() puts the row's own picture or its placeholder here.
      if (b.imageView)
        b.imageView->setImage(ui::Image::named(QuilUIResource::imageName("imageDownloadFail")));
    } else if (type == QXMessageBodyTypeVideo) {
      b.setupVideoBubbleView();
      if (b.videoTagView)
        b.videoTagView->setImage(ui::Image::named(QuilUIResource::imageName("messageVideo")));
    } else if (type == QXMessageBodyTypeLocation) {
      b.setupLocationBubbleView();
      if (b.locationImageView)
        b.locationImageView->setImage(
            ui::Image::named(QuilUIResource::imageName("chat_location_preview"))
                ->stretchableImageWithLeftCapWidth(10, 10));
      if (b.locationLabel) {
        // An unset optional leaves the label as the bubble built it, whereas the card texts above
        // fall back to fontOr() and colorOr(). A value recorded in the store still reaches the
        // label later through its setter.
        if (messageLocationFont_)
          b.locationLabel->setFont(*messageLocationFont_);
        if (messageLocationColor_)
          b.locationLabel->setTextColor(*messageLocationColor_);
      }
    } else if (type == QXMessageBodyTypeVoice) {
      b.setupVoiceBubbleView();
      if (b.voiceDurationLabel && voiceDurationFont_)
        b.voiceDurationLabel->setFont(*voiceDurationFont_);
    } else if (type == QXMessageBodyTypeFile) {
      b.setupFileBubbleView();
      if (b.fileNameLabel) {
        if (fileNameFont_)
          b.fileNameLabel->setFont(*fileNameFont_);
        if (fileNameColor_)
          b.fileNameLabel->setTextColor(*fileNameColor_);
      }
      if (b.fileSizeLabel && fileSizeFont_)
        b.fileSizeLabel->setFont(*fileSizeFont_);
    }
  }

  // By now the views being tied together are all in the content view, which constraints between
  // them require.
  setupConstraints();

  bubbleTap_ = std::make_shared<ui::TapGestureRecognizer>();
  bubbleTap_->addTarget(this, [self](ui::GestureRecognizer& g) {
    auto s = self();
    if (!s)
      return;
    // characterIndexAtPoint() works in the coordinates of textLabel, so the point is converted to
    // that label when there is one. Without it the method answers kNoIndex whatever the point, and
    // the bubble's own coordinates will do.
    const auto& label = s->bubbleView_->textLabel;
    s->bubbleViewTapAction(label ? g.locationInView(label.get())
                                 : g.locationInView(s->bubbleView_.get()));
  });
  bubbleView_->addGestureRecognizer(bubbleTap_);
  avatarTap_ = std::make_shared<ui::TapGestureRecognizer>();
  avatarTap_->addTarget(this, [self](ui::GestureRecognizer&) {
    if (auto s = self())
      s->avatarViewTapAction();
  });
  avatarView_->addGestureRecognizer(avatarTap_);
}

void QuilMessageCell::setupConstraints() {
  auto content = contentView();
  ui::View* c = content.get();
  ui::View* bubble = bubbleView_.get();
  ui::View* status = statusButton_.get();
  ui::View* activity = activity_.get();
  ui::View* read = hasRead_.get();

  // The starting pin, with the bubble's bottom 10 points above the content's. It sits in a slot
  // because setButtonConstraint() swaps it for a pin to the button's top.
  setBubbleBottomConstraint(LayoutConstraint::equal(bubble, LayoutAttribute::Bottom, c,
                                                    LayoutAttribute::Bottom, -kRowBottomInset));
  // An upper limit rather than a width, so a short text still gives a narrow bubble.
  replaceRecord(bubbleMaxWidthConstraint_,
                LayoutConstraint::constraintWithItem(
                    bubble, LayoutAttribute::Width, LayoutRelation::LessThanOrEqual, nullptr,
                    LayoutAttribute::NotAnAttribute, 1, bubbleMaxWidth_));

  // The three widths are kept in slots so that a setter can replace one of them without touching
  // the other constraints.
  replaceRecord(statusWidthConstraint_,
                LayoutConstraint::equalConstant(status, LayoutAttribute::Width, statusSize_));
  replaceRecord(activityWidthConstraint_,
                LayoutConstraint::equalConstant(activity, LayoutAttribute::Width, activitySize_));
  replaceRecord(hasReadWidthConstraint_,
                LayoutConstraint::equalConstant(read, LayoutAttribute::Width, 40));
  // These are never replaced: they refer to widths, so a new status or activity width changes the
  // height with it. The read label's height follows the status button's width, which means
  // setStatusSize() resizes it too.
  content->addConstraints({
      LayoutConstraint::equal(status, LayoutAttribute::Height, status, LayoutAttribute::Width),
      LayoutConstraint::equal(status, LayoutAttribute::CenterY, c, LayoutAttribute::CenterY),
      LayoutConstraint::equal(activity, LayoutAttribute::Height, activity, LayoutAttribute::Width),
      LayoutConstraint::equal(activity, LayoutAttribute::CenterY, c, LayoutAttribute::CenterY),
      LayoutConstraint::equal(read, LayoutAttribute::Height, status, LayoutAttribute::Width),
      LayoutConstraint::equal(read, LayoutAttribute::CenterY, c, LayoutAttribute::CenterY),
  });
}

// Exchanges one constraint of the content view. The old one is removed before the new one is
// added, so two conflicting versions never stand side by side, and the slot still owns the old one
// while its raw pointer is in use. A null `with` just removes.
void QuilMessageCell::replaceRecord(std::shared_ptr<LayoutConstraint>& slot,
                                    std::shared_ptr<LayoutConstraint> with) {
  auto content = contentView();
  if (slot)
    content->removeConstraint(slot.get());
  slot = std::move(with);
  if (slot)
    content->addConstraint(slot);
}

void QuilMessageCell::setBubbleBottomConstraint(std::shared_ptr<LayoutConstraint> c) {
  replaceRecord(bubbleViewConstraint_, std::move(c));
}

// --- praise and homework buttons ---

namespace {
std::shared_ptr<ui::Button> newRoundButton() {
  auto b = std::make_shared<ui::Button>(ui::Button::Type::Custom);
  b->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Half of kButtonHeight.
  b->layer().cornerRadius = 15;
  b->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  b->titleLabel()->setFont(ui::Font::systemFontOfSize(kButtonFontSize));
  return b;
}
}  // namespace

void QuilMessageCell::initPraiseButton() {
  praiseButton_ = newRoundButton();
  praiseButton_->setBackgroundColor(chat::hexColor("5B6BD9"));
  praiseButton_->setImage(ui::Image::named("zan_icon"), ui::kControlStateNormal);
  praiseButton_->imageEdgeInsets = {0, -5, 0, 0};
  std::weak_ptr<ui::View> weakSelf = weak_from_this();
  praiseButton_->addTarget(
      this,
      [weakSelf](ui::Control&) {
        auto s = std::static_pointer_cast<QuilMessageCell>(weakSelf.lock());
        if (!s)
          return;
        // The model is read when the tap happens, so a reused cell reports the row it shows now. A
        // delegate that is gone makes the tap do nothing.
        if (auto d = s->delegate.lock())
          d->praiseButtonSelected(s->model_);
      },
      ui::kControlEventTouchUpInside);
  contentView()->addSubview(praiseButton_);
}

void QuilMessageCell::initCommonButton() {
  commonButton_ = newRoundButton();
  commonButton_->setBackgroundColor(chat::hexColor("3AC1AC"));
  std::weak_ptr<ui::View> weakSelf = weak_from_this();
  commonButton_->addTarget(
      this,
      [weakSelf](ui::Control&) {
        auto s = std::static_pointer_cast<QuilMessageCell>(weakSelf.lock());
        if (!s)
          return;
        if (auto d = s->delegate.lock())
          d->commonButtonSelected(s->model_);
      },
      ui::kControlEventTouchUpInside);
  contentView()->addSubview(commonButton_);
}

// Shows the button under the bubble, or hides it when it has no title, and moves the bubble's
// bottom pin to match. With a button the chain from the content's bottom is 10 points of inset, 30
// of button and a gap of 5, so the bubble ends 45 points up instead of 10. `records` holds the
// button's own constraints between calls.
void QuilMessageCell::setButtonConstraint(const std::shared_ptr<ui::Button>& button,
                                          double extraWidth,
                                          std::vector<std::shared_ptr<LayoutConstraint>>& records) {
  auto content = contentView();
  // A reused cell may bring another title, and the recorded width was measured for the old one, so
  // the set is dropped and built again.
  content->removeConstraints(records);
  records.clear();
  const auto title = button->currentTitle();
  ui::View* c = content.get();
  ui::View* bubble = bubbleView_.get();
  ui::View* b = button.get();
  if (!title || title->empty()) {
    // No title: no button, and the bubble keeps (or gets back) its own pin.
    button->setHidden(true);
    // Both buttons compete for this one pin. The hidden button gives it back only if it holds it;
    // otherwise hiding the homework button would tear the bubble away from a praise button that
    // has just been placed.
    if (bubbleViewConstraint_ && bubbleViewConstraint_->secondItem() == b)
      setBubbleBottomConstraint(LayoutConstraint::equal(bubble, LayoutAttribute::Bottom, c,
                                                        LayoutAttribute::Bottom, -kRowBottomInset));
    return;
  }
  button->setHidden(false);
  setBubbleBottomConstraint(
      LayoutConstraint::equal(bubble, LayoutAttribute::Bottom, b, LayoutAttribute::Top, -5));
  // 1e9 leaves the height unbounded, while the width is capped at the bubble's maximum, so a very
  // long title cannot widen the button without limit.
  const double titleWidth =
      ov::str::qdSizeWithFont(*title, ui::Font::systemFontOfSize(kButtonFontSize),
                              {bubbleMaxWidth_, 1e9})
          .width;
  records = {
      LayoutConstraint::equal(b, LayoutAttribute::Bottom, c, LayoutAttribute::Bottom,
                              -kRowBottomInset),
      LayoutConstraint::equal(b, LayoutAttribute::Right, bubble, LayoutAttribute::Right),
      LayoutConstraint::equalConstant(b, LayoutAttribute::Height, kButtonHeight),
      LayoutConstraint::equalConstant(b, LayoutAttribute::Width, titleWidth + extraWidth),
  };
  content->addConstraints(records);
}

// The 40 points added to the title width hold the icon as well as the side padding; the homework
// button has no icon and gets 20.
void QuilMessageCell::setPraiseButtonConstraint() {
  if (praiseButton_)
    setButtonConstraint(praiseButton_, 40, praiseButtonRecords_);
}

void QuilMessageCell::setCommonButtonConstraint() {
  if (commonButton_)
    setButtonConstraint(commonButton_, 20, commonButtonRecords_);
}

// Changes the title as well as the look, so setPraiseButtonConstraint() has to come afterwards: it
// measures the title current at that moment. Both callers keep this order.
void QuilMessageCell::setPraiseButtonDisenable() {
  if (!praiseButton_)
    return;
  praiseButton_->setEnabled(false);
  praiseButton_->setTitleColor(chat::hexColor("7A7F8E"), ui::kControlStateNormal);
  praiseButton_->setBackgroundColor(chat::hexColor("DAE0E6"));
  praiseButton_->setTitle(std::string(kPraiseDoneTitle), ui::kControlStateNormal);
  praiseButton_->setImage(ui::Image::named("zan_icon_selected"), ui::kControlStateNormal);
}

// --- content ---

void QuilMessageCell::setModel(const std::shared_ptr<QuilMessageModel>& model) {
  model_ = model;
  // Whatever the previous row was decoding is no longer this cell's to show.
  ++pictureGeneration_;
  // This also forgets the sizes requested and shown, so the new picture is not taken for one
  // already decoded, and clears fellBack, so the new row may look for a moved file once again.
  picture_ = PendingPicture{};
  if (!model)
    return;
  if (isCustom(*model)) {
    setCustomModel(model);
    return;
  }
  QuilBubbleView& b = *bubbleView_;
  switch (messageType_) {
    case QXMessageBodyTypeText:
      fillText(*model);
      break;
    case QXMessageBodyTypeImage:
      fillImage(*model);
      break;
    case QXMessageBodyTypeVideo:
      // A sent video prefers its own image and a received one its thumbnail. In both cases
      // model->image is the second choice.
      fillPicture(b.videoImageView, model->isSender ? model->image : model->thumbnailImage,
                  model->image, *model);
      break;
    case QXMessageBodyTypeLocation:
      if (b.locationLabel)
        b.locationLabel->setText(model->address);
      break;
    case QXMessageBodyTypeVoice:
      if (b.voiceDurationLabel) {
        char buf[32];
        // The cast drops any fraction: a duration of 7.9 shows as 7''.
        std::snprintf(buf, sizeof buf, "%d''", static_cast<int>(model->mediaDuration));
        b.voiceDurationLabel->setText(buf);
      }
      break;
    case QXMessageBodyTypeFile:
      if (b.fileIconView)
        b.fileIconView->setImage(namedImage(model->fileIconName));
      if (b.fileNameLabel)
        b.fileNameLabel->setText(model->fileName);
      if (b.fileSizeLabel)
        b.fileSizeLabel->setText(model->fileSizeDes);
      break;
    default:
      break;
  }
  // The layout pass this asks for ends in requestPicture(), which is where a picture left pending
  // by fillPicture() gets decoded.
  setNeedsLayout();
}

// The card kind decides the buttons and the detail line, while the texts are offered to all the
// labels at the end and land in those this bubble has.
void QuilMessageCell::fillText(const QuilMessageModel& model) {
  QuilBubbleView& b = *bubbleView_;
  const ns::Value ext = model.ext();
  const std::string kind = CustomMessageExt::effectiveKind(ext);
  const std::string title = textOf(ext[CustomMessageExt::kTitleKey]);
  const bool hasUrl = isLegalText(ext[CustomMessageExt::kUrlKey]);
  // A title left empty means no button: setButtonConstraint() hides a button without one.
  std::string praiseTitle, commonTitle;
  if (kind == CustomMessageExt::kMessageNotify || kind == CustomMessageExt::kMessageCommon ||
      kind == CustomMessageExt::kUiNotify) {
    // Without a link there is nothing to open. For notice and common cards messageHeight() leaves
    // out kDetailHeight on the same condition, so the two tests must stay alike.
    if (!hasUrl && b.customDetailLabel)
      b.customDetailLabel->setHidden(true);
  } else if (kind == CustomMessageExt::kMessageRecommendRadio) {
    if (!hasUrl && b.customDetailLabel)
      b.customDetailLabel->setHidden(true);
    praiseTitle = kPraiseTitle;
  } else if (kind == CustomMessageExt::kMessageHomework) {
    // Only the exact "new" status asks for flowers; any other status, and a missing or non-string
    // one, gets the report title.
    const auto& status = ext[CustomMessageExt::kHomeworkStatusKey];
    commonTitle = status.isString() && status.stringValue() == CustomMessageExt::kStatusNew
                      ? kSendFlowerTitle
                      : kHomeworkReportTitle;
  }
  if (praiseButton_) {
    // Set before the praised state is considered, because setPraiseButtonDisenable() replaces this
    // title with its own.
    praiseButton_->setTitle(praiseTitle, ui::kControlStateNormal);
    // Both buttons sit in the same place under the bubble: a card whose
    // homework button shows (a praised homework card) keeps that one and
    // shows no praise done state over it.
    const bool homeworkButton = commonButton_ && isLegalText(ns::Value(commonTitle));
    if (CustomMessageExt::isPraised(ext) && !homeworkButton)
      setPraiseButtonDisenable();
    setPraiseButtonConstraint();
  }
  // Placed after the praise button, so that when both rows of constraints are in question the
  // homework button, if titled, is the one that ends up holding the bubble's bottom pin.
  if (commonButton_) {
    commonButton_->setTitle(commonTitle, ui::kControlStateNormal);
    setCommonButtonConstraint();
  }
  // The sizes 14 for hints and 15 for the rest are repeated in messageHeight(). Changing one side
  // alone would clip the text or leave empty space in the row.
  setEmojiText(b.tipTextLabel, model.text, 14);
  setEmojiText(b.customNameLabel, title, 15);
  setEmojiText(b.notificationContentLabel, model.text, 15);
  setEmojiText(b.textLabel, model.text, 15);
}

void QuilMessageCell::fillImage(const QuilMessageModel& model) {
  QuilBubbleView& b = *bubbleView_;
  const ns::Value ext = model.ext();
  const std::string kind = CustomMessageExt::effectiveKind(ext);
  const std::string title = textOf(ext[CustomMessageExt::kTitleKey]);
  const bool hasUrl = isLegalText(ext[CustomMessageExt::kUrlKey]);
  const std::string content = textOf(ext[CustomMessageExt::kContentKey]);
  if (kind == CustomMessageExt::kMessageShare || kind == CustomMessageExt::kUiShare) {
    const bool show = ext[CustomMessageExt::kImageShowKey].boolValue();
    if (!hasUrl && b.customDetailLabel)
      b.customDetailLabel->setHidden(true);
    if (praiseButton_) {
      praiseButton_->setTitle(std::string(kSharePraiseTitle), ui::kControlStateNormal);
      if (CustomMessageExt::isPraised(ext))
        setPraiseButtonDisenable();
      setPraiseButtonConstraint();
    }
    // A share card can be sent without a picture. Its image view is then hidden, and no download
    // or decode is started.
    if (show)
      fillPicture(b.shareImageView, model.thumbnailImage, model.image, model);
    else if (b.shareImageView)
      b.shareImageView->setHidden(true);
  } else {
    fillPicture(b.imageView, model.thumbnailImage, model.image, model);
  }
  setEmojiText(b.customNameLabel, title, 15);
  setEmojiText(b.shareContentLabel, content, 15);
}

// Picks a source in a fixed order: the first image, the second image, then the downloader. A view
// this bubble lacks ends the call.
void QuilMessageCell::fillPicture(const std::shared_ptr<ui::ImageView>& view,
                                  const std::shared_ptr<ui::Image>& first,
                                  const std::shared_ptr<ui::Image>& second,
                                  const QuilMessageModel& model) {
  if (!view)
    return;
  auto& downloader = svc::ImageDownloader::shared();
  const auto& shown = first ? first : second;
  if (!shown) {
    // A local file that gave no picture is unreadable or one the decoders
    // refused: the failure mark, never a second decode through the downloader.
    if (!model.fileURLPath.empty() && model.fileURLPath.front() == '/') {
      downloader.cancelImageLoad(*view);
      view->setImage(namedImage(model.failImageName));
      return;
    }
    downloader.setImageWithURL(view, model.fileURLPath, namedImage(model.failImageName));
    return;
  }
  // A reused cell's download for its earlier row must not land here later.
  downloader.cancelImageLoad(*view);
  showPicture(view, shown, model.failImageName);
}

// Needs a non-null picture. One that is already decoded goes straight into the view; an encoded
// one is only noted in picture_, and the next layout pass decodes it.
void QuilMessageCell::showPicture(const std::shared_ptr<ui::ImageView>& view,
                                  const std::shared_ptr<ui::Image>& picture,
                                  const std::string& failImageName) {
  if (!picture->isEncoded()) {
    view->setImage(picture);
    return;
  }
  // An encoded picture is never handed to the view, which would decode it on
  // the main thread: the placeholder shows until requestPicture()'s decode at
  // the view's size answers.
  ++pictureGeneration_;
  // Carried over into the new record: without it a picture found by pictureUnavailable() could
  // fail and send the row looking again without end.
  const bool fellBack = picture_.fellBack;
  view->setImage(namedImage(failImageName));
  // The empty requested size makes requestPicture() treat any box as new, and inFlight starts out
  // false because the raised generation already disowns a decode still running.
  picture_ = PendingPicture{view, picture, failImageName, {}, fellBack};
  setNeedsLayout();
}

namespace {

// Where a picture message's picture is now: its local files (the thumbnail
// first) and its remote addresses. A sent picture's file moves from the chat
// buffer into the conversation's folder while the row shows it.
struct PicturePlaces {
  std::vector<std::string> local;
  std::vector<std::string> remote;
};

// The thumbnail first; a video's own file is no picture, so only a
// picture's file comes after it.
template <class Body>
PicturePlaces placesOf(const Body& b, bool fileIsPicture) {
  PicturePlaces p;
  // rfind with position 0 tests for a prefix. Remote paths that are empty or use another scheme
  // are left out, so what reaches the downloader from here is a web address.
  const auto web = [](const std::string& r) {
    return r.rfind("http://", 0) == 0 || r.rfind("https://", 0) == 0;
  };
  if (!b.thumbnailLocalPath().empty())
    p.local.push_back(b.thumbnailLocalPath());
  if (fileIsPicture && !b.localPath().empty())
    p.local.push_back(b.localPath());
  if (web(b.thumbnailRemotePath()))
    p.remote.push_back(b.thumbnailRemotePath());
  if (fileIsPicture && web(b.remotePath()))
    p.remote.push_back(b.remotePath());
  return p;
}

// A model without a message or body, or with a body that is neither image nor video, gives two
// empty lists, and the caller ends at the failure mark.
PicturePlaces placesOf(const QuilMessageModel& model) {
  if (!model.message || !model.message->body())
    return {};
  const auto& body = model.message->body();
  if (body->type() == QXMessageBodyTypeImage)
    return placesOf(static_cast<const QXImageMessageBody&>(*body), true);
  if (body->type() == QXMessageBodyTypeVideo)
    return placesOf(static_cast<const QXVideoMessageBody&>(*body), false);
  return {};
}

// This one code means the file could not be read, which a move explains. Other errors concern the
// picture's contents, and finding the file elsewhere would not cure them.
bool isGoneFile(const ns::Error& error) {
  return error.code == ui::Image::kErrorUnreadableFile;
}

}  // namespace

// Ends a failed decode in one of three ways: another local file goes back through showPicture(), a
// remote picture goes to the downloader, or the failure image stays. The search for a replacement
// happens at most once per row model, guarded by fellBack.
void QuilMessageCell::pictureUnavailable(const std::shared_ptr<ui::ImageView>& view,
                                         const ns::Error& error) {
  const std::string failImageName = picture_.failImageName;
  const bool fellBack = picture_.fellBack;
  picture_.image = nullptr;  // nothing more to decode at another size
  // A picture the decoders refused keeps the failure mark. So does a row
  // that already looked for its picture elsewhere once.
  if (!isGoneFile(error) || fellBack || !model_) {
    view->setImage(namedImage(failImageName));
    return;
  }
  // The row's file is gone (the send moved it): the message's picture where
  // it is now, else its remote picture; the failure mark only while that loads.
  picture_.fellBack = true;
  const PicturePlaces places = placesOf(*model_);
  // A file that cannot be opened gives null and the next one is tried. The first that opens is
  // taken; should its decode fail as well, fellBack is already set and the failure mark is final.
  for (const auto& path : places.local) {
    if (auto moved = ui::Image::withContentsOfFile(path)) {
      showPicture(view, moved, failImageName);
      return;
    }
  }
  if (places.remote.empty()) {
    view->setImage(namedImage(failImageName));
    return;
  }
  // From here the downloader fills the view. picture_.image is null, so later layout passes leave
  // requestPicture() at its first test and do not interfere.
  svc::ImageDownloader::shared().setImageWithURL(view, places.remote.front(),
                                                 namedImage(failImageName));
}

// Runs after each layout pass and again after each decode, so it has to be cheap when nothing
// changed. It goes on only if a picture is pending, no decode is running, the box differs from the
// last one requested, and the pixels shown are too few for it.
void QuilMessageCell::requestPicture() {
  auto view = picture_.view.lock();
  if (!picture_.image || !view)
    return;
  // The callback captures this pointer, which keeps the picture alive during the decode even if
  // setModel() clears picture_ meanwhile.
  const auto picture = picture_.image;
  const ui::Image& image = *picture;
  ui::Size box = view->bounds().size;
  // A view not laid out yet has no size, and decoding for an empty box would give nothing useful.
  if (box.width <= 0 || box.height <= 0)
    box = {kPictureFallbackSide, kPictureFallbackSide};
  // A filled view crops the picture: it needs the picture covering its box.
  if (view->contentMode() == ui::ContentMode::ScaleAspectFill && image.pixelWidth() > 0 &&
      image.pixelHeight() > 0) {
    // The larger ratio makes both sides reach the box. A 400 x 200 picture in a 100 x 100 view
    // gives max(0.25, 0.5) = 0.5 and a box of 200 x 100, where the smaller ratio would leave half
    // the view's height uncovered.
    const double cover =
        std::max(box.width / image.pixelWidth(), box.height / image.pixelHeight());
    box = {image.pixelWidth() * cover, image.pixelHeight() * cover};
  }
  // One decode at a time per row: a size asked for meanwhile is asked for
  // when it answers.
  if (picture_.inFlight)
    return;
  // This ends the cycle: the callback's own call finds the same box and stops. It also keeps a
  // failed decode from being repeated at the same size on each layout.
  if (box.width == picture_.requested.width && box.height == picture_.requested.height)
    return;
  picture_.requested = box;
  // Pixels shown already that cover the new size (or are the whole
  // picture) are kept: no decode.
  const double scale = ui::Screen::main().scale();
  const auto needed = [&](double points, int whole) {
    // Points become pixels, but never more than the picture has. At scale 2, 100 points need 200
    // pixels of a large picture, and 150 of one that is just 150 wide.
    return std::min<long>(whole, std::lround(points * scale));
  };
  if (picture_.shownWidth > 0 && picture_.shownWidth >= needed(box.width, image.pixelWidth()) &&
      picture_.shownHeight >= needed(box.height, image.pixelHeight()))
    return;
  picture_.inFlight = true;
  std::weak_ptr<QuilMessageCell> weak =
      std::static_pointer_cast<QuilMessageCell>(shared_from_this());
  // The number this decode must still match when it answers. Raising it here, in showPicture() or
  // in setModel() makes older answers void.
  const uint64_t generation = ++pictureGeneration_;
  image.decodeForDisplay(
      box, scale,
      [weak, generation, picture](std::shared_ptr<ui::Image> decoded, const ns::Error& error) {
        auto self = weak.lock();
        if (!self || self->pictureGeneration_ != generation)
          return;
        // Cleared only after the generation test: a late answer for an earlier picture must not
        // reset the flag of the decode now running.
        self->picture_.inFlight = false;
        auto view = self->picture_.view.lock();
        if (!view)
          return;
        if (!decoded) {
          self->pictureUnavailable(view, error);
          return;
        }
        // The pixels really delivered, which the next requestPicture() compares with its need
        // before it decodes again.
        self->picture_.shownWidth = decoded->pixelWidth();
        self->picture_.shownHeight = decoded->pixelHeight();
        // The view takes the picture's own size (its bubble follows the
        // picture's shape); the row keeps the picture, so a new size of the
        // view asks for the pixels of that size.
        view->setImage(ui::ImageView::shownAtPictureSize(decoded, *picture));
        // The view may have changed size while the decode ran, and those requests were turned away
        // by inFlight. If the size is the same, this call returns at once.
        self->requestPicture();
      });
}

// --- identifiers and heights ---

std::string QuilMessageCell::cellIdentifierWithModel(const QuilMessageModel& model) {
  // The identifier joins side and body type, since a cell's views are built for both: a received
  // voice message gives "QuilMessageCellRecvVoice". Types without a case below give an empty
  // string.
  const char* kind = nullptr;
  switch (model.bodyType) {
    case QXMessageBodyTypeText:
      kind = "Text";
      break;
    case QXMessageBodyTypeImage:
      kind = "Image";
      break;
    case QXMessageBodyTypeVideo:
      kind = "Video";
      break;
    case QXMessageBodyTypeLocation:
      kind = "Location";
      break;
    case QXMessageBodyTypeVoice:
      kind = "Voice";
      break;
    case QXMessageBodyTypeFile:
      kind = "File";
      break;
    default:
      return "";
  }
  return std::string("QuilMessageCell") + (model.isSender ? "Send" : "Recv") + kind;
}

double QuilMessageCell::cellHeightWithModel(QuilMessageModel& model) {
  return cellHeightWithModel(model, kCls);
}

// `cls` lets a subclass have its rows measured with its own look values. The model is not const
// because the height is stored in it.
double QuilMessageCell::cellHeightWithModel(QuilMessageModel& model, const char* cls) {
  return rowHeight(model, cls).message;
}

// The extension's values a row height reads.
struct QuilMessageCell::HeightExt {
  std::string kind;  // the card kind, as CustomMessageExt::uiKind reads it
  ns::Value url;
  ns::Value homeworkStatus;
};

// Answers the height from the model's cache when it can. A cached height is returned whatever
// `cls` is, so code that changes the text or the look has to put cellHeight back to 0 first.
QuilMessageCell::RowHeight QuilMessageCell::rowHeight(QuilMessageModel& model, const char* cls) {
  declareAppearance();
  const HeightStyle& style = heightStyle(cls);
  RowHeight row;
  row.messageNameHeight = style.messageNameHeight;
  // Only the keys a height reads are taken from the extension, together; a
  // sent row whose height is cached needs none.
  HeightExt ext;
  // A received row reads the extension even when its height is cached, because row.hint depends on
  // it. For a sent row with a cached height row.hint keeps its default, so it says nothing about
  // such a row.
  if (model.cellHeight <= 0 || !model.isSender) {
    static const std::string keys[] = {CustomMessageExt::kUiTypeKey, CustomMessageExt::kUrlKey,
                                       CustomMessageExt::kHomeworkStatusKey};
    // Filled in the order of `keys`: the card kind, the link, the homework status. The indices
    // below depend on that order.
    ns::Value values[3];
    model.extValues(keys, values);
    if (!values[0].isNilOrNull())
      ext.kind = values[0].stringValue();
    ext.url = std::move(values[1]);
    ext.homeworkStatus = std::move(values[2]);
    row.hint = std::string_view(ext.kind) == CustomMessageExt::kUiHintMessage;
  }
  row.message = model.cellHeight > 0 ? model.cellHeight : messageHeight(model, style, ext);
  return row;
}

// Measures the row by the same rules the cell is filled with and stores the result in the model.
// The fixed numbers stand for the parts of each bubble around its text, so a change of layout in a
// card needs its number changed here.
double QuilMessageCell::messageHeight(QuilMessageModel& model,
                                      const HeightStyle& style,
                                      const HeightExt& ext) {
  // Compared as a view, the card kinds' lengths known where they are compared.
  const std::string_view kind = ext.kind;
  // On a system that reads as 7.0 the text is measured for a maximum of 200, whatever the look
  // value says.
  const double maxWidth = isSystemSeven() ? 200 : style.bubbleMaxWidth;
  const double sideMargins =
      style.left.left + style.left.right + style.right.left + style.right.right;
  // Half of the four side margins is the average for one bubble. With the defaults that is (15 +
  // 10 + 10 + 15) / 2 = 25, so text is measured at 250 - 25 = 225 points, or at 175 on system 7.0.
  const double w = maxWidth - sideMargins / 2;
  const double h0 = style.bubble.top + style.bubble.bottom;
  double height = h0;

  switch (model.bodyType) {
    case QXMessageBodyTypeText: {
      const bool hint = kind == CustomMessageExt::kUiHintMessage;
      const ui::Font font = ui::Font::systemFontOfSize(hint ? 14 : 15);
      // A hint is not held to the bubble's maximum width: it gets the screen less all four side
      // margins, 375 - 50 = 325 on a screen 375 points wide.
      const double width = hint ? ui::Screen::main().bounds().width() - sideMargins : w;
      // The notice card's height does not depend on its text.
      const bool measures = kind != CustomMessageExt::kUiNotify;
      std::string shown;
      const double t =
          measures ? ui::TextMeasurer::boundingSize(shownText(model.text, shown), font, width).height
                   : 0;
      const bool hasUrl = isLegalText(ext.url);
      const double url = hasUrl ? QuilBubbleView::kDetailHeight : 0;
      if (kind == CustomMessageExt::kUiNotify) {
        // With the default margins 16 + 64 = 80, plus the detail line if the card has a link.
        height = h0 + 64 + url;
      } else if (kind == CustomMessageExt::kUiRecommendRadio) {
        // The 38 points are for received cards, the ones that get a praise button. A text 18
        // points high gives 16 + 18 + 45.7 + 38 = 117.7 when received and 79.7 when sent.
        height = h0 + t + 45.7 + (model.isSender ? 0 : 38);
      } else if (kind == CustomMessageExt::kUiCommonTemplate) {
        height = h0 + t + 29 + url;
      } else if (kind == CustomMessageExt::kUiCheckHomework) {
        const auto& status = ext.homeworkStatus;
        // The two checked states have no detail line. Any other status, including a missing one,
        // adds kDetailHeight.
        const bool checked = status.isString() &&
                             (status.stringValue() == CustomMessageExt::kStatusCheckUnfinish ||
                              status.stringValue() == CustomMessageExt::kStatusCheckFinish);
        height = h0 + t + 59 + (checked ? 0 : QuilBubbleView::kDetailHeight);
      } else if (hint) {
        height = h0 + t - 10;
      } else {
        height = h0 + t;
      }
      break;
    }
    case QXMessageBodyTypeImage:
    case QXMessageBodyTypeVideo: {
      if (model.bodyType == QXMessageBodyTypeImage &&
          kind == CustomMessageExt::kUiShare) {
        // The 35 points between 99 and 64 equal the praise button's height of 30 and its gap of 5,
        // which a sent card does not have.
        height = h0 + (model.isSender ? 64 : 99) +
                 (isLegalText(ext.url) ? QuilBubbleView::kDetailHeight : 0);
      } else {
        const ui::Size s = model.thumbnailImageSize;
        // A picture wider than high is scaled to a width of 80: 200 x 100 becomes 40 high and the
        // row 16 + 40 = 56. Upright, square and unknown sizes take 120, so a model whose size is
        // still zero does not collapse its row or divide by zero.
        height = (s.width > s.height && s.width != 0 && s.height != 0)
                     ? h0 + s.height * 80 / s.width
                     : h0 + 120;
      }
      break;
    }
    case QXMessageBodyTypeLocation:
      height = h0 + 95;
      break;
    case QXMessageBodyTypeVoice:
      height = h0 + 17;
      break;
    case QXMessageBodyTypeFile: {
      // Name and size line have minimum heights of 20 and 15, so a file row is at least 16 + 20 +
      // 15 = 51 points with the default margins. A long name wraps at `w` and raises it.
      const double name = ov::str::qdSizeWithFont(model.fileName, style.fileNameFont, {w, 1e9}).height;
      const double size =
          ov::str::qdSizeWithFont(model.fileSizeDes, style.fileSizeFont, {w, 1e9}).height;
      height = h0 + std::max(name, 20.0) + std::max(size, 15.0);
      break;
    }
    default:
      break;
  }
  // From now on rowHeight() answers this value without measuring, as long as it is above 0.
  model.cellHeight = height;
  return height;
}

// --- look value setters ---

void QuilMessageCell::setStatusSize(double v) {
  // The value is kept even when no view exists yet, and setupConstraints() then uses it. With the
  // views in place the recorded constraint is exchanged. The other size setters work the same way.
  statusSize_ = v;
  if (statusButton_)
    replaceRecord(statusWidthConstraint_, LayoutConstraint::equalConstant(
                                              statusButton_.get(), LayoutAttribute::Width, v));
}

void QuilMessageCell::setActivitySize(double v) {
  activitySize_ = v;
  if (activity_)
    replaceRecord(activityWidthConstraint_,
                  LayoutConstraint::equalConstant(activity_.get(), LayoutAttribute::Width, v));
}

void QuilMessageCell::setBubbleMaxWidth(double v) {
  // setButtonConstraint() also reads this as the cap for title widths, so a button already placed
  // keeps its old width until its constraints are next rebuilt.
  bubbleMaxWidth_ = v;
  if (bubbleView_)
    replaceRecord(bubbleMaxWidthConstraint_,
                  LayoutConstraint::constraintWithItem(
                      bubbleView_.get(), LayoutAttribute::Width, LayoutRelation::LessThanOrEqual,
                      nullptr, LayoutAttribute::NotAnAttribute, 1, v));
}

void QuilMessageCell::setBubbleMargin(const ui::EdgeInsets& v) {
  bubbleMargin_ = v;
  // The margin of the row's side replaces the value passed in, so calling this setter mainly
  // pushes that margin to the bubble. It has to run after the left and right margins are set, or
  // the bubble gets the old ones.
  bubbleMargin_ = isSender_ ? rightBubbleMargin_ : leftBubbleMargin_;
  const ui::EdgeInsets margin = bubbleMargin_;
  if (model_ && isCustom(*model_)) {
    updateCustomBubbleViewMargin(margin, model_);
    return;
  }
  if (!bubbleView_)
    return;
  QuilBubbleView& b = *bubbleView_;
  const std::string& kind = uiKind_;
  // Each body type has its own update method in the bubble, chosen by the type and kind fixed when
  // the cell was built, not by the current model.
  switch (messageType_) {
    case QXMessageBodyTypeText:
      if (kind == CustomMessageExt::kUiNotify || kind == CustomMessageExt::kUiRecommendRadio)
        b.updateNotiMargin(margin);
      else if (kind == CustomMessageExt::kUiCheckHomework)
        b.updateHomeworkMargin(margin);
      else if (kind == CustomMessageExt::kUiCommonTemplate)
        b.updateCommonMargin(margin);
      else if (kind == CustomMessageExt::kUiHintMessage)
        b.updateTipMargin(margin);
      else
        b.updateTextMargin(margin);
      break;
    case QXMessageBodyTypeImage:
      if (kind == CustomMessageExt::kUiShare)
        b.updateShareMargin(margin);
      else
        b.updateImageMargin(margin);
      break;
    case QXMessageBodyTypeVideo:
      b.updateVideoMargin(margin);
      break;
    case QXMessageBodyTypeLocation:
      b.updateLocationMargin(margin);
      break;
    case QXMessageBodyTypeVoice:
      b.updateVoiceMargin(margin);
      break;
    case QXMessageBodyTypeFile:
      b.updateFileMargin(margin);
      break;
    default:
      break;
  }
}

// Keeps the value for a bubble still to be built and gives it to the label at once if the bubble
// already has one. The label setters that follow do the same.
void QuilMessageCell::setMessageLocationFont(const ui::Font& v) {
  messageLocationFont_ = v;
  if (bubbleView_ && bubbleView_->locationLabel)
    bubbleView_->locationLabel->setFont(v);
}

void QuilMessageCell::setMessageLocationColor(const ui::Color& v) {
  messageLocationColor_ = v;
  if (bubbleView_ && bubbleView_->locationLabel)
    bubbleView_->locationLabel->setTextColor(v);
}

void QuilMessageCell::setMessageVoiceDurationFont(const ui::Font& v) {
  voiceDurationFont_ = v;
  if (bubbleView_ && bubbleView_->voiceDurationLabel)
    bubbleView_->voiceDurationLabel->setFont(v);
}

void QuilMessageCell::setMessageFileNameFont(const ui::Font& v) {
  fileNameFont_ = v;
  if (bubbleView_ && bubbleView_->fileNameLabel)
    bubbleView_->fileNameLabel->setFont(v);
}

void QuilMessageCell::setMessageFileNameColor(const ui::Color& v) {
  fileNameColor_ = v;
  if (bubbleView_ && bubbleView_->fileNameLabel)
    bubbleView_->fileNameLabel->setTextColor(v);
}

void QuilMessageCell::setMessageFileSizeFont(const ui::Font& v) {
  fileSizeFont_ = v;
  if (bubbleView_ && bubbleView_->fileSizeLabel)
    bubbleView_->fileSizeLabel->setFont(v);
}

void QuilMessageCell::setMessageFileSizeColor(const ui::Color& v) {
  fileSizeColor_ = v;
  if (bubbleView_ && bubbleView_->fileSizeLabel)
    bubbleView_->fileSizeLabel->setTextColor(v);
}

void QuilMessageCell::setTipMessageTextColor(const ui::Color& v) {
  // No default is recorded for this colour, so a hint keeps the one from setupSubviewsWithType()
  // until the appearance provides another.
  tipMessageTextColor_ = v;
  if (bubbleView_ && bubbleView_->tipTextLabel)
    bubbleView_->tipTextLabel->setTextColor(v);
}

// --- joining a table, layout ---

void QuilMessageCell::willMoveToSuperview(ui::View* newSuperview) {
  ui::TableViewCell::willMoveToSuperview(newSuperview);
  // The look values are applied once, when the cell first gets a superview. Removal, which passes
  // null, and later moves are ignored, so values the cell was given afterwards are not
  // overwritten.
  if (!newSuperview || appearanceApplied_)
    return;
  appearanceApplied_ = true;
  ui::AppearanceStore::apply(appearanceClassName(), *this);
}

void QuilMessageCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  // The solver has to run first: requestPicture() reads the image view's bounds to decide how many
  // pixels to decode.
  ui::LayoutSolver::layout(*contentView());
  requestPicture();
}

// --- taps ---

void QuilMessageCell::bubbleViewTapAction(ui::Point pointInTextLabel) {
  // A delegate may reload the table and drop this cell during the calls below; this reference
  // keeps it alive until the method ends. The avatar and status actions do the same.
  auto keep = shared_from_this();
  const int64_t index = characterIndexAtPoint(pointInTextLabel);
  auto d = delegate.lock();
  if (!d)
    return;
  // A copy, so both calls to the delegate name the row that was tapped even if the first one gives
  // this cell another model.
  const auto model = model_;
  if (model && isCustom(*model)) {
    d->messageCellSelected(model);
    return;
  }
  switch (messageType_) {
    case QXMessageBodyTypeText:
      // In a text with links a tap can only open a link. One that hits none of them ends here,
      // without telling the delegate that the cell was selected.
      if (!urlMatches_.empty()) {
        for (const auto& match : urlMatches_) {
          if (isIndexInRange(index, match.range)) {
            d->messageUrlSelected(match.url);
            break;
          }
        }
        return;
      }
      [[fallthrough]];
    case QXMessageBodyTypeImage:
      d->messageCellSelected(model);
      // Text and image rows report a tap twice, through the general and then the custom callback;
      // the types below use the general one alone.
      d->customMessageCellSelected(model);
      break;
    case QXMessageBodyTypeVideo:
    case QXMessageBodyTypeLocation:
    case QXMessageBodyTypeVoice:
    case QXMessageBodyTypeFile:
      d->messageCellSelected(model);
      break;
    default:
      break;
  }
}

void QuilMessageCell::avatarViewTapAction() {
  auto keep = shared_from_this();
  if (auto d = delegate.lock())
    d->avatarViewSelcted(model_);
}

void QuilMessageCell::statusAction() {
  auto keep = shared_from_this();
  if (auto d = delegate.lock())
    d->statusButtonSelcted(model_, *this);
}

bool QuilMessageCell::isIndexInRange(int64_t index, ui::Range range) {
  return range.location < index && index < range.location + range.length;
}

// Finds the character under a point by laying the label's text out again and testing its lines
// from the top. kNoIndex answers a missing label, a point outside it, and a point beside or
// between the lines.
int64_t QuilMessageCell::characterIndexAtPoint(ui::Point point) const {
  const auto& label = bubbleView_ ? bubbleView_->textLabel : nullptr;
  if (!label)
    return kNoIndex;
  ui::AttributedString text =
      label->attributedText() ? *label->attributedText() : ui::AttributedString(label->text());
  // The shown text and the model's can differ in length, since a face code shows as a single
  // character. The smaller length keeps the attribute ranges inside the shown text; without a
  // model it is 0 and the next two steps do nothing.
  const int64_t length =
      std::min<int64_t>(text.length(), model_ ? ui::TextMeasurer::utf16Length(model_->text) : 0);
  // Every character gets a font (the label's over the whole text when any
  // lacks one) and a paragraph style with the label's line-break mode;
  // truncating tails wrap words instead, so every line is there.
  bool fontMissing = false;
  for (int64_t i = 0; i < length && !fontMissing; ++i)
    fontMissing = !text.attributesAt(i).font;
  if (fontMissing) {
    ui::TextAttributes f;
    f.font = label->font();
    text.addAttributes(f, 0, length);
  }
  // Walks runs of characters that agree on having a paragraph style, so one call covers a whole
  // run. The inner loop passes at least the character at i, which guarantees progress.
  for (int64_t i = 0; i < length;) {
    int64_t j = i;
    const bool hasStyle = text.attributesAt(i).hasParagraphStyle();
    while (j < length && text.attributesAt(j).hasParagraphStyle() == hasStyle)
      ++j;
    if (!hasStyle) {
      ui::TextAttributes p;
      p.lineBreakMode = label->lineBreakMode();
      text.addAttributes(p, i, j - i);
    }
    i = j;
  }
  for (int64_t i = 0; i < text.length(); ++i) {
    auto mode = text.attributesAt(i).lineBreakMode;
    if (mode && *mode == ui::LineBreakMode::TruncatingTail) {
      ui::TextAttributes p;
      p.lineBreakMode = ui::LineBreakMode::WordWrapping;
      text.addAttributes(p, i, 1);
    }
  }

  const ui::Rect bounds = label->bounds();
  if (point.x < 0 || point.y < 0 || point.x > bounds.width() || point.y > bounds.height())
    return kNoIndex;

  ui::TextLineLayout layout(text, bounds.size, label->font());
  // Lines the label does not show cannot be tapped; a numberOfLines of 0 means no limit.
  size_t count = layout.lines().size();
  if (label->numberOfLines() > 0)
    count = std::min<size_t>(count, static_cast<size_t>(label->numberOfLines()));
  // Line origins count upwards from the bottom while the tap counts downwards from the top. In a
  // label 40 high a tap at 10 becomes 30.
  const double y = bounds.height() - point.y;
  for (size_t i = 0; i < count; ++i) {
    const ui::TextLine& line = layout.lines()[i];
    // Lines come from top to bottom. A point above this line was not accepted by the lines before
    // it and cannot belong to the lower ones after it, so the search can stop.
    if (y > std::ceil(line.origin.y + line.ascent))
      return kNoIndex;
    // The point must lie within the line's own width, so a tap to the right of a short last line
    // hits nothing. The floor here and the ceil above widen the line to whole points, and the
    // position passed on is relative to the line's origin.
    if (line.origin.x <= point.x && point.x <= line.origin.x + line.width &&
        y >= std::floor(line.origin.y - line.descent))
      return layout.stringIndexForPosition(i, {point.x - line.origin.x, y - line.origin.y});
  }
  return kNoIndex;
}
