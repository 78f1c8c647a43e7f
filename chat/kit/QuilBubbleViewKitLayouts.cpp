// The chat kit's own bubble layouts: text, image, video, location, voice,
// file and big emotion. Like the cards, each layout keeps its records in
// the bubble's margin list and rebuilds them when the margin changes.

#include "chat/QuilBubbleView.h"
#include "chat/kit/QuilUIResource.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/LayoutConstraint.h"

using ui::LayoutAttribute;
using ui::LayoutConstraint;

namespace {

constexpr double kVideoTagSide = 50;
constexpr double kLocationLabelHeight = 30;
constexpr double kVoiceImageSide = 30;
constexpr double kIsReadSide = 10;
constexpr double kFileIconSide = 40;

// Makes a child view ready for constraints. The autoresizing translation is turned off because the
// constraints it produces would clash with the ones installed here, and the child is added to its
// parent before any constraint ties the two together.
template <class T>
std::shared_ptr<T> placedIn(const std::shared_ptr<ui::View>& parent) {
  auto v = ui::make<T>();
  v->setTranslatesAutoresizingMaskIntoConstraints(false);
  parent->addSubview(v);
  return v;
}

// view's four edges on `to`'s, inset by `insets`.
void pinEdges(QuilBubbleView::ConstraintList& list,
              ui::View* view,
              ui::View* to,
              const ui::EdgeInsets& insets) {
  // Bottom and right take negative constants because offsets grow downwards and to the right. With
  // insets of 8 in a parent 100 high, the view runs from 8 to 92. The constraints are only
  // appended; the caller installs the finished list.
  list.insert(list.end(), {
                              LayoutConstraint::equal(view, LayoutAttribute::Top, to,
                                                      LayoutAttribute::Top, insets.top),
                              LayoutConstraint::equal(view, LayoutAttribute::Bottom, to,
                                                      LayoutAttribute::Bottom, -insets.bottom),
                              LayoutConstraint::equal(view, LayoutAttribute::Left, to,
                                                      LayoutAttribute::Left, insets.left),
                              LayoutConstraint::equal(view, LayoutAttribute::Right, to,
                                                      LayoutAttribute::Right, -insets.right),
                          });
}

}  // namespace

// --- text ---

void QuilBubbleView::setupTextBubbleView() {
  textLabel = placedIn<ui::Label>(backgroundImageView());
  // Zero means no limit on the number of lines, so long text wraps instead of being cut off.
  textLabel->setNumberOfLines(0);
  textLabel->setBackgroundColor(ui::Color::clearColor());
  setupTextBubbleMarginConstraints();
}

// Kept apart from the setup so that it can run again: the setup makes the views once, while this
// only builds constraints for views that exist. The margin is read as the list is built, so a new
// margin takes effect only through a rebuild.
void QuilBubbleView::setupTextBubbleMarginConstraints() {
  ConstraintList list;
  pinEdges(list, textLabel.get(), backgroundImageView().get(), margin());
  installMarginConstraints(std::move(list));
}

void QuilBubbleView::updateTextMargin(const ui::EdgeInsets& margin) {
  // The method handed over must belong to the layout this bubble was set up with; another layout's
  // method would use views that were never made here. The same holds for the other update methods
  // below.
  replaceMargin(margin, &QuilBubbleView::setupTextBubbleMarginConstraints);
}

// --- image ---

void QuilBubbleView::setupImageBubbleView() {
  imageView = placedIn<ui::ImageView>(backgroundImageView());
  imageView->setBackgroundColor(ui::Color::clearColor());
  // Aspect fill covers the whole bubble and lets the longer side run over, which the clipping
  // below cuts off. A 200 by 100 picture in a 100 by 100 bubble loses 50 on the left and 50 on the
  // right; without the clipping it would spill out.
  imageView->setContentMode(ui::ContentMode::ScaleAspectFill);
  imageView->setClipsToBounds(true);
  setupImageBubbleMarginConstraints();
}

void QuilBubbleView::setupImageBubbleMarginConstraints() {
  ConstraintList list;
  // Zero insets: the picture reaches the bubble's edges and the margin is not used, so a rebuild
  // after a margin change gives the same layout.
  pinEdges(list, imageView.get(), backgroundImageView().get(), {});
  installMarginConstraints(std::move(list));
}

void QuilBubbleView::updateImageMargin(const ui::EdgeInsets& margin) {
  replaceMargin(margin, &QuilBubbleView::setupImageBubbleMarginConstraints);
}

