/*
 * Arranges a chat row of avatar, name and bubble on top of QuilMessageCell, in one of three
 * layouts: sent, received or hint. initWithModel builds the name label and picks the layout,
 * setModel fills in a message and its delivery state, and layoutSubviews chooses bubble images and
 * text by body type before it runs the layout solver. Look values come from ui::AppearanceStore
 * through the instance setters, which store a field and update the view or constraint if it
 * already exists. Sizes that may change later live in constraint slots swapped by
 * replaceContentRecord. cellHeightWithModel works from the stored look values and must be kept in
 * step with the constraints.
 */
#include "chat/QuilBaseMessageCell.h"

#include "chat/CustomMessageExt.h"
#include "chat/QuilBubbleView.h"
#include "chat/kit/QuilEmotionEscape.h"
#include "chat/kit/QuilMessageModel.h"
#include "im/client/QXEnumerations.h"
#include "kit/Additions/DeviceAdditions.h"
#include "platform/foundation/Value.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/AppearanceStore.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/LayoutSolver.h"
#include "platform/uikit/Screen.h"

using ui::LayoutAttribute;
using ui::LayoutConstraint;
using ui::LayoutRelation;

namespace {

constexpr const char* kCls = QuilBaseMessageCell::kAppearanceClass;

// The static local makes the declaration happen once, whichever entry point is used first: the
// proxy, a constructor or a height request.
void declareAppearance() {
  static const bool declared = [] {
    // The message cell's values first: reading them declares that class.
    (void)QuilMessageCell::appearance();
    ui::AppearanceStore::declareClass(kCls, QuilMessageCell::kAppearanceClass, [] {
      QuilBaseMessageCell::Appearance a(kCls);
      a.setAvatarSize(30);
      a.setAvatarCornerRadius(0);
      a.setMessageNameColor(ui::Color::grayColor());
      a.setMessageNameFont(ui::Font::systemFontOfSize(12));
      a.setMessageNameHeight(15);
      // Below version 8 no value is stored. The proxy getter still answers false there through its
      // fallback, but the store then has no default of its own for this property.
      if (ov::device::systemVersion() >= 8.0f)
        a.setMessageNameIsHidden(false);
    });
    return true;
  }();
  (void)declared;
}

bool isHint(const std::string& uiKind) {
  return uiKind == CustomMessageExt::kUiHintMessage;
}

}  // namespace

// --- appearance proxy ---

