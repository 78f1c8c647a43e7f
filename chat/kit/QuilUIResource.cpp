/*
 * Serves the chat kit's texts from one fixed map and builds the names of its bundled images.
 */
#include "chat/kit/QuilUIResource.h"

#include <map>

namespace {

// The map is built on the first call, so lookups work even while other static objects are still
// being constructed. Texts holding %@ come back unfilled, and the caller puts the names in.
const std::map<std::string, std::string>& table() {
  static const std::map<std::string, std::string> kTexts = {
      {"hasRead", "已读"},
      {"message.image1", "[图片]"},
      {"message.video1", "[视频]"},
      {"message.location1", "[位置]"},
      {"message.file1", "[文件]"},
      {"message.voice1", "[语音]"},
      {"message.noMessage", "没有更多消息了"},
      {"message.toolBar.inputPlaceHolder", "输入新消息"},
      {"message.toolBar.record.touch", "按住说话"},
      {"message.toolBar.record.send", "松开发送"},
      {"message.toolBar.record.upCancel", "手指上滑，取消发送"},
      {"message.toolBar.record.loosenCancel", "松开手指，取消发送"},
      {"message.downloadingImage", "正在下载图片..."},
      {"message.imageFail", "图片下载失败"},
      {"message.thumImageFail", "缩略图下载失败"},
      {"message.downloadingVideo", "正在下载视频..."},
      {"message.videoFail", "视频下载失败"},
      {"message.downloadingAudio", "正在下载语音，请稍后点击"},
      {"message.startRecordFail", "录音失败"},
      {"media.timeShort", "录音时间太短"},
      {"receiveCmd", "收到一条命令消息"},
      {"delete", "删除"},
      {"copy", "复制"},
      {"chatroom.joining", "正在加入聊天室..."},
      {"chatroom.joinFailed", "加入聊天室%@失败"},
      {"chatroom.join", "%@加入聊天室%@"},
      {"chatroom.leave", "%@离开聊天室%@"},
      {"chatroom.remove", "你已被移出聊天室%@"},
  };
  return kTexts;
}

}  // namespace

// "delete" gives "删除", while an unknown "foo" gives "foo", so a missing text shows up on screen as
// its key.
std::string QuilUIResource::localizedString(const std::string& key) {
  const auto it = table().find(key);
  return it == table().end() ? key : it->second;
}

// Tells a missing text from a found one, which the fallback of localizedString() hides.
bool QuilUIResource::hasString(const std::string& key) {
  return table().count(key) > 0;
}

std::string QuilUIResource::imageName(const std::string& name) {
  return kBundlePrefix + name;
}
