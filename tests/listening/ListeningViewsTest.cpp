// Sentence row layouts and looks, the lesson header and the download overlay,
// laid out with the deterministic text metrics on a 375-point screen.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "listening/DownLoadView.h"
#include "listening/LessonHeaderView.h"
#include "listening/ListenContentView.h"
#include "listening/QDAudioInfoMessageFrame.h"
#include "listening/QDPlayerViewCell.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Testing.h"

namespace {

// Calls reset() on both sides of a test, so that one test's UI state reaches neither the next test
// here nor another suite in the same process.
class ListeningViewsTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::testing::reset(); }
  void TearDown() override { ui::testing::reset(); }

  // Returns a frame with a message but neither flag set. Callers change the flags afterwards, so
  // the checks also cover a layout that has to be worked out again after setMessage().
  static std::shared_ptr<QDAudioInfoMessageFrame> row(const std::string& text) {
    auto f = std::make_shared<QDAudioInfoMessageFrame>();
    f->setMessage(std::make_shared<QDAudioInfoMessage>(QDAudioInfoMessage{"http://h/a.mp3", text}));
    return f;
  }
  static std::string imageName(const std::shared_ptr<ui::Image>& image) {
    return image ? image->name() : "<none>";
  }
};

// One line of 18-point text is 22 points high; ten 7-letter words wrap four
// to a line in 325 points, so three lines.
const std::string kShort = "Hello, Tom.";
// The lines hold 4, 4 and 2 words, so the expected text height is 3 x 22 = 66, the value the
// wrapped cases give as `a`.
const std::string kLong =
    "abcdefg abcdefg abcdefg abcdefg abcdefg abcdefg abcdefg abcdefg abcdefg abcdefg";