void QuilBaseMessageCell::Appearance::setAvatarSize(double v) {
  // The proxy accessors declare the class first, so that its defaults are known before a value is
  // written or read. The property name must be spelled the same in setter and getter, or the
  // getter finds nothing and returns its fallback. The member pointer names the instance setter
  // that takes the value on a cell.
  declareAppearance();
  ui::AppearanceStore::setProperty(cls_, "avatarSize", v, &QuilBaseMessageCell::setAvatarSize);
}
double QuilBaseMessageCell::Appearance::avatarSize() const {
  declareAppearance();
  return ui::AppearanceStore::get<double>(cls_, "avatarSize").value_or(0);
}
void QuilBaseMessageCell::Appearance::setAvatarCornerRadius(double v) {
  declareAppearance();
  ui::AppearanceStore::setProperty(cls_, "avatarCornerRadius", v,
                                   &QuilBaseMessageCell::setAvatarCornerRadius);
}
double QuilBaseMessageCell::Appearance::avatarCornerRadius() const {
  declareAppearance();
  return ui::AppearanceStore::get<double>(cls_, "avatarCornerRadius").value_or(0);
}
void QuilBaseMessageCell::Appearance::setMessageNameFont(const ui::Font& v) {
  declareAppearance();
  ui::AppearanceStore::setProperty(cls_, "messageNameFont", v,
                                   &QuilBaseMessageCell::setMessageNameFont);
}
std::optional<ui::Font> QuilBaseMessageCell::Appearance::messageNameFont() const {
  declareAppearance();
  // Font and colour stay optional, whereas the sizes fall back to 0: an empty result tells the
  // caller that nothing was set.
  return ui::AppearanceStore::get<ui::Font>(cls_, "messageNameFont");
}
void QuilBaseMessageCell::Appearance::setMessageNameColor(const ui::Color& v) {
  declareAppearance();
  ui::AppearanceStore::setProperty(cls_, "messageNameColor", v,
                                   &QuilBaseMessageCell::setMessageNameColor);
}
std::optional<ui::Color> QuilBaseMessageCell::Appearance::messageNameColor() const {
  declareAppearance();
  return ui::AppearanceStore::get<ui::Color>(cls_, "messageNameColor");
}
void QuilBaseMessageCell::Appearance::setMessageNameHeight(double v) {
  declareAppearance();
  ui::AppearanceStore::setProperty(cls_, "messageNameHeight", v,
                                   &QuilBaseMessageCell::setMessageNameHeight);
}
double QuilBaseMessageCell::Appearance::messageNameHeight() const {
  declareAppearance();
  return ui::AppearanceStore::get<double>(cls_, "messageNameHeight").value_or(0);
}
void QuilBaseMessageCell::Appearance::setMessageNameIsHidden(bool v) {
  declareAppearance();
  ui::AppearanceStore::setProperty(cls_, "messageNameIsHidden", v,
                                   &QuilBaseMessageCell::setMessageNameIsHidden);
}
bool QuilBaseMessageCell::Appearance::messageNameIsHidden() const {
  declareAppearance();
  return ui::AppearanceStore::get<bool>(cls_, "messageNameIsHidden").value_or(false);
}

QuilBaseMessageCell::Appearance QuilBaseMessageCell::appearance() {
  declareAppearance();
  return Appearance(kCls);
}

// --- building ---

QuilBaseMessageCell::QuilBaseMessageCell(Style style, const std::string& reuseIdentifier)
    : QuilMessageCell(style, reuseIdentifier) {
  declareAppearance();
}

QuilBaseMessageCell::~QuilBaseMessageCell() = default;

std::shared_ptr<QuilBaseMessageCell> QuilBaseMessageCell::initWithStyle(
    Style style,
    const std::string& reuseIdentifier,
    const std::shared_ptr<QuilMessageModel>& model) {
  return create<QuilBaseMessageCell>(style, reuseIdentifier, model);
}

void QuilBaseMessageCell::initWithModel(const std::shared_ptr<QuilMessageModel>& model) {
  // The base has to build first, since the constraints set up below refer to its avatar, bubble
  // and status views.
  QuilMessageCell::initWithModel(model);
  setBackgroundColor(ui::Color::clearColor());
  nameLabel_ = std::make_shared<ui::Label>();
  // Otherwise the autoresizing mask would be turned into constraints that conflict with the
  // explicit ones.
  nameLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  nameLabel_->setBackgroundColor(ui::Color::clearColor());
  // Look values can arrive before the label exists, in which case the setters have only filled the
  // fields. They are applied here to catch up; an unset value leaves the label's own default.
  if (messageNameFont_)
    nameLabel_->setFont(*messageNameFont_);
  if (messageNameColor_)
    nameLabel_->setTextColor(*messageNameColor_);
  // The label must be inside the content view before constraints between the two are added,
  // because a constraint needs its items in one view tree.
  contentView()->addSubview(nameLabel_);
  configureLayoutConstraintsWithModel(model.get());
  // Runs after the layout is chosen, so it replaces the name height just installed there. On a
  // sent row the setter still writes 0.
  if (ov::device::systemVersion() == 7.0f)
    setMessageNameHeight(15);
}

void QuilBaseMessageCell::replaceContentRecord(std::shared_ptr<LayoutConstraint>& slot,
                                               std::shared_ptr<LayoutConstraint> with) {
  // Takes the old constraint out before the new one goes in. Two fixed widths for one view, say 30
  // and 40, could not both hold. A null replacement just empties the slot. The slot must only hold
  // constraints that were added to the content view.
  auto content = contentView();
  if (slot)
    content->removeConstraint(slot.get());
  slot = std::move(with);
  if (slot)
    content->addConstraint(slot);
}

