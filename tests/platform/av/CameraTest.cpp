// The camera stand-ins: devices and their recorded configuration, inputs and
// sessions that can refuse, still captures delivered on the capture thread,
// and scripted codes through the metadata output.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/av/Authorization.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/MetadataOutput.h"
#include "platform/av/StillImageOutput.h"
#include "platform/dispatch/Queue.h"
#include "platform/uikit/Image.h"
#include "tests/platform/uikit/UiFixture.h"
#include "tests/support/Eventually.h"

namespace {

// Drives the camera classes the way an app would, with static setters deciding which device,
// permission, picture size or failure the code meets. A test joins an input and an output in a
// session, starts it, and then asks for a still picture or feeds codes in. Answers arrive on
// another thread or queue, so callbacks hand them to a promise and the test waits with a time
// limit. The static settings outlive a test, so the fixture resets them on both sides of each one,
// and tables of cases reset them again between rounds.
class CameraTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    av::resetCamera();
    av::Authorization::reset();
  }
  void TearDown() override {
    av::resetCamera();
    av::Authorization::reset();
    UiTest::TearDown();
  }

  // A running session: the back camera into a JPEG still-image output.
  void buildSession() {
    // The results go into members because ASSERT macros return without a value and so need a void
    // function. Both members must be filled before capture() is called, as it uses still directly.
    ns::Error error;
    auto input = av::CaptureDeviceInput::deviceInputWithDevice(
        av::CaptureDevice::defaultDeviceWithMediaType(av::kMediaTypeVideo), &error);
    ASSERT_NE(input, nullptr);
    session = std::make_shared<av::CaptureSession>();
    session->setSessionPreset(av::kCaptureSessionPresetPhoto);
    ASSERT_TRUE(session->addInput(input));
    still = std::make_shared<av::StillImageOutput>();
    still->setOutputSettings(ns::Value::dict({{av::kVideoCodecKey, av::kVideoCodecJPEG}}));
    ASSERT_TRUE(session->addOutput(still));
    session->startRunning();
  }

  // One answer as the callback received it. The thread is the one that ran the callback, so a test
  // can compare it with its own.
  struct Capture {
    std::shared_ptr<av::SampleBuffer> buffer;
    std::optional<ns::Error> error;
    std::thread::id thread;
  };
  // Asks for a picture and waits for the answer, wherever it arrives.
  Capture capture(const std::shared_ptr<av::CaptureConnection>& connection) {
    // Shared between this call and the callback: if the wait below gives up, a late callback still
    // has a live promise to fill. A promise takes one value, so a second answer to the same
    // request would throw.
    auto done = std::make_shared<std::promise<Capture>>();
    still->captureStillImageAsynchronouslyFromConnection(
        connection, [done](std::shared_ptr<av::SampleBuffer> b, std::optional<ns::Error> e) {
          done->set_value({std::move(b), std::move(e), std::this_thread::get_id()});
        });
    // Taking the future after the request is fine, since a value set earlier stays in the
    // promise's shared state.
    auto answer = done->get_future();
    // The limit turns a lost answer into a failure instead of a hang. The empty Capture returned
    // then has neither buffer nor error, so the callers' checks on those fail as well.
    if (answer.wait_for(ovtest::kFarLimit) != std::future_status::ready) {
      ADD_FAILURE() << "no answer from the camera";
      return {};
    }
    return answer.get();
  }

  std::shared_ptr<av::CaptureSession> session;
  std::shared_ptr<av::StillImageOutput> still;
};

