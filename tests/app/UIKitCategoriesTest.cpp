// The app's UIKit categories: hex colours with alpha, the avatar ring, the
// escaped HTML label, aspect-fit sizes, rotation and content-mode resizing.

#include <gtest/gtest.h>

#include "app/Common/ColorCategory.h"
#include "app/Common/ImageCategory.h"
#include "app/Common/LabelCategory.h"
#include "app/Common/ObjectCategory.h"
#include "app/Common/ViewCategory.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Layer.h"

namespace {

TEST(ColorCategory, HexWithAlpha) {
  auto black = app::color::colorWithHexWithAlpha("000000", 0.1);
  ASSERT_TRUE(black);
  EXPECT_EQ(*black, ui::Color::rgb(0, 0, 0, 0.1));
  auto orange = app::color::colorWithHexWithAlpha("#ff9935", 1);
  ASSERT_TRUE(orange);
  // Each pair of digits is one channel: ff is 255, 99 is 153 and 35 is 53. The leading "#" is
  // optional, as the call above shows.
  EXPECT_EQ(*orange, ui::Color::rgb255(255, 153, 53));
  // Too short or not hex: no colour rather than reading past the text.
  for (const char* bad : {"", "#", "ff99", "#ff993", "gg0000"})
    EXPECT_FALSE(app::color::colorWithHexWithAlpha(bad, 1)) << bad;
  // Upper and lower case digits may be mixed: 0a is 10, 1B is 27 and 2c is 44.
  EXPECT_EQ(app::color::getColor11("#0a1B2c"), (std::vector<int>{10, 27, 44}));
  EXPECT_EQ(app::color::colorWithHexAlpha(0x5a70d6, 1), ui::Color::rgb255(0x5a, 0x70, 0xd6));
  // The kit's colorWithHex is the one in effect.
  EXPECT_EQ(app::color::getColor("FFF"), ov::color::colorWithHex("FFF"));
}

TEST(ViewCategory, AvatarRingIsAddedOutsideTheView) {
  auto parent = std::make_shared<ui::View>(ui::Rect(0, 0, 200, 200));
  auto avatar = std::make_shared<ui::View>(ui::Rect(10, 10, 60, 60));
  parent->addSubview(avatar);
  app::view::setRoundImage(*avatar);
  EXPECT_EQ(avatar->layer().cornerRadius, 30);
  auto ring =
      app::view::setLayerBorderColor(*avatar, 2, *app::color::colorWithHexWithAlpha("000000", 0.1));
  ASSERT_NE(ring, nullptr);
  // The ring lies outside the view by its own width: 10 - 2 = 8 for the origin and 60 + 2 * 2 = 64
  // for the size. Its radius is half of that, 32, so it stays concentric with the avatar's 30.
  EXPECT_EQ(ring->frame, ui::Rect(8, 8, 64, 64));
  EXPECT_EQ(ring->cornerRadius, 32);
  EXPECT_EQ(ring->borderWidth, 2);
  app::view::setLayerBorderColor(*avatar, 2, ui::Color::blackColor());
  EXPECT_EQ(parent->layer().sublayers().size(), 2u);  // a second call adds a second ring
  // The ring is placed in the parent's layer, so a view without a parent gets none and the call
  // returns null.
  ui::View loose(ui::Rect(0, 0, 10, 10));
  EXPECT_EQ(app::view::setLayerBorderColor(loose, 2, ui::Color::blackColor()), nullptr);
}

TEST(LabelCategory, TextIsReadAsHtmlAndTheStyleQuoted) {
  const ns::Value style =
      ns::Value::dict({{"fontSize", "28"}, {"color", "565c6f"}, {"weight", "normal"}});
  // The size is scaled, here from 28 to 15, and printed with six decimals; the colour gains its
  // "#".
  EXPECT_EQ(app::label::styleText(style),
            "font-size:15.000000px;color:#565c6f;font-weight:normal;");
  // Quotes in a style value are escaped so that they cannot close the attribute. The text is left
  // as it is because it is meant to be read as HTML. Style keys that are not given are left out.
  EXPECT_EQ(app::label::htmlDocument("a<b>&\"c\"", ns::Value::dict({{"color", "1\" onload=\"x"}})),
            "<div style=\"color:#1&quot; onload=&quot;x;\">a<b>&\"c\"</div>");

  ui::Label label;
  app::label::parseHtml(label, ns::Value("班级<b>通知</b><br>明天&lt;8点&gt;"), style);
  ASSERT_TRUE(label.attributedText());
  EXPECT_EQ(label.text(), "班级通知\n明天<8点>");  // markup read, not shown as text
  // Nil, null, empty and "(null)" leave the label as it was, so the text from the first call must
  // still be there.
  for (const ns::Value& illegal :
       {ns::Value(), ns::Value::null(), ns::Value(""), ns::Value("(null)")}) {
    app::label::parseHtml(label, illegal, style);
    EXPECT_EQ(label.text(), "班级通知\n明天<8点>");
  }
}

TEST(ImageCategory, SizesRotationAndResizing) {
  // The smaller ratio wins: min(100/200, 100/100) is 0.5, giving 100 by 50. The next case has
  // min(2, 4) = 2, so sizes are also enlarged.
  EXPECT_EQ(app::image::sizeThatFits(ui::Size{200, 100}, {100, 100}), (ui::Size{100, 50}));
  EXPECT_EQ(app::image::sizeThatFits(ui::Size{200, 100}, {400, 400}), (ui::Size{400, 200}));

  auto img = ui::Image::withColor(ui::Color::redColor(), {300, 200});
  // A quarter turn swaps the sides, so 300 by 200 becomes 200 by 300 without an extra row or
  // column from rounding.
  auto turned = app::image::rotatedByDegrees(*img, 90);
  EXPECT_EQ(turned->pixelWidth(), 200);
  EXPECT_EQ(turned->pixelHeight(), 300);
  EXPECT_EQ((*turned->wholePixels())[3], 255);  // fully covered

  auto photo = ui::Image::withColor(ui::Color::blueColor(), {400, 300});
  auto fill = app::image::resizedImageWithContentMode(
      *photo, ui::ContentMode::ScaleAspectFill, {100, 100}, app::image::InterpolationQuality::High);
  ASSERT_TRUE(fill.ok());
  // Filling takes the larger ratio, 100/300, so the width is 400/3 = 133.3, rounded up to 134. The
  // result is not cropped to the requested square.
  EXPECT_EQ((*fill)->pixelWidth(), 134);
  EXPECT_EQ((*fill)->pixelHeight(), 100);
  auto fit = app::image::resizedImageWithContentMode(
      *photo, ui::ContentMode::ScaleAspectFit, {100, 100}, app::image::InterpolationQuality::High);
  // Fitting takes the smaller ratio, 100/400, so the height is 300/4 = 75.
  EXPECT_EQ((*fit)->pixelHeight(), 75);
  auto bad = app::image::resizedImageWithContentMode(*photo, ui::ContentMode::Center, {100, 100},
                                                     app::image::InterpolationQuality::High);
  ASSERT_FALSE(bad.ok());
  // Modes other than the supported ones give an error instead of an image, and its text holds the
  // mode's numeric value.
  EXPECT_EQ(bad.error().localizedDescription(), "Unsupported content mode: 4");

  auto view = std::make_shared<ui::ImageView>(photo);
  view->setFrame(ui::Rect(0, 0, 200, 200));
  // The photo's 400 by 300 fits the square view at a ratio of 0.5, so the visible image is 200 by
  // 150 rather than the full frame.
  EXPECT_EQ(app::view::contentSize(*view), (ui::Size{200, 150}));
}

// A dictionary becomes compact JSON text, while a bare string gives no value rather than a quoted
// one.
TEST(ObjectCategory, JsonTextOfCollectionsOnly) {
  EXPECT_EQ(app::object::dataFromDictionaryObject(ns::Value::dict({{"a", 1}})), "{\"a\":1}");
  EXPECT_FALSE(app::object::dataFromDictionaryObject(ns::Value("text")));
}

}  // namespace
