/*
 * Runs a two-step rating form in one pop-up that is data source and delegate of its own two grids.
 * showSatisfaction holds the step and decides what grid 1 lists, how its taps are read and what
 * the bottom button does. The first tap stores ifSolveProblem and turns grid 1 to the grades; a
 * grade stores satisfactionId and opens grid 2, whose reasons follow the grade selected in grid 1.
 * Both transitions change the heights and call adjustFrame. Sending combines the stored fields
 * with the live selections, and showReply decides whether the outcome is shown.
 */
#include "web/OVPopViewInCustomerService.h"

#include <algorithm>

#include "app/GlobalUtils.h"
#include "app/StartupSettings.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/OVHttpClient.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/ScrollView.h"

namespace {

using ov::color::hex;

// A block's centred heading.
std::shared_ptr<ui::Label> blockLabel(ui::View& block, const char* text) {
  auto label = std::make_shared<ui::Label>();
  label->setText(text);
  label->setTextAlignment(ui::TextAlignment::Center);
  block.addSubview(label);
  return label;
}

// A block's grid of choices, on a clear background.
std::shared_ptr<ui::CollectionView> blockGrid(
    ui::View& block,
    std::shared_ptr<ui::CollectionViewFlowLayout> layout) {
  // Starts with an empty frame; adjustFrame gives the grid its place.
  auto grid = std::make_shared<ui::CollectionView>(ui::Rect(), std::move(layout));
  grid->setBackgroundColor(ui::Color::clearColor());
  // The class must be registered before the first load, or dequeuing by this identifier could not
  // create cells.
  grid->registerClass<OVPopViewInCustomerServiceCollectionCell>(
      OVPopViewInCustomerServiceCollectionCell::kReuseIdentifier);
  block.addSubview(grid);
  return grid;
}

}  // namespace

// ---------------------------------------------------------------- cell

OVPopViewInCustomerServiceCollectionCell::OVPopViewInCustomerServiceCollectionCell(
    const ui::Rect& frame)
    : ui::CollectionViewCell(frame) {
  titleLabel = std::make_shared<ui::Label>(ui::Rect({0, 0}, frame.size));
  titleLabel->setTextAlignment(ui::TextAlignment::Center);
  titleLabel->setFont(ui::Font::systemFontOfSize(15));
  contentView()->addSubview(titleLabel);
  // Applies the unselected colours and border from the start. titleLabel must exist by now,
  // because setSelected writes to it.
  setSelected(false);
}

void OVPopViewInCustomerServiceCollectionCell::setFrame(const ui::Rect& frame) {
  ui::CollectionViewCell::setFrame(frame);
  // The label's frame is relative to its parent, so it takes the cell's size but keeps the origin
  // at 0, wherever the cell lies in the grid.
  if (titleLabel)
    titleLabel->setFrame(ui::Rect({0, 0}, frame.size));
}

void OVPopViewInCustomerServiceCollectionCell::setSelected(bool selected) {
  ui::CollectionViewCell::setSelected(selected);
  using P = OVPopViewInCustomerService;
  titleLabel->setTextColor(hex(selected ? "ffffff" : P::kThemeColor));
  setBackgroundColor(hex(selected ? P::kSelectedColor : "ffffff"));
  layer().borderWidth = selected ? 0 : 1;
  layer().borderColor = hex(P::kThemeColor);
}

// ---------------------------------------------------------------- building

std::shared_ptr<OVPopViewInCustomerService> OVPopViewInCustomerService::create() {
  auto pop = std::make_shared<OVPopViewInCustomerService>();
  // shared_from_this, which wireGrids uses, works only once a shared pointer owns the object, so
  // this cannot move into the constructor. A pop-up made without create has grids with no data
  // source or delegate.
  pop->wireGrids();
  return pop;
}