// One connection serves two captures of different sizes, and each result is checked three ways:
// the decoded JPEG's size, the size in the attached Exif values, and the pixels of the first row.
TEST_F(CameraTest, StillCaptureDeliversAJpegOfTheSetSizeOnTheCaptureThread) {
  buildSession();
  auto connection = still->connectionWithMediaType(av::kMediaTypeVideo);
  ASSERT_NE(connection, nullptr);
  // Asserted rather than expected, because the next line indexes the first port.
  ASSERT_EQ(connection->inputPorts().size(), 1u);
  EXPECT_EQ(connection->inputPorts()[0].mediaType, av::kMediaTypeVideo);
  connection->setVideoScaleAndCropFactor(1.0);

  // One size is taller than wide and the other wider than tall, so swapped width and height would
  // show. The second round also shows that a new size applies to a connection that already exists.
  for (const auto& [w, h] : {std::pair{1000, 2000}, std::pair{3000, 1500}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    // The size is static, not a property of the output, and has to be set before the request that
    // should use it.
    av::StillImageOutput::setCapturedImageSize(w, h);
    Capture c = capture(connection);
    EXPECT_NE(c.thread, std::this_thread::get_id());
    ASSERT_FALSE(c.error);
    ASSERT_NE(c.buffer, nullptr);
    auto jpeg = av::StillImageOutput::jpegStillImageNSDataRepresentation(c.buffer.get());
    ASSERT_TRUE(jpeg);
    auto image = ui::Image::withData(*jpeg);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), w);
    EXPECT_EQ(image->pixelHeight(), h);
    const ns::Value exif = c.buffer->attachment(av::kImagePropertyExifDictionary);
    EXPECT_EQ(exif["PixelXDimension"].integerValue(), w);
    EXPECT_EQ(exif["PixelYDimension"].integerValue(), h);
    // The ramp: dark red at the left edge, bright at the right.
    EXPECT_LT((*image->wholePixels())[0], 40);
    // Pixels take four bytes with red first, so this is the red of the first row's last pixel: for
    // a width of 1000, index 999 * 4 = 3996. The limits 40 and 215 are loose because JPEG does not
    // keep exact values.
    EXPECT_GT((*image->wholePixels())[(static_cast<size_t>(w) - 1) * 4], 215);
  }
}

// Runs four kinds of failure through the same capture() call. Each must give an error with its own
// code and no buffer, on a thread other than the test's, just as a success would.
TEST_F(CameraTest, FailedCapturesAnswerAnErrorAndNoBuffer) {
  buildSession();
  // A second output in a session of its own supplies a connection that is real and not null, yet
  // does not belong to the output being asked.
  auto other = std::make_shared<av::StillImageOutput>();
  auto otherSession = std::make_shared<av::CaptureSession>();
  otherSession->addInput(av::CaptureDeviceInput::deviceInputWithDevice(
      av::CaptureDevice::defaultDeviceWithMediaType(av::kMediaTypeVideo), nullptr));
  otherSession->addOutput(other);
  const auto foreign = other->connectionWithMediaType(av::kMediaTypeVideo);
  ASSERT_NE(foreign, nullptr);

  // The connection is a function so that it is looked up inside the loop, after arrange has run,
  // and not when the table is built.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<std::shared_ptr<av::CaptureConnection>()> connection;
    int64_t code;
  };
  auto own = [this] { return still->connectionWithMediaType(av::kMediaTypeVideo); };
  const Case cases[] = {
      {"scripted failure",
       [] {
         av::StillImageOutput::setCaptureError(
             ns::Error::withDescription(av::kCaptureErrorDomain, -11801, "out of memory"));
       },
       own, -11801},
      {"session stopped", [this] { session->stopRunning(); }, own,
       av::kCaptureErrorSessionNotRunning},
      {"another output's connection", [] {}, [&] { return foreign; }, av::kCaptureErrorUnknown},
      {"no connection", [] {}, [] { return nullptr; }, av::kCaptureErrorUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous round left behind. Without this the scripted -11801 could answer
    // the later cases too, and without the restart below they would meet the session stopped by
    // the second case.
    av::StillImageOutput::resetCaptures();
    session->startRunning();
    // Has to follow startRunning, which would otherwise undo the stop that the second case
    // arranges.
    c.arrange();
    Capture got = capture(c.connection());
    EXPECT_EQ(got.buffer, nullptr);
    ASSERT_TRUE(got.error);
    EXPECT_EQ(got.error->code, c.code);
    EXPECT_NE(got.thread, std::this_thread::get_id());
    // The buffer is null here, so this also checks that the conversion answers a null pointer with
    // no data.
    EXPECT_FALSE(av::StillImageOutput::jpegStillImageNSDataRepresentation(got.buffer.get()));
  }
}

