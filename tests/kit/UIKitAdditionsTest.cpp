// Hex colours, colour images, image transforms, view geometry and rounding,
// scrolling to edges and block targets of controls.

#include <gtest/gtest.h>

#include <cmath>

#include "kit/Additions/ButtonAdditions.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/Additions/ControlAdditions.h"
#include "kit/Additions/ImageAdditions.h"
#include "kit/Additions/ViewAdditions.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"

namespace {

// One input with its expected outcome; the components are compared only when valid is true.
struct HexCase {
  const char* text;
  bool valid;
  double r, g, b, a;
};

TEST(ColorAdditions, HexTextTable) {
  const double k5a = 0x5a / 255.0, k70 = 0x70 / 255.0, kd6 = 0xd6 / 255.0;
  // White space around the text and a "#" or "0x" prefix are dropped, after which 3, 4, 6 or 8 hex
  // digits are accepted. With 4 or 8 digits the last part is the alpha, so 5a70d680 has alpha 0x80
  // / 255; otherwise the alpha is 1.
  const HexCase cases[] = {
      {"5a70d6", true, k5a, k70, kd6, 1},
      {"#5a70d6", true, k5a, k70, kd6, 1},
      {"0x5a70d6", true, k5a, k70, kd6, 1},
      {"0X5A70D6", true, k5a, k70, kd6, 1},
      {"  5a70d6\n", true, k5a, k70, kd6, 1},
      {"5a70d680", true, k5a, k70, kd6, 0x80 / 255.0},
      {"FFF", true, 15 / 255.0, 15 / 255.0, 15 / 255.0, 1},  // one digit each, not widened
      {"#1234", true, 1 / 255.0, 2 / 255.0, 3 / 255.0, 4 / 255.0},
      {"5a70d", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
      {"#", false, 0, 0, 0, 0},
      {"0x", false, 0, 0, 0, 0},
      {"5a70d6000", false, 0, 0, 0, 0},
      {"zz70d6", false, 0, 0, 0, 0},
      {"红绿蓝", false, 0, 0, 0, 0},  // 9 bytes of UTF-8, not hex
      {"#\xff\xfe\x00\x01", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto color = ov::color::colorWithHex(c.text);
    ASSERT_EQ(color.has_value(), c.valid);
    // A rejected text yields no colour, so there is nothing to dereference below.
    if (!c.valid)
      continue;
    EXPECT_NEAR(color->red(), c.r, 1e-9);
    EXPECT_NEAR(color->green(), c.g, 1e-9);
    EXPECT_NEAR(color->blue(), c.b, 1e-9);
    EXPECT_NEAR(color->alpha(), c.a, 1e-9);
  }
  EXPECT_NEAR(ov::color::colorWithHexStringAlpha("5a70d6", 0.3)->alpha(), 0.3, 1e-9);
}

TEST(ColorAdditions, HexFromColor) {
  EXPECT_EQ(ov::color::hexFromUIColor(ui::Color::redColor()), "#ff0000");
  // 0.5 x 255 is 127.5, which is cut to 127 (7f), not rounded up to 80.
  EXPECT_EQ(ov::color::hexFromUIColor(ui::Color::grey(0.5)), "#7f7f7f");
  // A pattern colour gives a fixed white in capitals, unlike the lower-case digits of computed
  // results.
  EXPECT_EQ(ov::color::hexFromUIColor(ui::Color::pattern("bg.png")), "#FFFFFF");
  // The way there and back must be exact: although components are cut to whole numbers, 0x5a / 255
  // has to return as 5a.
  EXPECT_EQ(ov::color::hexFromUIColor(*ov::color::colorWithHex("5a70d6")), "#5a70d6");
  // Hand-made components outside 0..1 are clamped.
  EXPECT_EQ(ov::color::hexFromUIColor(ui::Color::rgb(2, -1, 0.5)), "#ff007f");
  auto random = ov::color::randomColor();
  EXPECT_EQ(random.alpha(), 1);
  // The largest component is the brightness, so whatever colour was drawn, it must be at least
  // half bright.
  EXPECT_GE(std::max({random.red(), random.green(), random.blue()}), 0.5 - 1e-9);
}

// A 2 x 1 image: red then blue.
std::shared_ptr<ui::Image> redBlue() {
  // Four bytes a pixel in the order red, green, blue, alpha. The tests below index into this
  // layout: byte 2 is the blue of the first pixel and byte 7 the alpha of the second.
  return ui::Image::withPixels(2, 1, {255, 0, 0, 255, 0, 0, 255, 255});
}

TEST(ImageAdditions, ColourImagesCropsAndRotations) {
  auto one = ov::image::createImageWithColor(ui::Color::orangeColor());
  EXPECT_EQ(one->pixelWidth(), 1);
  EXPECT_EQ(one->pixelHeight(), 1);
  EXPECT_EQ(one->scale(), 1);
  EXPECT_EQ(one->fillColor(), ui::Color::orangeColor());

  auto src = redBlue();
  auto r90 = ov::image::rotate(*src, 90);  // anticlockwise: blue on top
  // A quarter turn swaps the sides, from 2 x 1 to 1 x 2.
  ASSERT_EQ(r90->pixelWidth(), 1);
  ASSERT_EQ(r90->pixelHeight(), 2);
  EXPECT_EQ((*r90->wholePixels())[2], 255);  // top pixel blue
  auto cw90 = ov::image::rotateCW90(*src);
  // Angles count anticlockwise, so a clockwise quarter turn equals 270, and -270 below equals 90.
  EXPECT_EQ((*cw90->wholePixels()), (*ov::image::rotate(*src, 270)->wholePixels()));
  EXPECT_EQ((*cw90->wholePixels())[0], 255);  // clockwise: red on top
  EXPECT_EQ((*ov::image::rotate(*src, -270)->wholePixels()), (*r90->wholePixels()));
  // An angle that is not a quarter turn gives an empty image of size 0 x 0, not a null pointer.
  auto odd = ov::image::rotate(*src, 45);
  EXPECT_EQ(odd->pixelWidth(), 0);
  EXPECT_EQ(odd->pixelHeight(), 0);

  auto crop = ov::image::imageAtRect(*src, ui::Rect(1, 0, 5, 5));  // clipped to the image
  ASSERT_NE(crop, nullptr);
  EXPECT_EQ(crop->pixelWidth(), 1);
  EXPECT_EQ((*crop->wholePixels())[2], 255);
  // A rectangle wholly outside the image gives null, whereas a partial overlap is cut to the part
  // inside.
  EXPECT_EQ(ov::image::imageAtRect(*src, ui::Rect(5, 5, 1, 1)), nullptr);

  auto scaled = ov::image::imageWithScaleImage(*src, {4, 2});
  EXPECT_EQ(scaled->pixelWidth(), 4);
  EXPECT_EQ((*scaled->wholePixels())[0], 255);          // left half red
  EXPECT_EQ((*scaled->wholePixels())[3 * 4 + 2], 255);  // right half blue
}

TEST(ImageAdditions, BlackToTransparentNeedsMatchingSizes) {
  auto src = redBlue();
  // The second pixel differs from black only by a green of 9, which is enough to clear the pixel
  // under it.
  auto mask = ui::Image::withPixels(2, 1, {0, 0, 0, 255, 0, 9, 0, 255});
  auto out = ov::image::imageBlackToTransparent(*src, *mask);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ((*out->wholePixels())[3], 255);  // under black: kept
  EXPECT_EQ((*out->wholePixels())[7], 0);    // under non-black: transparent
  EXPECT_EQ(
      ov::image::imageBlackToTransparent(*src, *ov::image::imageWithColor(ui::Color::redColor())),
      nullptr);
}

TEST(ViewAdditions, FrameAccessorsChangeOnlyTheirValue) {
  ui::View v(ui::Rect(10, 20, 30, 40));
  // Setting an edge moves the view and keeps its size: a right edge at 100 with width 30 puts the
  // left at 70.
  ov::view::setRight(v, 100);
  EXPECT_EQ(v.frame(), ui::Rect(70, 20, 30, 40));
  ov::view::setBottom(v, 100);
  EXPECT_EQ(v.frame(), ui::Rect(70, 60, 30, 40));
  ov::view::setCenterX(v, 0);
  EXPECT_EQ(ov::view::left(v), -15);
  // The height grows or shrinks from the top edge, so the bottom becomes 60 + 10 = 70.
  ov::view::setHeight(v, 10);
  EXPECT_EQ(ov::view::bottom(v), 70);
  EXPECT_EQ(ov::view::width(v), 30);
}

TEST(ViewAdditions, RoundingAndBorders) {
  ui::View v(ui::Rect(0, 0, 60, 60));
  // Setting a radius also turns on clipping and gives the layer a clear border one point wide.
  ov::view::setRadius(v, 8);
  EXPECT_TRUE(v.layer().masksToBounds);
  EXPECT_EQ(v.layer().cornerRadius, 8);
  EXPECT_EQ(v.layer().borderWidth, 1);
  EXPECT_EQ(v.layer().borderColor, ui::Color::clearColor());
  ov::view::setRound(v);
  // Half of the 60 point side, which makes the square view a circle.
  EXPECT_EQ(v.layer().cornerRadius, 30);
  ov::view::setLayerBorder(v, 2, 5, ui::Color::redColor());
  EXPECT_EQ(v.layer().borderWidth, 2);
  EXPECT_EQ(v.layer().cornerRadius, 5);
  EXPECT_EQ(v.layer().borderColor, ui::Color::redColor());
}

TEST(ViewAdditions, OwningControllerAndScrollEdges) {
  auto vc = std::make_shared<ui::ViewController>();
  auto child = std::make_shared<ui::View>();
  vc->view()->addSubview(child);
  EXPECT_EQ(ov::view::viewController(*child), vc);
  // A view that belongs to no controller gives null.
  EXPECT_EQ(ov::view::viewController(ui::View()), nullptr);

  auto sp = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 100, 200));
  auto& s = *sp;
  s.setContentSize({300, 150});
  // The insets are top 10, left 5, bottom 20 and right 7; the offsets below follow from them.
  s.setContentInset({10, 5, 20, 7});
  ov::scroll::scrollToBottom(s, false);
  // Content height less view height plus bottom inset: 150 - 200 + 20 = -30.
  EXPECT_EQ(s.contentOffset().y, -30);  // shorter content: negative offset
  ov::scroll::scrollToRight(s, false);
  // 300 - 100 + 7 = 207 across, while the vertical offset is kept.
  EXPECT_EQ(s.contentOffset(), (ui::Point{207, -30}));
  ov::scroll::scrollToTop(s, false);
  ov::scroll::scrollToLeft(s, false);
  // The top and left edges lie at minus their insets.
  EXPECT_EQ(s.contentOffset(), (ui::Point{-5, -10}));
}

TEST(ControlAdditions, BlockTargets) {
  auto b = std::make_shared<ui::Button>();
  int first = 0, second = 0;
  ov::control::addBlockForControlEvents(*b, ui::kControlEventTouchUpInside,
                                        [&](ui::Control&) { ++first; });
  ov::control::addBlockForControlEvents(*b, 0, [&](ui::Control&) { ++first; });
  // The block added for an event mask of 0 is not registered, so just the first one is listed.
  EXPECT_EQ(ov::control::allUIControlBlockTargets(*b).size(), 1u);
  ov::control::setBlockForControlEvents(*b,
                                        ui::kControlEventTouchUpInside | ui::kControlEventTouchDown,
                                        [&](ui::Control&) { ++second; });
  // Setting replaces the block already there for touch up inside, where adding would have kept
  // both.
  ASSERT_EQ(ov::control::allUIControlBlockTargets(*b).size(), 1u);
  b->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);

