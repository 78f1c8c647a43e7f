/*
 * Checks the capture pipeline beneath the camera screen: how session, input, output and preview
 * are put together, how pictures are scaled and turned, and how a tap sets focus and exposure.
 * configure() creates the manager and must run before a test uses it. Device changes happen on the
 * manager's session queue and are read after settle(), while pictures come back on another thread
 * and signal the polling main thread through atomics.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/KXCaptureSessionManager.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/StillImageOutput.h"
#include "platform/av/VideoPreviewLayer.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/uikit/Device.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/Screen.h"
#include "tests/app/AppViewsFixture.h"

namespace {

// A picture whose top-left quarter is red and the rest blue.
std::shared_ptr<ui::Image> marked(int w, int h) {
  // Four bytes a pixel, all zero at first, so the loop can leave green untouched. Widening to
  // size_t comes first, which keeps the product out of int arithmetic.
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      const bool red = x < w / 2 && y < h / 2;
      p[0] = red ? 255 : 0;
      p[2] = red ? 0 : 255;
      p[3] = 255;
    }
  return ui::Image::withPixels(w, h, std::move(px));
}

bool redAt(const ui::Image& image, int x, int y) {
  // The pixels stay in a local because p points into them.
  const auto pWhole = image.wholePixels();
  const uint8_t* p = &(*pWhole)[(size_t(y) * image.pixelWidth() + x) * 4];
  // The limits leave room for slight colour changes from redrawing, while pure blue still fails
  // both.
  return p[0] > 200 && p[2] < 50;
}

}  // namespace

class CaptureSessionTest : public AppViewsTest {
 protected:
  void SetUp() override {
    AppViewsTest::SetUp();
    av::resetCamera();
    ui::Device::current().reset();
    parent = ui::make<ui::View>(ui::Rect(0, 0, 375, 667));
  }
  void TearDown() override {
    // Destroying the manager stops its session and takes the preview out of parent, so it goes
    // before the camera is reset.
    manager.reset();
    av::resetCamera();
    ui::Device::current().reset();
    AppViewsTest::TearDown();
  }

  void configure() {
    manager = std::make_unique<KXCaptureSessionManager>();
    manager->configureWithParentLayer(parent, ui::Rect(0, 0, 375, 617));
  }
  // Needs an accepted input: inputDevice() is null when the session refused the camera.
  std::shared_ptr<av::CaptureDevice> camera() const { return manager->inputDevice()->device(); }
  // Waits for the session queue to finish what it was given.
  void settle() {
    // The queue runs its blocks in order, so this empty one returns only after those before it.
    manager->sessionQueue()->sync([] {});
  }

  std::shared_ptr<ui::View> parent;
  std::unique_ptr<KXCaptureSessionManager> manager;
};

TEST_F(CaptureSessionTest, ConfigurationBuildsTheWholePipelineWithoutStartingIt) {
  configure();
  EXPECT_EQ(manager->scaleNum, 1.0);
  EXPECT_EQ(manager->sessionQueue()->label(), "session queue");
  EXPECT_EQ(manager->session()->sessionPreset(), av::kCaptureSessionPresetPhoto);
  EXPECT_FALSE(manager->session()->isRunning());
  auto layer = manager->previewLayer();
  // This gravity stretches the picture over the whole layer, so a tap divided by the layer's size
  // gives its place in the picture without allowing for margins.
  EXPECT_EQ(layer->videoGravity, av::kLayerVideoGravityResize);
  EXPECT_EQ(layer->frame, ui::Rect(0, 0, 375, 617));
  EXPECT_EQ(layer->orientation, av::CaptureVideoOrientation::Portrait);
  ASSERT_EQ(parent->layer().sublayers().size(), 1u);
  EXPECT_EQ(parent->layer().sublayers()[0], layer);
  ASSERT_TRUE(manager->inputDevice());
  EXPECT_EQ(camera()->position(), av::CaptureDevicePosition::Back);
  EXPECT_EQ(manager->stillImageOutput()->outputSettings()[av::kVideoCodecKey].string(),
            av::kVideoCodecJPEG);

  // Going away stops the session and takes the preview out of the view.
  manager->session()->startRunning();
  // A second owner keeps the session alive, so its state can still be read once the manager is
  // gone.
  auto session = manager->session();
  manager.reset();
  EXPECT_FALSE(session->isRunning());
  EXPECT_TRUE(parent->layer().sublayers().empty());
}

TEST_F(CaptureSessionTest, ARefusedInputLeavesTheSessionWithoutCamera) {
  // Set before configure(), which is where the input is offered to the session.
  av::CaptureSession::setRefusesInputs(true);
  configure();
  EXPECT_FALSE(manager->inputDevice());
  EXPECT_TRUE(manager->session()->inputs().empty());
  dispatch::RunLoop::main().drain();
  EXPECT_NE(std::find(console.begin(), console.end(), "Couldn't add back facing video input"),
            console.end());
  // Focusing without a camera does nothing.
  manager->focusInPoint({10, 10});
  // Any focus work would run on the session queue, so the call is only proven harmless once that
  // queue has been waited for.
  settle();
}

TEST_F(CaptureSessionTest, CapturesFillTwiceTheFrameWidthAndArriveOffTheMainThread) {
  // The screen is 320 points wide but the preview frame 375. The expected 640 is twice 320, so the
  // target follows the screen.
  ui::Screen::main().setSize(320, 568);
  configure();
  manager->session()->startRunning();
  // Filling a 640 x 640 square takes the larger factor. For 1000 x 2000 that is 640 / 1000 = 0.64,
  // giving 640 x 1280; for 3000 x 1500 it is 640 / 1500, giving 1280 x 640.
  struct Case {
    int w, h;
    ui::Size expected;
  } cases[] = {{1000, 2000, {640, 1280}}, {3000, 1500, {1280, 640}}};
  for (const auto& c : cases) {
    av::StillImageOutput::setCapturedImageSize(c.w, c.h);
    std::atomic<bool> done{false};
    std::atomic<bool> onMain{true};
    std::shared_ptr<ui::Image> picture;
    manager->takePicture([&](std::shared_ptr<ui::Image> image) {
      onMain = dispatch::RunLoop::main().isMainThread();
      picture = std::move(image);
      // Set last: the main thread reads picture only after seeing done, so the atomic also orders
      // the plain pointer between the threads.
      done = true;
    });
    // Scaling a 3000-pixel capture can take seconds on a loaded machine.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return done.load(); },
                                                   std::chrono::seconds(60)));
    EXPECT_FALSE(onMain);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), c.expected) << c.w;
  }
  dispatch::RunLoop::main().drain();
  EXPECT_NE(std::find(console.begin(), console.end(), "originImage:{3000, 1500}"), console.end());
}

TEST_F(CaptureSessionTest, AFailedCaptureHandsOverNoPicture) {
  configure();  // never started: the output answers with an error
  std::atomic<bool> done{false};
  std::shared_ptr<ui::Image> picture = ui::Image::named("placeholder");
  manager->takePicture([&](std::shared_ptr<ui::Image> image) {
    picture = std::move(image);
    done = true;
  });
  // The callback runs after a failure too, with a null image, so a caller gets an answer either
  // way.
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return done.load(); }));
  EXPECT_FALSE(picture);
}

TEST_F(CaptureSessionTest, PicturesAreTurnedUprightForTheOrientationHeld) {
  using O = ui::Device::Orientation;
  // Negative degrees turn clockwise. With -90 the red top-left corner of a 100 x 200 picture ends
  // at the top right, (199, 0) of 200 x 100; with 90 it ends at the bottom left, (0, 99).
  struct Case {
    O orientation;
    double degrees;
    ui::Size size;
    int redX, redY;  // a pixel of the red quarter afterwards
  } cases[] = {
      {O::Portrait, 0, {100, 200}, 0, 0},
      {O::PortraitUpsideDown, 180, {100, 200}, 99, 199},
      {O::LandscapeLeft, -90, {200, 100}, 199, 0},
      {O::LandscapeRight, 90, {200, 100}, 0, 99},
      {O::FaceUp, 0, {100, 200}, 0, 0},
      {O::Unknown, 0, {100, 200}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    EXPECT_EQ(KXCaptureSessionManager::rotationForOrientation(c.orientation), c.degrees);
    // processCapturedImage is static and takes no orientation, so it has to find it on the current
    // device.
    ui::Device::current().setOrientation(c.orientation);
    // A 50-point frame keeps pictures of 100 x 200 at their size.
    auto upright = KXCaptureSessionManager::processCapturedImage(marked(100, 200), 50);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->size(), c.size);
    EXPECT_TRUE(redAt(*upright, c.redX, c.redY));
  }
}

TEST_F(CaptureSessionTest, FocusAndExposureChangeOnTheSessionQueueAtTheTappedPoint) {
  configure();
  // The point is (y / 617, 1 - x / 375): the top-left corner becomes (0, 1), the bottom-right (1,
  // 0), and the centre stays (0.5, 0.5).
  struct Case {
    ui::Point tap;
    std::string point;
  } cases[] = {
      {{0, 0}, "0,1"},
      {{375, 617}, "1,0"},
      {{187.5, 308.5}, "0.5,0.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    // The device's list grows with each case, so only the entries behind this count belong to the
    // current tap.
    const size_t before = camera()->configurationChanges().size();
    // While the session queue is busy the change waits its turn.
    dispatch::Semaphore gate(0);
    // The block holds gate by reference, so the signal and settle() below must both come before
    // gate leaves scope.
    manager->sessionQueue()->async([&] { gate.wait(); });
    manager->focusInPoint(c.tap);
    EXPECT_EQ(camera()->configurationChanges().size(), before);
    gate.signal();
    settle();
    auto changes = camera()->configurationChanges();
    std::vector<std::string> added(changes.begin() + before, changes.end());
    EXPECT_EQ(added,
              (std::vector<std::string>{"focusMode=1", "focusPointOfInterest=" + c.point,
                                        "exposureMode=2", "exposurePointOfInterest=" + c.point,
                                        "subjectAreaChangeMonitoringEnabled=1"}));
    // The lock taken for the changes must be given back, or the next configuration could not get
    // it.
    EXPECT_FALSE(camera()->isLockedForConfiguration());
  }

  // A refused configuration lock changes nothing and logs its error.
  camera()->setLockError(ns::Error::withDescription("AVFoundationErrorDomain", -11800, "busy"));
  const size_t before = camera()->configurationChanges().size();
  manager->focusInPoint({100, 100});
  settle();
  EXPECT_EQ(camera()->configurationChanges().size(), before);
  dispatch::RunLoop::main().drain();
  EXPECT_NE(std::find(console.begin(), console.end(), "busy"), console.end());
}