// Walks one device through no lock, a refused lock, a held lock and a released one. The recorded
// list of changes at the end shows which setter calls took effect.
TEST_F(CameraTest, DeviceRecordsConfigurationOnlyUnderItsLock) {
  auto back = av::CaptureDevice::defaultDeviceWithMediaType(av::kMediaTypeVideo);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->position(), av::CaptureDevicePosition::Back);
  EXPECT_TRUE(back->hasTorch());

  // Without the lock nothing changes.
  EXPECT_FALSE(back->setTorchMode(av::TorchMode::On));

  // A refused lock.
  back->setLockError(ns::Error::withDescription(av::kCaptureErrorDomain, -11800, "busy"));
  ns::Error error;
  // A refused lock fills in the error and does not count as held, so the setter after it fails
  // too.
  EXPECT_FALSE(back->lockForConfiguration(&error));
  EXPECT_EQ(error.localizedDescription(), "busy");
  EXPECT_FALSE(back->setFocusMode(av::FocusMode::AutoFocus));
  // The refusal has to be lifted before the next attempt to lock can succeed.
  back->setLockError(std::nullopt);

  ASSERT_TRUE(back->lockForConfiguration(&error));
  EXPECT_TRUE(back->setFocusMode(av::FocusMode::AutoFocus));
  EXPECT_TRUE(back->setFocusPointOfInterest({0.25, 0.75}));
  EXPECT_TRUE(back->setExposureMode(av::ExposureMode::ContinuousAutoExposure));
  EXPECT_TRUE(back->setExposurePointOfInterest({0.25, 0.75}));
  EXPECT_TRUE(back->setSubjectAreaChangeMonitoringEnabled(true));
  EXPECT_TRUE(back->setTorchMode(av::TorchMode::On));
  // The lock is held here, so the value itself causes the refusal. The earlier point must survive
  // it, which the check of focusPointOfInterest below confirms.
  EXPECT_FALSE(back->setFocusPointOfInterest({1.5, 0}));  // outside the picture
  back->unlockForConfiguration();
  EXPECT_FALSE(back->setTorchMode(av::TorchMode::Off));

  // Compares the whole list in order: six accepted calls give six entries. The four refused ones,
  // namely torch on without a lock, focus after the refused lock, the point at 1.5 and torch off
  // after unlocking, leave none.
  EXPECT_EQ(back->configurationChanges(),
            (std::vector<std::string>{"focusMode=1", "focusPointOfInterest=0.25,0.75",
                                      "exposureMode=2", "exposurePointOfInterest=0.25,0.75",
                                      "subjectAreaChangeMonitoringEnabled=1", "torchMode=1"}));
  EXPECT_EQ(back->torchMode(), av::TorchMode::On);
  EXPECT_EQ(back->focusPointOfInterest(), (ui::Point{0.25, 0.75}));

  // The front camera has neither a torch nor a focus point.
  auto devices = av::CaptureDevice::devicesWithMediaType(av::kMediaTypeVideo);
  // The list holds the back camera first and the front one second; the size is asserted because
  // the next line indexes it.
  ASSERT_EQ(devices.size(), 2u);
  auto front = devices[1];
  EXPECT_EQ(front->position(), av::CaptureDevicePosition::Front);
  // The lock is taken so that the refusals below can only come from what this camera lacks.
  ASSERT_TRUE(front->lockForConfiguration(nullptr));
  EXPECT_FALSE(front->setTorchMode(av::TorchMode::On));
  EXPECT_FALSE(front->setFocusPointOfInterest({0.5, 0.5}));
  EXPECT_TRUE(front->configurationChanges().empty());
}