  // Removing one of its events keeps the block for the other.
  ov::control::removeAllBlocksForControlEvents(*b, ui::kControlEventTouchUpInside);
  auto left = ov::control::allUIControlBlockTargets(*b);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->events, ui::kControlEventTouchDown);
  b->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  b->sendActionsForControlEvents(ui::kControlEventTouchDown);
  // One more than before: after the removal, touch up inside no longer runs the block and touch
  // down still does.
  EXPECT_EQ(second, 2);

  ov::control::removeAllTargets(*b);
  EXPECT_TRUE(ov::control::allUIControlBlockTargets(*b).empty());
  EXPECT_EQ(b->actionCount(), 0u);
}

TEST(ButtonAdditions, FactoriesAndTitleColours) {
  auto b =
      ov::button::initWithFrameColor(ui::Rect(0, 0, 80, 30), "OK", ui::Color::rgb(0.5, 0.05, 1));
  EXPECT_EQ(b->titleForState(ui::kControlStateNormal), "OK");
  // The pressed background is the frame colour with 0.1 taken from each component and a floor of
  // 0: 0.5 gives 0.4, 0.05 gives 0 and 1 gives 0.9.
  auto high = b->backgroundImageForState(ui::kControlStateHighlighted)->fillColor();
  ASSERT_TRUE(high);
  EXPECT_NEAR(high->red(), 0.4, 1e-9);
  EXPECT_NEAR(high->green(), 0, 1e-9);
  EXPECT_NEAR(high->blue(), 0.9, 1e-9);
  ov::button::setTitleColor(*b, ui::Color::blueColor());
  // One call sets the pressed title too, as the same colour at alpha 0.4.
  EXPECT_EQ(b->titleColorForState(ui::kControlStateHighlighted),
            ui::Color::blueColor().withAlpha(0.4));
}

}  // namespace
