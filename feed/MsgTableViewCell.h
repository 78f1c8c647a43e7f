#pragma once
// A row of the notice list: the grey box of the notice with its blue header
// band (tag left, time right), the picture, the text, the sender and the
// "查看详情" band of a notice with a link, each at its MsgModelFrame place.
// The cell takes the box's rectangle, so the row is as high as the box.

#include <memory>
#include <string>

#include "feed/MsgModelFrame.h"
#include "platform/uikit/TableViewCell.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class MsgTableViewCell : public ui::TableViewCell {
 public:
  static constexpr const char* kIdentifier = "MsgTableViewCell";
  static constexpr const char* kDetailText = "查看详情";

  explicit MsgTableViewCell(std::string reuseIdentifier = kIdentifier);

  std::shared_ptr<MsgModelFrame> messageFrame;
  std::shared_ptr<ui::View> contentBox;
  std::shared_ptr<ui::View> headerView;
  std::shared_ptr<ui::Label> tagLabel;
  std::shared_ptr<ui::Label> createTimeLabel;
  std::shared_ptr<ui::ImageView> pictureView;
  std::shared_ptr<ui::Label> contentLabel;
  std::shared_ptr<ui::Label> teacherNameLabel;
  std::shared_ptr<ui::View> msgDetailView;
  std::shared_ptr<ui::Label> detailLabel;

  void setMessageFrame(std::shared_ptr<MsgModelFrame> frame);

  // "yyyy-MM-dd HH:mm" in the device's time zone of a time text in
  // milliseconds since 1970.
  static std::string timeText(const std::string& milliseconds);
};