OVPopViewInCustomerService::OVPopViewInCustomerService() {
  setImage(ui::Image::named("pop_top_icon1_in_customer_service"));
  backgroundView->setClipsToBounds(true);
  contentViewInset = {20, 20, 20, 20};

  // The content is a scroll view of two blocks.
  contentView->removeFromSuperview();
  scrollView = std::make_shared<ui::ScrollView>();
  // Takes the place of the base's contentView, so that the base's layout measures the scroll view.
  contentView = scrollView;
  backgroundView->addSubview(scrollView);

  containerView1 = std::make_shared<ui::View>();
  scrollView->addSubview(containerView1);
  label1 = blockLabel(*containerView1, kQuestionTitle);
  collectionView1 = blockGrid(*containerView1, flowLayout1());

  // The reasons block stays closed (and out of sight) until a grade is chosen.
  containerView2 = std::make_shared<ui::View>();
  // While the block has no height, clipping keeps its children from drawing outside it, and during
  // the opening animation they appear only as far as it has grown.
  containerView2->setClipsToBounds(true);
  containerView2->setHidden(true);
  scrollView->addSubview(containerView2);
  dottedLine_ = std::make_shared<ui::ImageView>(ui::Image::named("dotted_line"));
  containerView2->addSubview(dottedLine_);
  label2 = blockLabel(*containerView2, kReasonsTitle);
  collectionView2 = blockGrid(*containerView2, flowLayout2());
  // Several reasons can be given together. Grid 1 keeps the single selection that is the default,
  // which is why selectedGrade may take the first selected item.
  collectionView2->allowsMultipleSelection = true;

  button = std::make_shared<ui::Button>(ui::Button::Type::Custom);
  button->setTitle(std::string(kBackToChatTitle), ui::kControlStateNormal);
  button->setTitleColor(hex(kThemeColor), ui::kControlStateNormal);
  button->addTarget(
      this, [this](ui::Control&) { bottomButtonClicked(); }, ui::kControlEventTouchUpInside);
  setButtons({button});
  buttonHeight = kButtonHeight;
}

OVPopViewInCustomerService::~OVPopViewInCustomerService() {
  // The button handlers capture a plain this, so they are removed before the object goes; a button
  // still held elsewhere would otherwise call into a destroyed pop-up.
  button->removeTarget(this, ui::kControlEventAllEvents);
  if (closeButton_)
    closeButton_->removeTarget(this, ui::kControlEventAllEvents);
}

void OVPopViewInCustomerService::wireGrids() {
  auto self = std::static_pointer_cast<OVPopViewInCustomerService>(shared_from_this());
  // The pop-up owns the grids, so they get weak pointers back to it; strong ones would form a
  // cycle that keeps it alive.
  for (const auto& grid : {collectionView1, collectionView2}) {
    grid->setDataSource(std::weak_ptr<ui::CollectionViewDataSource>(self));
    grid->setDelegate(std::weak_ptr<ui::CollectionViewDelegate>(self));
  }
}

void OVPopViewInCustomerService::setImage(std::shared_ptr<ui::Image> image) {
  image_ = std::move(image);
  if (!imageView_) {
    imageView_ = std::make_shared<ui::ImageView>();
    backgroundView->addSubview(imageView_);
  }
  imageView_->setImage(image_);
}

namespace {

// The layout of both grids, made on first use.
std::shared_ptr<ui::CollectionViewFlowLayout> gridLayout(
    std::shared_ptr<ui::CollectionViewFlowLayout>& layout) {
  // The member is passed by reference, so the new layout is stored there and each grid keeps a
  // layout object of its own.
  if (!layout) {
    layout = std::make_shared<ui::CollectionViewFlowLayout>();
    layout->minimumLineSpacing = OVPopViewInCustomerService::kLineSpacing;
    layout->minimumInteritemSpacing = OVPopViewInCustomerService::kItemSpacing;
  }
  return layout;
}

}  // namespace

