#pragma once
// The message cell the chat screen builds for each row: QuilMessageCell
// with the sender's name and the place of every view for a sent message
// (right side), a received one (left side, with the name row) or a hint
// (centred, no avatar). It shows the send status, colours the links of
// plain texts, narrows image bubbles to their picture, drives the voice
// bubble's playing state and gives the full row height.
//
// The side and hint layouts are chosen once, when the cell is built.
// Status, avatar and name follow each setModel(); backgrounds, link colours
// and the voice state are refreshed on every layout pass.
//
// A hint cell keeps the width limit of its layout (screen width - 20) when
// the class-wide bubbleMaxWidth arrives, and its bubble keeps the general
// bottom pin (10 above the row's bottom), so it stays inside its row of
// 26 + the hint text.

#include "chat/QuilMessageCell.h"

class QuilBaseMessageCell : public QuilMessageCell {
 public:
  static constexpr const char* kAppearanceClass = "QuilBaseMessageCell";

  // Adds the name and avatar values to the message cell's.
  class Appearance : public QuilMessageCell::Appearance {
   public:
    explicit Appearance(std::string cls) : QuilMessageCell::Appearance(std::move(cls)) {}
    void setAvatarSize(double v);
    double avatarSize() const;
    void setAvatarCornerRadius(double v);
    double avatarCornerRadius() const;
    void setMessageNameFont(const ui::Font& v);
    std::optional<ui::Font> messageNameFont() const;
    void setMessageNameColor(const ui::Color& v);
    std::optional<ui::Color> messageNameColor() const;
    void setMessageNameHeight(double v);
    double messageNameHeight() const;
    void setMessageNameIsHidden(bool v);
    bool messageNameIsHidden() const;
  };
  static Appearance appearance();

  QuilBaseMessageCell(Style style, const std::string& reuseIdentifier);
  ~QuilBaseMessageCell() override;

  static std::shared_ptr<QuilBaseMessageCell> initWithStyle(
      Style style,
      const std::string& reuseIdentifier,
      const std::shared_ptr<QuilMessageModel>& model);

  // The full row height: name row (received rows) + 20 + the message's.
  static double cellHeightWithModel(QuilMessageModel& model);

  // The message cell's content, then avatar, name and send status.
  void setModel(const std::shared_ptr<QuilMessageModel>& model) override;
  void layoutSubviews() override;

  // Colours the text label's links: blue and underlined (a link holding
  // `index` grey).
  void highlightLinksWithIndex(int64_t index);

  // --- look values ---
  double avatarSize() const { return avatarSize_; }
  // Stores it and replaces the avatar's width record.
  void setAvatarSize(double v);
  double avatarCornerRadius() const { return avatarCornerRadius_; }
  void setAvatarCornerRadius(double v);
  const std::optional<ui::Font>& messageNameFont() const { return messageNameFont_; }
  void setMessageNameFont(const ui::Font& v);
  const std::optional<ui::Color>& messageNameColor() const { return messageNameColor_; }
  void setMessageNameColor(const ui::Color& v);
  double messageNameHeight() const { return messageNameHeight_; }
  // Stores it and replaces the name's height record (0 for sent messages).
  void setMessageNameHeight(double v);
  bool messageNameIsHidden() const { return messageNameIsHidden_; }
  void setMessageNameIsHidden(bool v);
  // A hint cell keeps its own limit (see above).
  void setBubbleMaxWidth(double v) override;

  const std::shared_ptr<ui::LayoutConstraint>& avatarWidthConstraint() const {
    return avatarWidthConstraint_;
  }
  const std::shared_ptr<ui::LayoutConstraint>& nameHeightConstraint() const {
    return nameHeightConstraint_;
  }
  const std::shared_ptr<ui::LayoutConstraint>& bubbleWithImageConstraint() const {
    return bubbleWithImageConstraint_;
  }

 protected:
  void initWithModel(const std::shared_ptr<QuilMessageModel>& model) override;
  std::string appearanceClassName() const override { return kAppearanceClass; }

 private:
  void configureLayoutConstraintsWithModel(const QuilMessageModel* model);
  void configureSendLayoutConstraints();
  void configureRecvLayoutConstraints();
  void configureTipLayoutConstraints();
  void replaceContentRecord(std::shared_ptr<ui::LayoutConstraint>& slot,
                            std::shared_ptr<ui::LayoutConstraint> with);
  void limitBubbleToImage();
  void updateVoiceState();

  bool isTip_ = false;
  double avatarSize_ = 0;
  double avatarCornerRadius_ = 0;
  std::optional<ui::Font> messageNameFont_;
  std::optional<ui::Color> messageNameColor_;
  double messageNameHeight_ = 0;
  bool messageNameIsHidden_ = false;
  std::shared_ptr<ui::LayoutConstraint> avatarWidthConstraint_;
  std::shared_ptr<ui::LayoutConstraint> nameHeightConstraint_;
  std::shared_ptr<ui::LayoutConstraint> bubbleWithImageConstraint_;
};