void QuilBaseMessageCell::configureLayoutConstraintsWithModel(const QuilMessageModel* model) {
  // The hint test comes first, so a hint gets its own centred layout whoever sent it. A null model
  // is treated as received.
  if (isHint(builtUiKind()))
    configureTipLayoutConstraints();
  else if (model && model->isSender)
    configureSendLayoutConstraints();
  else
    configureRecvLayoutConstraints();
}

// Sent rows run from the right edge. With a width of 375 and avatarSize_ 30, the avatar covers 335
// to 365 and the bubble ends at 325. The status button, spinner and read mark share one place left
// of the bubble, so setModel has to hide the others when it shows one.
void QuilBaseMessageCell::configureSendLayoutConstraints() {
  auto content = contentView();
  ui::View* c = content.get();
  ui::View* avatar = avatarView().get();
  ui::View* name = nameLabel_.get();
  ui::View* bubble = bubbleView().get();
  content->addConstraints({
      LayoutConstraint::equal(avatar, LayoutAttribute::Top, c, LayoutAttribute::Top),
      LayoutConstraint::equal(avatar, LayoutAttribute::Right, c, LayoutAttribute::Right, -10),
      LayoutConstraint::equal(avatar, LayoutAttribute::Height, avatar, LayoutAttribute::Width),
      LayoutConstraint::equal(name, LayoutAttribute::Top, c, LayoutAttribute::Top),
      LayoutConstraint::equal(name, LayoutAttribute::Right, avatar, LayoutAttribute::Left, -10),
      LayoutConstraint::equal(bubble, LayoutAttribute::Right, avatar, LayoutAttribute::Left, -10),
      LayoutConstraint::equal(bubble, LayoutAttribute::Top, name, LayoutAttribute::Bottom),
      LayoutConstraint::equal(statusButton().get(), LayoutAttribute::Right, bubble,
                              LayoutAttribute::Left, -10),
      LayoutConstraint::equal(activity().get(), LayoutAttribute::Right, bubble,
                              LayoutAttribute::Left, -10),
      LayoutConstraint::equal(hasRead().get(), LayoutAttribute::Right, bubble,
                              LayoutAttribute::Left, -10),
  });
  // Only the width needs a slot, as the avatar's height is tied to its width above.
  replaceContentRecord(avatarWidthConstraint_,
                       LayoutConstraint::equalConstant(avatar, LayoutAttribute::Width, avatarSize_));
  // A sent row shows no name. The label keeps its place in the chain at height 0, which puts the
  // top of the bubble at the top of the content.
  replaceContentRecord(nameHeightConstraint_,
                       LayoutConstraint::equalConstant(name, LayoutAttribute::Height, 0));
}

// Received rows run from the left edge. With avatarSize_ 30 the avatar covers 10 to 40, the bubble
// starts at 50 and the name at 55. A name height of 15 puts the bubble's top at 17. The status
// views get no constraints here, because setModel changes them only on sent rows.
void QuilBaseMessageCell::configureRecvLayoutConstraints() {
  auto content = contentView();
  ui::View* c = content.get();
  ui::View* avatar = avatarView().get();
  ui::View* name = nameLabel_.get();
  ui::View* bubble = bubbleView().get();
  content->addConstraints({
      LayoutConstraint::equal(avatar, LayoutAttribute::Top, c, LayoutAttribute::Top, 4),
      LayoutConstraint::equal(avatar, LayoutAttribute::Left, c, LayoutAttribute::Left, 10),
      LayoutConstraint::equal(avatar, LayoutAttribute::Height, avatar, LayoutAttribute::Width),
      LayoutConstraint::equal(name, LayoutAttribute::Top, c, LayoutAttribute::Top),
      LayoutConstraint::equal(name, LayoutAttribute::Left, avatar, LayoutAttribute::Right, 15),
      LayoutConstraint::equal(bubble, LayoutAttribute::Left, avatar, LayoutAttribute::Right, 10),
      LayoutConstraint::equal(bubble, LayoutAttribute::Top, name, LayoutAttribute::Bottom, 2),
  });
  replaceContentRecord(avatarWidthConstraint_,
                       LayoutConstraint::equalConstant(avatar, LayoutAttribute::Width, avatarSize_));
  replaceContentRecord(nameHeightConstraint_, LayoutConstraint::equalConstant(
                                                  name, LayoutAttribute::Height, messageNameHeight_));
}