std::shared_ptr<ui::CollectionViewFlowLayout> OVPopViewInCustomerService::flowLayout1() {
  return gridLayout(flowLayout1_);
}

std::shared_ptr<ui::CollectionViewFlowLayout> OVPopViewInCustomerService::flowLayout2() {
  return gridLayout(flowLayout2_);
}

std::shared_ptr<ui::Button> OVPopViewInCustomerService::closeButton() {
  if (!closeButton_) {
    closeButton_ = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    closeButton_->setBackgroundImage(ui::Image::named("pop_close"), ui::kControlStateNormal);
    closeButton_->addTarget(
        this, [this](ui::Control&) { closeButtonClick(); }, ui::kControlEventTouchUpInside);
  }
  return closeButton_;
}

std::vector<std::string> OVPopViewInCustomerService::collectionData1() const {
  // Positions carry the meaning. In the first step 0 is the solved answer; in the second the four
  // grades line up with kGradeValues and with the lists of collectionData2, so a change of order
  // must be made in all three.
  if (showSatisfaction)
    return {"非常满意", "满意", "不满意", "非常不满意"};
  return {"解决", "未解决"};
}

const std::vector<std::vector<std::string>>& OVPopViewInCustomerService::collectionData2() {
  if (collectionData2_.empty()) {
    const std::vector<std::string> praise = {"服务态度好", "回复速度快", "解决能力强", "其他"};
    const std::vector<std::string> complaint = {"服务态度差", "回答不及时", "解决能力差", "其他"};
    // One list for each grade position: 0 and 1 offer the praise, 2 and 3 the complaints. The
    // entries keep the order of the flags in recordParameters, where the fourth one sets Reason0.
    collectionData2_ = {praise, praise, complaint, complaint};
  }
  return collectionData2_;
}

// ---------------------------------------------------------------- layout

double OVPopViewInCustomerService::blockWidth() const {
  // The 20 is made up of the 10 points left free on each side of the scroll view, which
  // adjustFrame places at x 10.
  return backgroundView->frame().width() - 20;
}

void OVPopViewInCustomerService::adjustFrame() {
  // The base runs twice. This first pass gives the panel its width, from which the blocks are
  // measured; the one further down needs the finished scroll view frame.
  OVPopBaseView::adjustFrame();
  const double panelWidth = backgroundView->frame().width();
  const double w = blockWidth();

  // The picture, centred at the panel's top.
  double pictureHeight = 0;
  if (imageView_) {
    const ui::Size size = image_ ? image_->size() : ui::Size{};
    // Pictures higher than 100 are scaled down in proportion: one of 300 x 150 becomes 200 x 100
    // on a panel at least that wide. Without an image the height is 0, and the test on size.height
    // below avoids a division by zero.
    pictureHeight = std::min(size.height, kMaxPictureHeight);
    const double pictureWidth =
        size.height > 0 ? std::min(pictureHeight * size.width / size.height, panelWidth) : 0;
    imageView_->setFrame(ui::Rect((panelWidth - pictureWidth) / 2, 0, pictureWidth, pictureHeight));
  }

  // The question block, then the reasons block at its current height.
  const double questionHeight = labelHeight + collectionViewHeight + 3 * margin;
  // With the default sizes the block is 18 + 100 + 3 * 10 = 148 high: the label runs from 10 to
  // 28, the grid from 38 to 138, and 10 points stay free below.
  containerView1->setFrame(ui::Rect(0, 0, w, questionHeight));
  label1->setFrame(ui::Rect(0, margin, w, labelHeight));
  collectionView1->setFrame(ui::Rect(0, label1->frame().maxY() + margin, w, collectionViewHeight));
  // This height is read back from the frame and not computed here. It is 0 until
  // adjustCollection2View opens the block, so the same layout code serves both steps.
  const double reasonsHeight = containerView2->frame().height();
  containerView2->setFrame(ui::Rect(0, questionHeight, w, reasonsHeight));
  dottedLine_->setFrame(ui::Rect(0, 0, w, 1));
  label2->setFrame(ui::Rect(0, margin, w, labelHeight));
  collectionView2->setFrame(ui::Rect(0, label2->frame().maxY() + margin, w, collectionViewHeight));

  const double blocksHeight = questionHeight + reasonsHeight;
  // By default the visible height is 148 with the reasons closed and 148 + 138 = 286 with them
  // open, both under the limit of 300. Larger sizes stop at 300, and the content then scrolls.
  scrollView->setFrame(ui::Rect(10, pictureHeight, w, std::min(blocksHeight, kMaxScrollHeight)));
  scrollView->setContentSize({w, blocksHeight});

  // The base sizes the panel around the content and puts the button at its
  // bottom; a button without height is out of sight.
  OVPopBaseView::adjustFrame();
  button->setHidden(buttonHeight <= 0);

  if (showCloseButton) {
    auto close = closeButton();
    close->setFrame(
        ui::Rect(panelWidth - kCloseButtonSide - 10, 10, kCloseButtonSide, kCloseButtonSide));
    // adjustFrame runs again at each change of step, so the button is added only when it is not
    // yet on the panel.
    if (close->superviewPtr() != backgroundView.get())
      backgroundView->addSubview(close);
  }
  // The grids load with the first layout.
  if (collectionView1->reloadCount() == 0)
    collectionView1->reloadData();
  if (collectionView2->reloadCount() == 0)
    collectionView2->reloadData();
}

