#pragma once
// The chat kit's resources: its localized texts and the folder of its
// images ("QuilUIResource.bundle/<name>"). The texts are compiled in; a key
// the kit does not know reads as the key itself, as a missing localized
// text does on the phone.

#include <string>

class QuilUIResource {
 public:
  // Prefix of the kit's image names.
  static constexpr const char* kBundlePrefix = "QuilUIResource.bundle/";

  // Keys of the texts (the values are in QuilUIResource.cpp).
  static constexpr const char* kHasRead = "hasRead";
  static constexpr const char* kMessageImage = "message.image1";
  static constexpr const char* kMessageVideo = "message.video1";
  static constexpr const char* kMessageLocation = "message.location1";
  static constexpr const char* kMessageFile = "message.file1";
  static constexpr const char* kMessageNoMessage = "message.noMessage";
  static constexpr const char* kInputPlaceHolder = "message.toolBar.inputPlaceHolder";
  static constexpr const char* kRecordTouch = "message.toolBar.record.touch";
  static constexpr const char* kRecordSend = "message.toolBar.record.send";
  static constexpr const char* kRecordUpCancel = "message.toolBar.record.upCancel";
  static constexpr const char* kRecordLoosenCancel = "message.toolBar.record.loosenCancel";

  // The text for `key`; the key itself when the kit has none.
  static std::string localizedString(const std::string& key);
  // True when the kit has a text for `key`.
  static bool hasString(const std::string& key);
  // "QuilUIResource.bundle/" + name.
  static std::string imageName(const std::string& name);
};