void QuilBaseMessageCell::configureTipLayoutConstraints() {
  // The qualified call goes past this class's override, which ignores new limits once isTip_ is
  // set. A screen 375 wide gives a limit of 355, and later look values cannot change it.
  QuilMessageCell::setBubbleMaxWidth(ui::Screen::main().bounds().width() - 20);
  isTip_ = true;
  avatarView()->setHidden(true);
  messageNameHeight_ = 0;
  auto content = contentView();
  ui::View* c = content.get();
  ui::View* bubble = bubbleView().get();
  // The bubble's bottom stays pinned 10 above the row's bottom (the general
  // pin), so the bubble fits its row of 26 + the hint text.
  content->addConstraints({
      LayoutConstraint::equal(bubble, LayoutAttribute::Top, c, LayoutAttribute::Top, 5),
      LayoutConstraint::equal(bubble, LayoutAttribute::CenterX, c, LayoutAttribute::CenterX),
      LayoutConstraint::equal(statusButton().get(), LayoutAttribute::Right, bubble,
                              LayoutAttribute::Left, -10),
      LayoutConstraint::equal(activity().get(), LayoutAttribute::Right, bubble,
                              LayoutAttribute::Left, -10),
      LayoutConstraint::equal(hasRead().get(), LayoutAttribute::Right, bubble,
                              LayoutAttribute::Left, -10),
  });
}

// --- content ---

void QuilBaseMessageCell::setModel(const std::shared_ptr<QuilMessageModel>& model) {
  QuilMessageCell::setModel(model);
  // A null model ends the work here, leaving the avatar, name and status as they were.
  if (!model)
    return;
  if (!model->avatarURLPath.empty())
    svc::ImageDownloader::shared().setImageWithURL(avatarView(), model->avatarURLPath,
                                                   model->avatarImage);
  else
    avatarView()->setImage(model->avatarImage);
  nameLabel_->setText(model->nickname);

  // Delivery state concerns sent messages only, so a received row is finished at this point.
  if (!builtForSender())
    return;
  // Hidden up front because a reused row may still show the mark from its previous message. Only a
  // message that was both delivered and read brings it back.
  hasRead()->setHidden(true);
  switch (model->messageStatus()) {
    case QXMessageStatusDelivering:
      statusButton()->setHidden(true);
      activity()->setHidden(false);
      activity()->startAnimating();
      break;
    case QXMessageStatusSucceeded:
      statusButton()->setHidden(true);
      activity()->stopAnimating();
      activity()->setHidden(true);
      if (model->isMessageRead())
        hasRead()->setHidden(false);
      break;
    // Pending and failed look the same: the spinner gives way to the status button.
    case QXMessageStatusPending:
    case QXMessageStatusFailed:
      activity()->stopAnimating();
      activity()->setHidden(true);
      statusButton()->setHidden(false);
      break;
    default:
      break;
  }
  setNeedsLayout();
}

