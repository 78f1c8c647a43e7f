#pragma once
// The bubble inside a message cell: the view that carries the bubble image
// and the content of one message. A cell creates it with its margin and
// side, picks one layout for the bubble's whole life (a set-up call) and
// passes later margins to that layout's margin update. Each layout creates
// its views inside the background image view (the tip: inside the bubble)
// and places them with layout constraint records collected in
// `marginConstraints` and added to the bubble; a margin update with new
// insets removes that list and builds it again, so every record of the list
// (the fixed widths and heights included) is replaced. An update with the
// current insets changes nothing.
//
// Layouts:
//   notice card   setupNotiBubbleView / updateNotiMargin
//   homework card setupHomeworkBubbleView / updateHomeworkMargin
//   tip           setupTipBubbleView / updateTipMargin
//   common card   setupCommonBubbleView / updateCommonMargin
//   share card    setupShareBubbleView / updateShareMargin
//   chat kit      setup{Text,Image,Video,Location,Voice,File,Gif}BubbleView
//                 with update{...}Margin (chat/kit/QuilBubbleViewKitLayouts.cpp)
// The cards are 240 wide; their height follows from their content. The
// cell fills texts, images, fonts and colours.

#include <memory>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/View.h"

namespace ui {
class ImageView;
class Label;
class LayoutConstraint;
}  // namespace ui

class QuilBubbleView : public ui::View {
 public:
  using ConstraintList = std::vector<std::shared_ptr<ui::LayoutConstraint>>;

  // Fixed sizes of the card layouts.
  static constexpr double kCardWidth = 240;
  static constexpr double kHeaderHeight = 24;
  static constexpr double kHeaderInset = 5;
  static constexpr double kDetailHeight = 16.7;
  static constexpr double kShareImageSide = 40;
  static constexpr double kShareBodyHeight = 40;
  static constexpr double kTipCornerRadius = 14;
  // The detail row's text and colour.
  static constexpr const char* kDetailText = "查看详情>";
  static constexpr const char* kDetailColor = "5b6bd9";
  static constexpr const char* kTipBackgroundColor = "DAE0E6";

  QuilBubbleView(const ui::EdgeInsets& margin, bool isSender);
  ~QuilBubbleView() override;
  static std::shared_ptr<QuilBubbleView> initWithMargin(const ui::EdgeInsets& margin,
                                                        bool isSender);

  bool isSender() const { return isSender_; }
  const ui::EdgeInsets& margin() const { return margin_; }
  // The records of the current layout that depend on the margin.
  const ConstraintList& marginConstraints() const { return marginConstraints_; }
  // Made on first use: clear, filling the bubble (top, bottom, vertical
  // centre, left and right pinned to it).
  std::shared_ptr<ui::ImageView> backgroundImageView();

  // Content views; each exists once a layout that uses it is set up.
  std::shared_ptr<ui::Label> textLabel;
  std::shared_ptr<ui::ImageView> imageView;
  std::shared_ptr<ui::ImageView> customNameImageView;  // header strip
  std::shared_ptr<ui::Label> customNameLabel;          // card title
  std::shared_ptr<ui::Label> customDetailLabel;        // "查看详情>"
  std::shared_ptr<ui::Label> notificationContentLabel;
  std::shared_ptr<ui::ImageView> shareImageView;
  std::shared_ptr<ui::Label> shareContentLabel;
  std::shared_ptr<ui::Label> tipTextLabel;
  std::shared_ptr<ui::ImageView> videoImageView;
  std::shared_ptr<ui::ImageView> videoTagView;
  std::shared_ptr<ui::ImageView> locationImageView;
  std::shared_ptr<ui::Label> locationLabel;
  std::shared_ptr<ui::ImageView> voiceImageView;
  std::shared_ptr<ui::Label> voiceDurationLabel;
  std::shared_ptr<ui::View> isReadView;
  std::shared_ptr<ui::ImageView> fileIconView;
  std::shared_ptr<ui::Label> fileNameLabel;
  std::shared_ptr<ui::Label> fileSizeLabel;