// ---------------------------------------------------------------- grids

int64_t OVPopViewInCustomerService::selectedGrade() const {
  // In the first step a selection in grid 1 is the answer to the question, not a grade, so it must
  // not pick a list of reasons.
  if (!showSatisfaction)
    return -1;
  auto selected = collectionView1->indexPathsForSelectedItems();
  return selected.empty() ? -1 : selected.front().item();
}

int64_t OVPopViewInCustomerService::collectionViewNumberOfItemsInSection(ui::CollectionView& view,
                                                                         int64_t) {
  if (&view == collectionView1.get())
    return static_cast<int64_t>(collectionData1().size());
  // Grid 2 is empty until a grade is selected. The position can index collectionData2 directly,
  // because the second step has four grades and there are four lists.
  const int64_t grade = selectedGrade();
  return grade < 0 ? 0 : static_cast<int64_t>(collectionData2()[grade].size());
}

std::shared_ptr<ui::CollectionViewCell>
OVPopViewInCustomerService::collectionViewCellForItemAtIndexPath(ui::CollectionView& view,
                                                                 const ui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<OVPopViewInCustomerServiceCollectionCell>(
      view.dequeueReusableCellWithReuseIdentifier(
          OVPopViewInCustomerServiceCollectionCell::kReuseIdentifier, ip));
  if (!cell)
    return nullptr;
  std::string title;
  if (&view == collectionView1.get()) {
    auto data = collectionData1();
    // A position past the end of the current list gets a blank title instead of an out-of-range
    // read.
    if (ip.item() < static_cast<int64_t>(data.size()))
      title = data[ip.item()];
  } else if (const int64_t grade = selectedGrade(); grade >= 0) {
    const auto& reasons = collectionData2()[grade];
    if (ip.item() < static_cast<int64_t>(reasons.size()))
      title = reasons[ip.item()];
  }
  // Set even when blank, because a reused cell still carries the title of its former position.
  cell->titleLabel->setText(title);
  return cell;
}