void QuilBaseMessageCell::layoutSubviews() {
  // Calls ui::TableViewCell directly, past QuilMessageCell, so anything a layout pass needs from
  // that level has to be done in this method.
  ui::TableViewCell::layoutSubviews();
  const auto& m = model();
  QuilBubbleView& b = *bubbleView();
  const bool sender = builtForSender();
  // The plain bubble goes in first on each pass; the card kinds below replace it. This way a row
  // does not keep a card image it no longer needs.
  b.backgroundImageView()->setImage(sender ? sendBubbleBackgroundImage()
                                           : recvBubbleBackgroundImage());
  const std::string& kind = builtUiKind();
  const auto& customBg =
      sender ? sendCustomBubbleBackgroundImage() : recvCustomBubbleBackgroundImage();
  switch (messageType()) {
    case QXMessageBodyTypeText:
      // A card's look only for a UI kind that is a legal text: "(null)" and
      // "<null>" are plain text, with its colours and links.
      if (CustomMessageExt::isPresentUiKind(kind)) {
        b.backgroundImageView()->setImage(customBg);
        if (isHint(kind))
          nameLabel_->setHidden(true);
      } else if (b.textLabel && m) {
        const auto& color = sender ? sendMessageTextColor() : recvMessageTextColor();
        b.textLabel->setTextColor(color.value_or(ui::Color::blackColor()));
        const ui::AttributedString shown = QuilEmotionEscape::attributedStringFromText(
            m->text, ui::Font::systemFontOfSize(15));
        // Links are found in the text as shown, so their ranges are the
        // label's even where a face code before them became one image.
        urlMatches_ = detector().matchesInString(shown.string());
        // The text has to be on the label before the highlight call, which reads it back from
        // there, colours the links in a copy and sets that copy.
        b.textLabel->setAttributedText(shown);
        highlightLinksWithIndex(kNoIndex);
      }
      break;
    case QXMessageBodyTypeImage:
      // Shared cards get the custom background and no width limit from here, while ordinary
      // pictures have the bubble capped to their shape.
      if (kind == CustomMessageExt::kUiShare)
        b.backgroundImageView()->setImage(customBg);
      else
        limitBubbleToImage();
      break;
    case QXMessageBodyTypeVideo:
      limitBubbleToImage();
      break;
    case QXMessageBodyTypeVoice:
      updateVoiceState();
      break;
    default:
      break;
  }
  // Must come after the switch, since the text, images and width limit set there all feed into the
  // sizes the solver works out.
  ui::LayoutSolver::layout(*contentView());
  requestPicture();
}

void QuilBaseMessageCell::limitBubbleToImage() {
  const auto& m = model();
  const ui::Size s = m ? m->thumbnailImageSize : ui::Size{};
  // A portrait or square picture gets the width it would have at a height of 120, plus 25: 90 x
  // 120 gives 115 and 100 x 100 gives 145. Landscape pictures get 105. So do unknown sizes, which
  // also keeps a height of 0 out of the division.
  const double limit = (s.width > s.height || s.width == 0 || s.height == 0)
                           ? 105
                           : s.width * 120 / s.height + 25;
  // An upper limit only, so the bubble may be narrower. Going through the slot matters because
  // this runs on each layout pass, and plain additions would pile up.
  replaceContentRecord(bubbleWithImageConstraint_,
                       LayoutConstraint::constraintWithItem(
                           bubbleView().get(), LayoutAttribute::Width,
                           LayoutRelation::LessThanOrEqual, nullptr,
                           LayoutAttribute::NotAnAttribute, 1, limit));
}

// Brings the voice bubble in line with the model: direction, unread mark and playback. It does
// nothing when the bubble has no voice image or there is no model.
void QuilBaseMessageCell::updateVoiceState() {
  QuilBubbleView& b = *bubbleView();
  const auto& m = model();
  if (!b.voiceImageView || !m)
    return;
  const bool sender = builtForSender();
  b.voiceImageView->setImage(ui::Image::named(sender ? "chat_sender_audio_playing_full"
                                                     : "chat_receiver_audio_playing_full"));
  // The frames are set before the start or stop below, so that an animation begins with the images
  // for this row's direction.
  b.voiceImageView->setAnimationImages(sender ? sendMessageVoiceAnimationImages()
                                              : recvMessageVoiceAnimationImages());
  // The unread mark belongs to received messages and disappears once the message has been played.
  if (!sender && b.isReadView)
    b.isReadView->setHidden(m->isMediaPlayed);
  if (m->isMediaPlaying)
    b.voiceImageView->startAnimating();
  else
    b.voiceImageView->stopAnimating();
  if (b.voiceDurationLabel) {
    const auto& color = sender ? sendMessageTextColor() : recvMessageTextColor();
    // Unlike the text label, which falls back to black, the duration keeps its current colour when
    // none is set.
    if (color)
      b.voiceDurationLabel->setTextColor(*color);
  }
}