TEST_F(CameraTest, InputsCanBeRefusedAtCreationAndBySessions) {
  // Fetched while a camera is still available. The "no camera" case needs a device obtained
  // earlier, because the default device is null once the camera is gone.
  auto back = av::CaptureDevice::defaultDeviceWithMediaType(av::kMediaTypeVideo);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int64_t code;
  };
  const Case cases[] = {
      {"access denied", [] { av::Authorization::setCamera(av::AuthorizationStatus::Denied); },
       av::kCaptureErrorNotAuthorized},
      {"access restricted",
       [] { av::Authorization::setCamera(av::AuthorizationStatus::Restricted); },
       av::kCaptureErrorNotAuthorized},
      {"scripted",
       [] {
         av::CaptureDeviceInput::setCreationError(
             ns::Error::withDescription(av::kCaptureErrorDomain, -11814, "unplugged"));
       },
       -11814},
      {"no camera", [] { av::CaptureDevice::setCameraAvailable(false); },
       av::kCaptureErrorDeviceNotConnected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from defaults, or a denied permission from one round would hide the
    // failure the next one arranges.
    av::resetCamera();
    av::Authorization::reset();
    c.arrange();
    // A new error for each round, so a code left from the previous case cannot satisfy the check.
    ns::Error error;
    EXPECT_EQ(av::CaptureDeviceInput::deviceInputWithDevice(back, &error), nullptr);
    EXPECT_EQ(error.code, c.code);
  }
  av::resetCamera();
  av::Authorization::reset();

  // Without a camera only the microphone is left, and it needs the microphone's permission.
  av::CaptureDevice::setCameraAvailable(false);
  EXPECT_EQ(av::CaptureDevice::defaultDeviceWithMediaType(av::kMediaTypeVideo), nullptr);
  auto mic = av::CaptureDevice::defaultDeviceWithMediaType(av::kMediaTypeAudio);
  ASSERT_NE(mic, nullptr);
  // Denying the camera must not affect the microphone: the permission consulted depends on the
  // kind of device.
  av::Authorization::setCamera(av::AuthorizationStatus::Denied);
  EXPECT_NE(av::CaptureDeviceInput::deviceInputWithDevice(mic, nullptr), nullptr);
  av::CaptureDevice::setCameraAvailable(true);

  // A session that refuses the input gets no connection for its outputs.
  auto input = av::CaptureDeviceInput::deviceInputWithDevice(back, nullptr);
  // Camera access is still denied from the microphone check, so it has to be restored before an
  // input for the back camera can be made.
  av::Authorization::reset();
  input = av::CaptureDeviceInput::deviceInputWithDevice(back, nullptr);
  ASSERT_NE(input, nullptr);
  av::CaptureSession::setRefusesInputs(true);
  auto session = std::make_shared<av::CaptureSession>();
  auto output = std::make_shared<av::StillImageOutput>();
  // The output goes in before any input, so it has no connection yet. The count moves from 0 to 1
  // only when the session accepts the input further down.
  session->addOutput(output);
  EXPECT_FALSE(session->canAddInput(input));
  EXPECT_FALSE(session->addInput(input));
  EXPECT_TRUE(output->connections().empty());
  av::CaptureSession::setRefusesInputs(false);
  EXPECT_TRUE(session->addInput(input));
  EXPECT_FALSE(session->canAddInput(input));  // already there
  EXPECT_EQ(output->connections().size(), 1u);
  // An output belongs to one session.
  EXPECT_FALSE(std::make_shared<av::CaptureSession>()->canAddOutput(output));
}

// Codes pass three gates before the delegate sees them: the output needs a video input before
// types can be chosen, the session must be running, and the code's type must be among those
// chosen.
TEST_F(CameraTest, MetadataOutputDeliversWantedCodesOnItsQueueWhileRunning) {
  auto output = std::make_shared<av::MetadataOutput>();
  // No video input yet: no code type can be asked for.
  EXPECT_TRUE(output->availableMetadataObjectTypes().empty());
  EXPECT_FALSE(output->setMetadataObjectTypes({av::kMetadataObjectTypeQRCode}));

  auto session = std::make_shared<av::CaptureSession>();
  session->addInput(av::CaptureDeviceInput::deviceInputWithDevice(
      av::CaptureDevice::defaultDeviceWithMediaType(av::kMediaTypeVideo), nullptr));
  session->addOutput(output);
  ASSERT_TRUE(output->setMetadataObjectTypes({av::kMetadataObjectTypeQRCode}));
  // A refused list leaves the earlier choice in place, as the next check shows.
  EXPECT_FALSE(output->setMetadataObjectTypes({"org.example.unknown"}));
  EXPECT_EQ(output->metadataObjectTypes(), std::vector<std::string>{av::kMetadataObjectTypeQRCode});

  auto queue = dispatch::Queue::serial("codes");
  // Holds the first delivery only. If the code sent before the start came through, its text would
  // fill the promise and fail the comparison at the end.
  auto seen = std::make_shared<std::promise<std::pair<std::string, bool>>>();
  output->setMetadataObjectsDelegate(
      [seen, queue](const std::vector<av::MetadataObject>& objects) {
        // Any count other than one is turned into an empty string, so an unfiltered delivery fails
        // the final check. Whether the queue is current has to be asked here, inside the callback.
        seen->set_value(
            {objects.size() == 1 ? objects[0].stringValue.value_or("") : "", queue->isCurrent()});
      },
      queue);
  output->deliver({{av::kMetadataObjectTypeQRCode, "before start"}});
  session->startRunning();
  // Two codes go in together, but only the QR type was asked for, so the delegate gets a list of
  // one.
  output->deliver({{av::kMetadataObjectTypeEAN13Code, "4006123456789"},
                   {av::kMetadataObjectTypeQRCode, "https://example.org/x"}});
  auto got = seen->get_future();
  ASSERT_EQ(got.wait_for(ovtest::kFarLimit), std::future_status::ready);
  EXPECT_EQ(got.get(), std::make_pair(std::string("https://example.org/x"), true));
}

}  // namespace