std::optional<ui::Size> OVPopViewInCustomerService::collectionViewLayoutSizeForItemAtIndexPath(
    ui::CollectionView& view,
    Layout&,
    const ui::IndexPath&) {
  // Two rows and the gap between them fill the grid: (100 - 10) / 2 = 45 each. For a width of 260
  // the two answers are 245 wide and so stand one per row, while grades and reasons are 122.5
  // wide, two of them plus the gap of 15 making 260.
  const double height = (collectionViewHeight - kLineSpacing) / 2;
  const double w = blockWidth();
  const bool onePerRow = &view == collectionView1.get() && !showSatisfaction;
  return ui::Size{onePerRow ? w - kItemSpacing : (w - kItemSpacing) / 2, height};
}

void OVPopViewInCustomerService::collectionViewDidSelectItemAtIndexPath(ui::CollectionView& view,
                                                                        const ui::IndexPath& ip) {
  if (&view != collectionView1.get())
    return;  // a reason only toggles its selection
  // In the first step a tap is final: it stores 1 for position 0 or 0 for the other answer, and
  // moves on at once without a button press.
  if (!showSatisfaction) {
    ifSolveProblem = ip.item() == 0 ? 1 : 0;
    transitionToSatisfation();
    return;
  }
  // The position is translated to the value that is sent: the third grade, at position 2, stores
  // 2, and the first stores 5.
  if (ip.item() < static_cast<int64_t>(kGradeValues.size()))
    satisfactionId = kGradeValues[static_cast<size_t>(ip.item())];
  // Also runs when the parent changes to another grade, since the reasons may then be different
  // ones.
  adjustCollection2View();
}

// ---------------------------------------------------------------- steps

void OVPopViewInCustomerService::transitionToSatisfation() {
  // Must come before the reload and the layout below, because the grid's titles, item count and
  // cell sizes all depend on it.
  showSatisfaction = true;
  label1->setText(kGradeTitle);
  // The button has no use until a grade is chosen. Its title goes now, and the animation takes its
  // height to 0, at which adjustFrame hides it.
  button->setTitle(std::string(), ui::kControlStateNormal);
  // The strong copy keeps the pop-up alive for as long as the animation holds its block.
  auto self = std::static_pointer_cast<OVPopViewInCustomerService>(shared_from_this());
  ui::View::animateWithDuration(kAnimationSeconds, [self] {
    self->buttonHeight = 0;
    self->adjustFrame();
  });
  // The answer of the first step is no grade.
  for (const auto& ip : collectionView1->indexPathsForSelectedItems())
    collectionView1->deselectItemAtIndexPath(ip, false);
  collectionView1->reloadData();
  setImage(ui::Image::named("pop_top_icon2_in_customer_service"));
  // The picture and the grid get the same transition, as long as the frame animation, so the two
  // change together.
  ui::LayerAnimation reveal;
  reveal.kind = ui::LayerAnimation::Kind::Transition;
  reveal.type = "reveal";
  reveal.duration = kAnimationSeconds;
  imageView_->layer().addAnimation(reveal, "transition");
  collectionView1->layer().addAnimation(reveal, "transition");
}

void OVPopViewInCustomerService::adjustCollection2View() {
  // A height above 0 means an earlier grade has already opened the block. The button and the
  // frames are then right as they are, and only the list of reasons has to follow the new grade.
  if (containerView2->frame().height() > 0) {
    collectionView2->reloadData();
    return;
  }
  // The same button that led back to the chat now submits; bottomButtonClicked tells the two apart
  // by showSatisfaction.
  button->setTitle(std::string(kSubmitTitle), ui::kControlStateNormal);
  button->setTitleColor(hex("ffffff"), ui::kControlStateNormal);
  button->setBackgroundColor(hex(kThemeColor));
  auto self = std::static_pointer_cast<OVPopViewInCustomerService>(shared_from_this());
  ui::View::animateWithDuration(kAnimationSeconds, [self] {
    // The new height must be in the frame before adjustFrame is called, because that is where it
    // reads it: 100 + 18 + 2 * 10 = 138 by default. Restoring buttonHeight first lets the same
    // call bring the button back into view.
    ui::Rect f = self->containerView2->frame();
    f.size.height = self->collectionViewHeight + self->labelHeight + 2 * self->margin;
    self->containerView2->setFrame(f);
    self->containerView2->setHidden(false);
    self->buttonHeight = kButtonHeight;
    self->adjustFrame();
  });
  // With a grade selected, the item count of grid 2 has gone from 0 to 4, so it must be asked for
  // again.
  collectionView2->reloadData();
}