  // Set by the cell before the share set-up; read by the set-up and by
  // every rebuild, so it must not change afterwards.
  bool shareImageShow = false;
  // The message's extension dictionary, set by the cell before the set-up.
  ns::Value messageExt;

  // --- card layouts (QuilBubbleView.cpp, QuilBubbleViewCards.cpp) ---
  void setupNotiBubbleView();
  void updateNotiMargin(const ui::EdgeInsets& margin);
  // The notice card's views; the detail row is 0 high and hidden when
  // messageExt's homework status is "CHECK_FINISH" or "CHECK_UNFINISH".
  void setupHomeworkBubbleView();
  void updateHomeworkMargin(const ui::EdgeInsets& margin);
  void setupTipBubbleView();
  void updateTipMargin(const ui::EdgeInsets& margin);
  void setupCommonBubbleView();
  void updateCommonMargin(const ui::EdgeInsets& margin);
  void setupShareBubbleView();
  void updateShareMargin(const ui::EdgeInsets& margin);

  // --- the chat kit's layouts (chat/kit/QuilBubbleViewKitLayouts.cpp) ---
  // Text: the text label inside the margin.
  void setupTextBubbleView();
  void updateTextMargin(const ui::EdgeInsets& margin);
  // Image: the image view filling the bubble.
  void setupImageBubbleView();
  void updateImageMargin(const ui::EdgeInsets& margin);
  // Video: the picture filling the bubble, the play mark centred on it.
  void setupVideoBubbleView();
  void updateVideoMargin(const ui::EdgeInsets& margin);
  // Location: the map preview filling the bubble, the address along its
  // bottom inside the margin.
  void setupLocationBubbleView();
  void updateLocationMargin(const ui::EdgeInsets& margin);
  // Voice: the speaker on the bubble's outer side, the duration beside it,
  // the unplayed mark just outside a received bubble.
  void setupVoiceBubbleView();
  void updateVoiceMargin(const ui::EdgeInsets& margin);
  // File: the icon on the left, name over size to its right.
  void setupFileBubbleView();
  void updateFileMargin(const ui::EdgeInsets& margin);
  // Big emotion: the image view filling the bubble, no bubble image.
  void setupGifBubbleView();
  void updateGifMargin(const ui::EdgeInsets& margin);

  // The detail row is hidden for checked homework (see setupHomeworkBubbleView).
  bool isCheckedHomework() const;

 private:
  // Stores a changed margin and runs `rebuild`; false (nothing done) when
  // all four insets are the current ones.
  bool replaceMargin(const ui::EdgeInsets& margin, void (QuilBubbleView::*rebuild)());
  // Removes the current list from the bubble and installs `list` instead.
  void installMarginConstraints(ConstraintList list);
  // Views shared by the cards.
  void createCardHeader();
  void createDetailLabel();
  // Records shared by the cards.
  void addCardHeaderConstraints(ConstraintList& list);
  void addDetailConstraints(ConstraintList& list, double height);
  // The notice card's views and records (also the homework and common cards').
  void createNoticeCardViews();
  void installNoticeCardConstraints(double detailHeight);

  void setupNotiBubbleMarginConstraints();
  void setupHomeworkBubbleMarginConstraints();
  void setupTipBubbleConstraints();
  void setupTipBubbleMarginConstraints();
  void setupCommonBubbleMarginConstraints();
  void setupShareBubbleMarginConstraints();
  void setupTextBubbleMarginConstraints();
  void setupImageBubbleMarginConstraints();
  void setupVideoBubbleMarginConstraints();
  void setupLocationBubbleMarginConstraints();
  void setupVoiceBubbleMarginConstraints();
  void setupFileBubbleMarginConstraints();
  void setupGifBubbleMarginConstraints();

  bool isSender_;
  ui::EdgeInsets margin_;
  ConstraintList marginConstraints_;
  std::shared_ptr<ui::ImageView> backgroundImageView_;
  bool shareImageShowAtSetup_ = false;
};