TEST_F(ListeningViewsTest, RowLayoutFollowsTheTextAndTheCurrentSentence) {
  // `a` is the expected text height, from which all other heights follow. `change` is applied
  // after the message is set; its lambdas capture nothing, which lets them convert to a plain
  // function pointer.
  struct Case {
    const char* name;
    const std::string* text;
    double a;
    void (*change)(QDAudioInfoMessageFrame&);
    bool current;
  };
  const Case cases[] = {
      {"not current", &kShort, 22, [](QDAudioInfoMessageFrame&) {}, false},
      {"not current, wrapped", &kLong, 66, [](QDAudioInfoMessageFrame&) {}, false},
      {"current", &kShort, 22, [](QDAudioInfoMessageFrame& f) { f.setBSpeaking(true); }, true},
      {"current, wrapped", &kLong, 66, [](QDAudioInfoMessageFrame& f) { f.setBSpeaking(true); },
       true},
      {"current again off",
       &kLong,
       66,
       [](QDAudioInfoMessageFrame& f) {
         // Switching the current sentence off again has to give back the smaller layout: a height
         // of 66 + 43 = 109, not the 66 + 78 = 144 of a current row.
         f.setBSpeaking(true);
         f.setBSpeaking(false);
       },
       false},
      {"playing alone", &kShort, 22, [](QDAudioInfoMessageFrame& f) { f.setBPlaying(true); },
       false},
      {"playing after current",
       &kShort,
       22,
       [](QDAudioInfoMessageFrame& f) {
         // Playing has no effect on the layout, so the row keeps the height 22 + 78 = 100 it got
         // from being current.
         f.setBSpeaking(true);
         f.setBPlaying(true);
         f.setBPlaying(false);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = row(*c.text);
    c.change(*f);
    const double a = c.a;
    if (c.current) {
      // The wave starts 10 points below the text: 12.5 + a + 10 = a + 22.5. The state label starts
      // 10 points right of it (25 + 35 + 10 = 70) and shares its vertical centre. For a = 22 the
      // wave spans 44.5 to 79.5 and the label 49.5 to 74.5, both centred on 62.
      EXPECT_EQ(f->rectSentence(), ui::Rect(25, 12.5, 325, a));
      EXPECT_EQ(f->rectWave(), ui::Rect(25, a + 22.5, 35, 35));
      EXPECT_EQ(f->rectLabelState(), ui::Rect(70, a + 27.5, 100, 25));
      EXPECT_EQ(f->cfHeight(), a + 78);
    } else {
      // Without the wave and label the text sits slightly lower, at 15 instead of 12.5, and the
      // row is 35 points shorter: 65 instead of 100 for one line. The two unused frames must be
      // empty, because the cell relies on that to keep their views out of sight.
      EXPECT_EQ(f->rectSentence(), ui::Rect(25, 15, 325, a));
      EXPECT_EQ(f->rectWave(), ui::Rect());
      EXPECT_EQ(f->rectLabelState(), ui::Rect());
      EXPECT_EQ(f->cfHeight(), a + 43);
    }
    EXPECT_EQ(f->rectContent(), ui::Rect(0, 0, 375, f->cfHeight()));
  }
}

TEST_F(ListeningViewsTest, RowShowsEachOfItsThreeLooksOnOneReusedCell) {
  struct Look {
    const char* name;
    bool speaking;
    bool playing;
    std::string normalImage;
    double waveAlpha;
    bool animating;
    std::string stateText;
    ui::Color background;
  };
  const ui::Color current = ui::Color::rgb255(230, 231, 236);
  const ui::Color other = ui::Color::rgb255(243, 243, 247);
  // The order matters, because one cell goes through all the looks. "not current" expects the
  // alpha, animation and text of the playing look just before it; placed after a stopped look it
  // would need other values.
  const Look looks[] = {
      {"current and playing", true, true, "<none>", 1, true, "正在播放", current},
      {"current and stopped", true, false, "listening_stopicon.png", 0, false, "", current},
      {"current and playing again", true, true, "<none>", 1, true, "正在播放", current},
      {"not current", false, false, "<none>", 1, true, "正在播放", other},
      {"current after not current", true, false, "listening_stopicon.png", 0, false, "", current},
  };
  QDPlayerViewCell cell(ui::TableViewCell::Style::Default, "strRankCell");
  EXPECT_TRUE(cell.imageWave->isAnimating());  // started at creation
  ASSERT_EQ(cell.imageWave->animationImages().size(), 3u);
  EXPECT_EQ(imageName(cell.imageWave->animationImages()[2]), "wave3.png");
  EXPECT_EQ(cell.imageWave->animationDuration(), 1.0);
  for (const auto& look : looks) {
    SCOPED_TRACE(look.name);
    // The flags are set before the frame is handed over, since the cell is filled from the frame's
    // state in setAudioMessageFrame(). A later change to the frame is not covered here.
    auto f = row(kShort);
    f->setBSpeaking(look.speaking);
    f->setBPlaying(look.playing);
    cell.setAudioMessageFrame(f);
    EXPECT_EQ(cell.labelSentence->text(), kShort);
    EXPECT_EQ(cell.labelSentence->frame(), f->rectSentence());
    EXPECT_EQ(cell.btnImageWave->frame(), f->rectWave());
    EXPECT_EQ(cell.imageWave->frame(), f->rectWave());
    EXPECT_EQ(cell.labelPlayerState->frame(), f->rectLabelState());
    EXPECT_EQ(cell.viewContent->frame(), f->rectContent());
    EXPECT_EQ(imageName(cell.btnImageWave->imageForState(ui::kControlStateNormal)),
              look.normalImage);
    // The pressed icon is never removed, so a press over the animation shows it.
    EXPECT_EQ(imageName(cell.btnImageWave->imageForState(ui::kControlStateHighlighted)),
              "listening_stopicon_press.png");
    // A row that is not current keeps the previous state text and animation,
    // but inside empty frames.
    EXPECT_EQ(cell.imageWave->alpha(), look.waveAlpha);
    EXPECT_EQ(cell.imageWave->isAnimating(), look.animating);
    EXPECT_EQ(cell.labelPlayerState->text(), look.stateText);
    EXPECT_EQ(cell.viewContent->backgroundColor(), look.background);
    // The separator takes the last point inside the row, so it moves with the height: y = 99 for a
    // current one-line row of 100, y = 64 for another row of 65.
    EXPECT_EQ(cell.viewLine->frame(), ui::Rect(0, f->cfHeight() - 1, 375, 1));
  }
  // The cell refuses the highlighted state, so touching a row must not change its look.
  cell.setHighlighted(true, false);
  EXPECT_FALSE(cell.isHighlighted());
}

TEST_F(ListeningViewsTest, LessonHeaderHasItsBarAndTitle) {
  LessonHeaderView header({0, 0, 375, 30});
  // The bar is centred in the header's height, (30 - 15) / 2 = 7.5, and the title starts 5 points
  // after it, at 15 + 3 + 5 = 23.
  EXPECT_EQ(header.imageLine->frame(), ui::Rect(15, 7.5, 3, 15));
  EXPECT_EQ(header.imageLine->backgroundColor(), ui::Color::rgb255(91, 107, 217));
  EXPECT_EQ(header.labelTitle->frame(), ui::Rect(23, 0, 365, 30));
}

TEST_F(ListeningViewsTest, OverlayFillsItsTrackAndShowsWholePercentages) {
  DownLoadView overlay({0, 0, 375, 545});
  EXPECT_EQ(overlay.imageViewBg->frame(), ui::Rect(10, 200, 355, 45));
  EXPECT_EQ(imageName(overlay.imageViewBg->image()), "downloadbar1.png");
  EXPECT_EQ(imageName(overlay.imageViewUp->image()), "downloadbar2.png");
  EXPECT_EQ(overlay.labelProgressValue->frame(), ui::Rect(0, 280, 375, 30));
  EXPECT_EQ(overlay.labelProgressText->frame(), ui::Rect(0, 325, 375, 20));
  EXPECT_EQ(overlay.labelProgressText->text(), "正在下载音频～");
  EXPECT_EQ(overlay.labelProgressValue->text(), "0%");
  // At 0% the fill is already 58 points wide, its smallest width, and it shares the track's origin
  // and height.
  EXPECT_EQ(overlay.imageViewUp->frame(), ui::Rect(10, 200, 58, 45));

  struct Case {
    double v;
    double fill;  // 58 + v x (355 - 58)
    const char* text;
  };
  // At 0.5 the fill is 58 + 0.5 x 297 = 206.5. A value of 1.5 is capped to the full track of 355,
  // and the following 0 shows that the fill can shrink again. At 0.125 the width keeps its
  // fraction, 95.125, while 12.5 percent is shown as "12%". These inputs are exact in binary, so
  // the frames can be compared for equality.
  for (const Case c : {Case{0.5, 206.5, "50%"}, Case{1.5, 355, "100%"}, Case{0, 58, "0%"},
                       Case{0.125, 95.125, "12%"}}) {
    SCOPED_TRACE(c.v);
    overlay.setCfProgressValue(c.v);
    EXPECT_EQ(overlay.cfProgressValue(), std::min(c.v, 1.0));
    EXPECT_EQ(overlay.imageViewUp->frame(), ui::Rect(10, 200, c.fill, 45));
    EXPECT_EQ(overlay.labelProgressValue->text(), c.text);
  }
}

}  // namespace