// ---------------------------------------------------------------- buttons

void OVPopViewInCustomerService::bottomButtonClicked() {
  if (!showSatisfaction) {
    finish(nullptr);  // back to the chat: nothing is sent
    return;
  }
  // Must be set before sending, which reads it to show the waiting message; the answer handler
  // reads it again before it reports the outcome and closes the form.
  showReply = true;
  sendSatisficationDataWithIfDetail(true);
}

void OVPopViewInCustomerService::closeButtonClick() {
  // The record goes out first, and the pop-up then closes without waiting for the answer.
  sendSatisficationDataWithIfDetail(false);
  finish(BlockCloseButtonClick);
}

// ---------------------------------------------------------------- sending

ns::Value OVPopViewInCustomerService::recordParameters(bool detail) {
  // Cleared on each call, so a reason deselected between two attempts does not stay set.
  Reason1 = Reason2 = Reason3 = Reason0 = 0;
  // The array follows the positions in grid 2, with Reason0 last. Selecting positions 0 and 3 sets
  // Reason1 and Reason0 to 1 and leaves the other two at 0.
  int32_t* flags[] = {&Reason1, &Reason2, &Reason3, &Reason0};
  if (selectedGrade() >= 0) {
    for (const auto& ip : collectionView2->indexPathsForSelectedItems()) {
      if (ip.item() >= 0 && ip.item() < 4)
        *flags[ip.item()] = 1;
    }
  }
  // solveProblem is sent in both kinds of record, as 2 when the question was not answered. Without
  // detail the grade and reasons go as 0 even if chosen: closing after a solved answer and a grade
  // of 5 sends solveProblem 1 and satisfactionId 0.
  return ns::Value::dict({{"soid", soid},
                          {"employeeId", employeeID},
                          {"customerId", customerID},
                          {"solveProblem", ifSolveProblem},
                          {"satisfactionId", detail ? satisfactionId : 0},
                          {"reason1", detail ? Reason1 : 0},
                          {"reason2", detail ? Reason2 : 0},
                          {"reason3", detail ? Reason3 : 0},
                          {"reason0", detail ? Reason0 : 0},
                          {"ifClose", true}});
}

void OVPopViewInCustomerService::sendSatisficationDataWithIfDetail(bool detail) {
  const ns::Value params = recordParameters(detail);
  auto self = shared_from_this();
  if (showReply)
    GlobalUtils::showMessageToView(kSendingText, self);

  std::weak_ptr<ui::View> weak = self;
  auto answered = [weak](bool ok) {
    auto pop = std::static_pointer_cast<OVPopViewInCustomerService>(weak.lock());
    // A record sent without a press of submit ends here quietly: no message, and no second call of
    // finish.
    if (!pop || !pop->showReply)
      return;
    GlobalUtils::dismissMBHudFromView(pop);
    // A failure leaves the form open with its choices, so the parent can press submit again. Only
    // a success goes on to finish.
    if (!ok) {
      GlobalUtils::showErrorWithStatus(kFailedText);
      return;
    }
    GlobalUtils::showSuccessWithStatus(kSentText);
    pop->finish(pop->BlockSubmitClick);
  };
  // Both handlers lead into answered, so the waiting message is removed in one place. The content
  // of the reply is not read: a request that succeeds counts as sent.
  OVHttpClient::httpGet(
      StartupSettings::webBase() + kEvaluatePath, params,
      [answered](const ns::Value&) { answered(true); },
      [answered](int64_t, const ns::Error&) { answered(false); });
}