// Recolours the links in the label's current text: grey for the one containing index, blue for the
// rest, underlined in both cases. Calling it again with an index outside the links undoes the
// grey. The ranges come from urlMatches(), so they must have been found in the very text the label
// holds.
void QuilBaseMessageCell::highlightLinksWithIndex(int64_t index) {
  const auto& label = bubbleView()->textLabel;
  if (!label || !label->attributedText())
    return;
  ui::AttributedString copy = *label->attributedText();
  for (const auto& match : urlMatches()) {
    // The end of a range is exclusive: a link at location 5 with length 3 holds 5, 6 and 7, but
    // not 8.
    const bool holds =
        index >= match.range.location && index < match.range.location + match.range.length;
    ui::TextAttributes a;
    a.foregroundColor = holds ? ui::Color::grayColor() : ui::Color::rgb(0, 0, 1);
    a.underline = true;
    copy.addAttributes(a, match.range.location, match.range.length);
  }
  label->setAttributedText(copy);
}

// --- heights ---

double QuilBaseMessageCell::cellHeightWithModel(QuilMessageModel& model) {
  // Uses the look values stored for this class, not the fields of a cell. For a message part of 40
  // and a name height of 15, a received row is 15 + 20 + 40 = 75 high; a sent row or a hint is 60.
  // The name counts as 0 on sent rows to match the zero height their layout gives it.
  declareAppearance();
  const RowHeight row = rowHeight(model, kCls);
  const double name = model.isSender || row.hint ? 0 : row.messageNameHeight;
  return name + 20 + row.message;
}

// --- look values ---

void QuilBaseMessageCell::setBubbleMaxWidth(double v) {
  if (isTip_)
    return;  // a hint keeps the limit of its layout
  QuilMessageCell::setBubbleMaxWidth(v);
}

// Like the other setters here, stores the value first and touches the view only if it exists. A
// value that comes early is picked up from the field when the layout is configured.
void QuilBaseMessageCell::setAvatarSize(double v) {
  avatarSize_ = v;
  if (avatarView())
    replaceContentRecord(avatarWidthConstraint_, LayoutConstraint::equalConstant(
                                                     avatarView().get(), LayoutAttribute::Width, v));
}

void QuilBaseMessageCell::setAvatarCornerRadius(double v) {
  avatarCornerRadius_ = v;
  if (avatarView())
    avatarView()->layer().cornerRadius = v;
}

void QuilBaseMessageCell::setMessageNameFont(const ui::Font& v) {
  messageNameFont_ = v;
  if (nameLabel_)
    nameLabel_->setFont(v);
}

void QuilBaseMessageCell::setMessageNameColor(const ui::Color& v) {
  messageNameColor_ = v;
  if (nameLabel_)
    nameLabel_->setTextColor(v);
}

// On a sent row the constraint stays at 0 whatever v is, so a class-wide name height cannot push
// sent bubbles down. The field still takes v.
void QuilBaseMessageCell::setMessageNameHeight(double v) {
  messageNameHeight_ = v;
  if (nameLabel_)
    replaceContentRecord(nameHeightConstraint_,
                         LayoutConstraint::equalConstant(nameLabel_.get(), LayoutAttribute::Height,
                                                         builtForSender() ? 0 : v));
}

// Hides the label but leaves its height constraint alone, so the bubble does not move up. Closing
// the gap takes a name height of 0 as well.
void QuilBaseMessageCell::setMessageNameIsHidden(bool v) {
  messageNameIsHidden_ = v;
  if (nameLabel_)
    nameLabel_->setHidden(v);
}