// --- video ---

void QuilBubbleView::setupVideoBubbleView() {
  videoImageView = placedIn<ui::ImageView>(backgroundImageView());
  videoImageView->setBackgroundColor(ui::Color::clearColor());
  videoImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
  videoImageView->setClipsToBounds(true);
  // The play mark is a child of the picture, not of the bubble, so the picture has to be made
  // first and the mark is drawn on top of it.
  videoTagView = placedIn<ui::ImageView>(videoImageView);
  videoTagView->setImage(ui::Image::named(QuilUIResource::imageName("messageVideo")));
  setupVideoBubbleMarginConstraints();
}

void QuilBubbleView::setupVideoBubbleMarginConstraints() {
  ConstraintList list;
  pinEdges(list, videoImageView.get(), backgroundImageView().get(), {});
  ui::View* tag = videoTagView.get();
  ui::View* picture = videoImageView.get();
  // The play mark is centred on the picture, 50 square, and never wider or
  // taller than the picture: it stays inside a narrow bubble.
  auto side = LayoutConstraint::equalConstant(tag, LayoutAttribute::Width, kVideoTagSide);
  // One step below required, so the width of 50 gives way to the two limits that follow. In a
  // picture 40 wide and 120 high the mark becomes 40 by 40; in one 200 wide and 30 high it becomes
  // 30 by 30. At full priority the 50 would conflict with the limits in both cases.
  side->setPriority(ui::kLayoutPriorityRequired - 1);
  // Only the width has a size of its own. The height is tied to the width by the last constraint,
  // which is how a limit on either side shrinks both and keeps the mark square.
  list.insert(
      list.end(),
      {
          LayoutConstraint::equal(tag, LayoutAttribute::CenterX, picture, LayoutAttribute::CenterX),
          LayoutConstraint::equal(tag, LayoutAttribute::CenterY, picture, LayoutAttribute::CenterY),
          side,
          LayoutConstraint::constraintWithItem(tag, LayoutAttribute::Width,
                                               ui::LayoutRelation::LessThanOrEqual, picture,
                                               LayoutAttribute::Width, 1, 0),
          LayoutConstraint::constraintWithItem(tag, LayoutAttribute::Height,
                                               ui::LayoutRelation::LessThanOrEqual, picture,
                                               LayoutAttribute::Height, 1, 0),
          LayoutConstraint::constraintWithItem(tag, LayoutAttribute::Height,
                                               ui::LayoutRelation::Equal, tag,
                                               LayoutAttribute::Width, 1, 0),
      });
  installMarginConstraints(std::move(list));
}

void QuilBubbleView::updateVideoMargin(const ui::EdgeInsets& margin) {
  replaceMargin(margin, &QuilBubbleView::setupVideoBubbleMarginConstraints);
}

// --- location ---

void QuilBubbleView::setupLocationBubbleView() {
  locationImageView = placedIn<ui::ImageView>(backgroundImageView());
  locationImageView->setBackgroundColor(ui::Color::clearColor());
  // Placed inside the map picture, so the address lies over its lower part and takes no room of
  // its own in the bubble.
  locationLabel = placedIn<ui::Label>(locationImageView);
  locationLabel->setNumberOfLines(2);
  locationLabel->setBackgroundColor(ui::Color::clearColor());
  setupLocationBubbleMarginConstraints();
}

void QuilBubbleView::setupLocationBubbleMarginConstraints() {
  ConstraintList list;
  // The map ignores the margin and fills the bubble; the margin only moves the label.
  pinEdges(list, locationImageView.get(), backgroundImageView().get(), {});
  ui::View* label = locationLabel.get();
  ui::View* map = locationImageView.get();
  // Bottom edge and height together fix the label's vertical place, so it needs no top constraint.
  // On a map 150 high with a bottom margin of 8, it runs from 112 to 142.
  list.insert(list.end(), {
                              LayoutConstraint::equal(label, LayoutAttribute::Bottom, map,
                                                      LayoutAttribute::Bottom, -margin().bottom),
                              LayoutConstraint::equal(label, LayoutAttribute::Left, map,
                                                      LayoutAttribute::Left, margin().left),
                              LayoutConstraint::equal(label, LayoutAttribute::Right, map,
                                                      LayoutAttribute::Right, -margin().right),
                              LayoutConstraint::equalConstant(label, LayoutAttribute::Height,
                                                              kLocationLabelHeight),
                          });
  installMarginConstraints(std::move(list));
}

