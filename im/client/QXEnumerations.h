#pragma once
// The numbers the app compares message values against. Chat type,
// direction, status and download status carry the core's numbers; a body
// type is the core's body kind + 1.

#include <cstdint>

enum QXMessageBodyType : int32_t {
  QXMessageBodyTypeText = 1,
  QXMessageBodyTypeImage = 2,
  QXMessageBodyTypeVideo = 3,
  QXMessageBodyTypeLocation = 4,
  QXMessageBodyTypeVoice = 5,
  QXMessageBodyTypeFile = 6,
  QXMessageBodyTypeCmd = 7,
};

enum QXChatType : int32_t {
  QXChatTypeChat = 0,
  QXChatTypeGroupChat = 1,
  QXChatTypeChatRoom = 2,
};

enum QXMessageDirection : int32_t {
  QXMessageDirectionSend = 0,
  QXMessageDirectionReceive = 1,
};

enum QXMessageStatus : int32_t {
  QXMessageStatusPending = 0,
  QXMessageStatusDelivering = 1,
  QXMessageStatusSucceeded = 2,
  QXMessageStatusFailed = 3,
};

enum QXDownloadStatus : int32_t {
  QXDownloadStatusDownloading = 0,
  QXDownloadStatusSucceeded = 1,
  QXDownloadStatusFailed = 2,
  QXDownloadStatusPending = 3,
};

// A conversation's type; the core's numbers.
enum QXConversationType : int32_t {
  QXConversationTypeChat = 0,
  QXConversationTypeGroupChat = 1,
  QXConversationTypeChatRoom = 2,
};

// Paging direction: older than the reference point (up) or newer (down).
// Pages come back in ascending time order either way.
enum QXMessageSearchDirection : int32_t {
  QXMessageSearchDirectionUp = 0,
  QXMessageSearchDirectionDown = 1,
};
