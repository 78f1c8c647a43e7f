// The chat kit's face codes: conversion to system emoji for plain-text
// places, to inline images for bubbles and the input bar, and back.

#include <gtest/gtest.h>

#include "chat/kit/QuilEmoji.h"
#include "chat/kit/QuilEmotionEscape.h"
#include "chat/kit/QuilUIResource.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Font.h"

TEST(QuilEmojiTest, ConvertsKnownCodesAndLeavesOtherBracketsAlone) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      {"你好", "你好"},
      {"[微笑]", "😊"},
      {"早[微笑][强]!", "早😊👍!"},
      {"[[微笑]]", "[😊]"},       // nested brackets: the inner code counts
      {"[不存在]", "[不存在]"},  // unknown code
      {"[微笑", "[微笑"},        // unclosed
      {"[微][笑]", "[微][笑]"},  // split code
      {"a]b[OK", "a]b[OK"},      // brackets the wrong way round
      {"[ok][OK]", "[ok]👌"},     // codes are exact, not case-folded
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuilEmoji::convertToSystemEmoji(c.text), c.expected) << c.text;
    // Replacing the codes finds the same codes as splitting the text.
    std::string joined;
    for (const auto& piece : QuilEmoji::split(c.text))
      joined += piece.isFace ? "<face>" : piece.text;
    EXPECT_EQ(QuilEmoji::replacingFaces(c.text, "<face>"), joined) << c.text;
  }

  // Every face has a distinct code and an emoji.
  for (const auto& f : QuilEmoji::faces()) {
    EXPECT_TRUE(QuilEmoji::isFaceCode(f.code));
    EXPECT_EQ(QuilEmoji::emojiForCode(f.code), f.emoji);
    EXPECT_TRUE(QuilEmoji::stringContainsEmoji(f.emoji)) << f.code;
  }
  EXPECT_FALSE(QuilEmoji::stringContainsEmoji("abc你好[微笑]"));
  EXPECT_TRUE(QuilEmoji::stringContainsEmoji("a😀"));
}

TEST(QuilEmojiTest, LongTextWithManyOpenBracketsConvertsInOnePass) {
  std::string text(200000, '[');
  text += "[微笑]";
  EXPECT_EQ(QuilEmoji::convertToSystemEmoji(text), std::string(200000, '[') + "😊");
}

TEST(QuilEmotionEscapeTest, RoundTripsFaceCodesThroughAttachments) {
  const ui::Font font = ui::Font::systemFontOfSize(15);
  const std::string texts[] = {
      "", "plain", "[微笑]", "老师好[强][强]，收到[OK]", "[[微笑]]", "[不存在]x", "😀[玫瑰]",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const ui::AttributedString a = QuilEmotionEscape::attributedStringFromText(text, font);
    EXPECT_EQ(QuilEmotionEscape::textFromAttributedString(a), text);
    // Every character has the font; every code is one attachment character.
    for (int64_t i = 0; i < a.length(); ++i)
      EXPECT_EQ(a.attributesAt(i).font, font) << i;
  }

  const auto a = QuilEmotionEscape::attributedStringFromText("早[微笑]好[OK]", font);
  EXPECT_EQ(a.length(), 4);
  const auto atts = a.attachments();
  ASSERT_EQ(atts.size(), 2u);
  EXPECT_EQ(atts[0].location, 1);
  EXPECT_EQ(atts[0].attachment.imageName, "[微笑]");
  EXPECT_EQ(atts[0].attachment.bounds, ui::Rect(0, 0, 15, 15));
  EXPECT_EQ(atts[1].location, 3);
  EXPECT_EQ(atts[1].attachment.imageName, "[OK]");

  // An input edited face by face reads back as codes in order.
  ui::AttributedString typed("hi");
  typed.append(QuilEmotionEscape::attributedStringForFace("[玫瑰]", font));
  typed.insert(QuilEmotionEscape::attributedStringForFace("[微笑]", font), 0);
  EXPECT_EQ(QuilEmotionEscape::textFromAttributedString(typed), "[微笑]hi[玫瑰]");
}

TEST(QuilUIResourceTest, KitTextsAndImageNames) {
  for (const char* key :
       {QuilUIResource::kHasRead, QuilUIResource::kMessageImage, QuilUIResource::kMessageVideo,
        QuilUIResource::kMessageLocation, QuilUIResource::kMessageFile,
        QuilUIResource::kMessageNoMessage, QuilUIResource::kInputPlaceHolder,
        QuilUIResource::kRecordTouch, QuilUIResource::kRecordSend}) {
    EXPECT_TRUE(QuilUIResource::hasString(key)) << key;
    EXPECT_NE(QuilUIResource::localizedString(key), key);
  }
  EXPECT_EQ(QuilUIResource::localizedString("no.such.key"), "no.such.key");
  EXPECT_EQ(QuilUIResource::imageName("messageSendFail"), "QuilUIResource.bundle/messageSendFail");
}