void QuilBubbleView::updateLocationMargin(const ui::EdgeInsets& margin) {
  replaceMargin(margin, &QuilBubbleView::setupLocationBubbleMarginConstraints);
}

// --- voice ---

void QuilBubbleView::setupVoiceBubbleView() {
  auto bg = backgroundImageView();
  voiceImageView = placedIn<ui::ImageView>(bg);
  // One pass through the speaker's animation frames takes one second, however many frames there
  // are.
  voiceImageView->setAnimationDuration(1);
  voiceDurationLabel = placedIn<ui::Label>(bg);
  voiceDurationLabel->setBackgroundColor(ui::Color::clearColor());
  // The text is aligned towards the speaker picture, which stands to the right of the label in a
  // sent bubble and to its left in a received one.
  voiceDurationLabel->setTextAlignment(isSender() ? ui::TextAlignment::Right
                                                  : ui::TextAlignment::Left);
  // The unplayed mark: a small red dot just outside a received bubble.
  isReadView = placedIn<ui::View>(bg);
  isReadView->setBackgroundColor(ui::Color::rgb255(255, 59, 48));
  // Half the side of 10 gives a radius of 5, which turns the square into a circle.
  isReadView->layer().cornerRadius = kIsReadSide / 2;
  isReadView->setClipsToBounds(true);
  // The mark is made and constrained for sent messages too, only hidden, so the constraint method
  // can use it in both branches without a null check.
  isReadView->setHidden(isSender());
  setupVoiceBubbleMarginConstraints();
}

void QuilBubbleView::setupVoiceBubbleMarginConstraints() {
  ui::View* bg = backgroundImageView().get();
  ui::View* speaker = voiceImageView.get();
  ui::View* duration = voiceDurationLabel.get();
  ui::View* mark = isReadView.get();
  // These hold for both directions. The speaker has a fixed width, but its height is whatever the
  // top and bottom margins leave, and the duration is centred on it. The mark has its size and top
  // here and gets its horizontal place from the branches below.
  ConstraintList list{
      LayoutConstraint::equal(speaker, LayoutAttribute::Top, bg, LayoutAttribute::Top,
                              margin().top),
      LayoutConstraint::equal(speaker, LayoutAttribute::Bottom, bg, LayoutAttribute::Bottom,
                              -margin().bottom),
      LayoutConstraint::equalConstant(speaker, LayoutAttribute::Width, kVoiceImageSide),
      LayoutConstraint::equal(duration, LayoutAttribute::CenterY, speaker,
                              LayoutAttribute::CenterY),
      LayoutConstraint::equal(mark, LayoutAttribute::Top, bg, LayoutAttribute::Top),
      LayoutConstraint::equalConstant(mark, LayoutAttribute::Width, kIsReadSide),
      LayoutConstraint::equalConstant(mark, LayoutAttribute::Height, kIsReadSide),
  };
  // The label takes what the rest leaves: in a bubble 100 wide with margins of 10 and 15, that is
  // 100 - 10 - 15 - 30 for the speaker - 5 for the gap = 40. The mark lies outside the bubble's
  // bounds in both branches, so the background view must not clip its children or the mark would
  // vanish.
  if (isSender()) {
    // Speaker at the right, the duration to its left.
    list.insert(list.end(), {
                                LayoutConstraint::equal(speaker, LayoutAttribute::Right, bg,
                                                        LayoutAttribute::Right, -margin().right),
                                LayoutConstraint::equal(duration, LayoutAttribute::Right, speaker,
                                                        LayoutAttribute::Left, -5),
                                LayoutConstraint::equal(duration, LayoutAttribute::Left, bg,
                                                        LayoutAttribute::Left, margin().left),
                                LayoutConstraint::equal(mark, LayoutAttribute::Right, bg,
                                                        LayoutAttribute::Left, -5),
                            });
  } else {
    // The mirror image: speaker at the left, duration to its right, and the mark beyond the right
    // edge. For a bubble 100 wide the mark runs from 105 to 115.
    list.insert(list.end(), {
                                LayoutConstraint::equal(speaker, LayoutAttribute::Left, bg,
                                                        LayoutAttribute::Left, margin().left),
                                LayoutConstraint::equal(duration, LayoutAttribute::Left, speaker,
                                                        LayoutAttribute::Right, 5),
                                LayoutConstraint::equal(duration, LayoutAttribute::Right, bg,
                                                        LayoutAttribute::Right, -margin().right),
                                LayoutConstraint::equal(mark, LayoutAttribute::Left, bg,
                                                        LayoutAttribute::Right, 5),
                            });
  }
  installMarginConstraints(std::move(list));
}

void QuilBubbleView::updateVoiceMargin(const ui::EdgeInsets& margin) {
  replaceMargin(margin, &QuilBubbleView::setupVoiceBubbleMarginConstraints);
}

// --- file ---

void QuilBubbleView::setupFileBubbleView() {
  auto bg = backgroundImageView();
  fileIconView = placedIn<ui::ImageView>(bg);
  fileNameLabel = placedIn<ui::Label>(bg);
  // A long file name wraps over as many lines as it needs and pushes the size label down, since
  // that label hangs from the name's bottom edge.
  fileNameLabel->setNumberOfLines(0);
  fileNameLabel->setBackgroundColor(ui::Color::clearColor());
  fileSizeLabel = placedIn<ui::Label>(bg);
  fileSizeLabel->setBackgroundColor(ui::Color::clearColor());
  setupFileBubbleMarginConstraints();
}

void QuilBubbleView::setupFileBubbleMarginConstraints() {
  ui::View* bg = backgroundImageView().get();
  ui::View* icon = fileIconView.get();
  ui::View* name = fileNameLabel.get();
  ui::View* size = fileSizeLabel.get();
  // Margin, name, size and margin form one unbroken chain from top to bottom, so the bubble's
  // height follows the text. The icon is only centred and does not take part in that chain.
  // Across, a bubble 200 wide with side margins of 10 gives the name 60 to 190: 10 for the margin,
  // 40 for the icon and 10 for the gap come first. The size label copies the name's left and right
  // edges.
  installMarginConstraints({
      LayoutConstraint::equal(icon, LayoutAttribute::Left, bg, LayoutAttribute::Left,
                              margin().left),
      LayoutConstraint::equal(icon, LayoutAttribute::CenterY, bg, LayoutAttribute::CenterY),
      LayoutConstraint::equalConstant(icon, LayoutAttribute::Width, kFileIconSide),
      LayoutConstraint::equalConstant(icon, LayoutAttribute::Height, kFileIconSide),
      LayoutConstraint::equal(name, LayoutAttribute::Top, bg, LayoutAttribute::Top, margin().top),
      LayoutConstraint::equal(name, LayoutAttribute::Left, icon, LayoutAttribute::Right, 10),
      LayoutConstraint::equal(name, LayoutAttribute::Right, bg, LayoutAttribute::Right,
                              -margin().right),
      LayoutConstraint::equal(size, LayoutAttribute::Top, name, LayoutAttribute::Bottom),
      LayoutConstraint::equal(size, LayoutAttribute::Left, name, LayoutAttribute::Left),
      LayoutConstraint::equal(size, LayoutAttribute::Right, name, LayoutAttribute::Right),
      LayoutConstraint::equal(size, LayoutAttribute::Bottom, bg, LayoutAttribute::Bottom,
                              -margin().bottom),
  });
}

void QuilBubbleView::updateFileMargin(const ui::EdgeInsets& margin) {
  replaceMargin(margin, &QuilBubbleView::setupFileBubbleMarginConstraints);
}

// --- big emotion ---

void QuilBubbleView::setupGifBubbleView() {
  // The bubble's own picture is taken away, so the emotion stands without a frame. The background
  // view itself stays, as it is still the parent and the anchor for the constraints.
  backgroundImageView()->setImage(nullptr);
  // Uses the same member as the image layout, so a bubble can be set up as only one of the two. A
  // second setup would replace the pointer while the first view stayed among the children.
  imageView = placedIn<ui::ImageView>(backgroundImageView());
  imageView->setBackgroundColor(ui::Color::clearColor());
  // Unlike the image layout, the whole emotion is shown with its proportions kept and may leave
  // empty bands. Nothing runs over the edges, so no clipping is set.
  imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
  setupGifBubbleMarginConstraints();
}

void QuilBubbleView::setupGifBubbleMarginConstraints() {
  ConstraintList list;
  // As with a picture, the insets are zero and the margin has no effect on the emotion's place.
  pinEdges(list, imageView.get(), backgroundImageView().get(), {});
  installMarginConstraints(std::move(list));
}

void QuilBubbleView::updateGifMargin(const ui::EdgeInsets& margin) {
  replaceMargin(margin, &QuilBubbleView::setupGifBubbleMarginConstraints);
}
