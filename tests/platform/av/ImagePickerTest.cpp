// The image picker acting on files as the user's choice, its default cancel,
// the tablet popover, the photo library behind reference URLs and the
// saved-photos album.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/av/ImagePickerController.h"
#include "platform/av/PhotoLibrary.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/PopoverController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "tests/platform/uikit/UiFixture.h"
#include "tests/support/TempDir.h"

namespace {

// Plays the user of an image picker: a test presents the picker over a root controller, picks a
// file or cancels, and reads what the delegate was told. This delegate logs each pick and cancel,
// and a flag decides whether a cancel goes on to the default handling that closes the picker. The
// fixture gives each test a temporary folder as the app's home, a visible window and an empty log.
// Picked and saved pictures are then read back through the photo library by their URLs.
struct PickLog : av::ImagePickerControllerDelegate {
  std::vector<ns::Value> picked;
  int cancels = 0;
  bool overridesCancel = false;
  void imagePickerControllerDidFinishPickingMediaWithInfo(av::ImagePickerController&,
                                                          const ns::Value& info) override {
    picked.push_back(info);
  }
  void imagePickerControllerDidCancel(av::ImagePickerController& picker) override {
    ++cancels;
    if (!overridesCancel)
      ImagePickerControllerDelegate::imagePickerControllerDidCancel(picker);
  }
};

class ImagePickerTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    dir = ovtest::makeTempDir("picker");
    // Must hold before the next line: an empty name would make the app's home "/home" instead of a
    // folder inside the temporary one.
    ASSERT_FALSE(dir.empty());
    ns::AppHome::setRoot(dir + "/home");
    // Clears the library's records between tests; the test of reference URLs relies on its first
    // asset getting id=1.
    av::PhotoLibrary::resetRecords();
    av::ImagePickerController::resetAvailability();
    window = std::make_shared<ui::Window>();
    root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    log = std::make_shared<PickLog>();
  }
  void TearDown() override {
    // One test lowers this static cap to 1. It is restored here as well because a failed ASSERT
    // there leaves the test before its own restore.
    ui::Image::setMaxDecodedPixels(ui::Image::kDefaultMaxDecodedPixels);
    window.reset();
    ovtest::removeTempDir(dir);
    UiTest::TearDown();
  }

  // A w x h PNG file in the test folder.
  std::string pngFile(const std::string& name, int w, int h) {
    // Four bytes a pixel, all 200, so 40 x 30 gives 4800 bytes. The cast comes first so that the
    // whole product is computed as size_t and not as int.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 200);
    const std::string path = dir + "/" + name;
    // EXPECT and not ASSERT, because the function returns a value. The call to value() throws if
    // encoding gave nothing.
    EXPECT_TRUE(ns::FileManager::writeAtomically(
        path, ui::Image::withPixels(w, h, std::move(px))->pngData().value()));
    return path;
  }
  std::shared_ptr<av::ImagePickerController> present(av::ImagePickerSourceType source,
                                                     bool editing) {
    // The picker is set up completely before it is presented, since its screen depends on the
    // source it has when it opens.
    auto picker = std::make_shared<av::ImagePickerController>();
    picker->sourceType = source;
    picker->allowsEditing = editing;
    picker->pickerDelegate = log;
    root->presentViewController(picker, true);
    return picker;
  }
  // A value without an image gives 0 x 0, so a missing picture can be compared with an empty Size
  // and needs no separate check.
  static ui::Size pixelSize(const ns::Value& image) {
    auto i = image.objectAs<ui::Image>();
    return i ? ui::Size{static_cast<double>(i->pixelWidth()), static_cast<double>(i->pixelHeight())}
             : ui::Size{};
  }

  std::string dir;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::ViewController> root;
  std::shared_ptr<PickLog> log;
};

TEST_F(ImagePickerTest, PickingAFileGivesTheImagesAndTheAssetBehindItsReference) {
  const std::string file = pngFile("photo.png", 40, 30);
  // Kept to show that the reference URL leads to exactly the bytes of the chosen file, not to a
  // picture encoded again.
  const ns::Data bytes = ns::FileManager::read(file).value();
  // The reference flag says whether a library URL is expected. Both album sources give one, while
  // a camera picture has none.
  struct Case {
    av::ImagePickerSourceType source;
    bool editing;
    bool reference;
  };
  const Case cases[] = {{av::ImagePickerSourceType::PhotoLibrary, false, true},
                        {av::ImagePickerSourceType::PhotoLibrary, true, true},
                        {av::ImagePickerSourceType::SavedPhotosAlbum, true, true},
                        {av::ImagePickerSourceType::Camera, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.source)) + (c.editing ? " editing" : ""));
    // Emptied each round so that the count of one below belongs to this pick alone.
    log->picked.clear();
    auto picker = present(c.source, c.editing);
    EXPECT_FALSE(picker->viewControllers().empty());  // the album or camera screen
    std::string error;
    ASSERT_TRUE(picker->pickFile(file, &error)) << error;
    ASSERT_EQ(log->picked.size(), 1u);
    const ns::Value& info = log->picked[0];
    EXPECT_EQ(info[av::kImagePickerMediaType].stringValue(), av::kMediaTypeImage);
    EXPECT_EQ(pixelSize(info[av::kImagePickerOriginalImage]), (ui::Size{40, 30}));
    // Handed over held encoded: what shows it decodes the size it shows.
    EXPECT_TRUE(info[av::kImagePickerOriginalImage].objectAs<ui::Image>()->isEncoded());
    // The edited picture is there only when editing is allowed, and then at the full 40 x 30, so
    // nothing is cropped. Otherwise the entry is missing and pixelSize gives 0 x 0.
    const ui::Size edited = c.editing ? ui::Size{40, 30} : ui::Size{};
    EXPECT_EQ(pixelSize(info[av::kImagePickerEditedImage]), edited);
    const ns::Value url = info[av::kImagePickerReferenceURL];
    // For the camera the key is absent, and looking it up gives a value that is not a string.
    EXPECT_EQ(url.isString(), c.reference);
    if (c.reference) {
      EXPECT_EQ(av::PhotoLibrary::imageDataForAssetURL(url.stringValue()), bytes);
      EXPECT_EQ(av::PhotoLibrary::assetSizeForURL(url.stringValue()), bytes.size());
    }
    // The delegate only logs a pick and closes nothing, so the test closes the picker before the
    // next round presents another from the same root.
    picker->dismissPicker(false);
  }
}

// Follows cancel along three routes: a delegate that passes it to the default handling, one that
// keeps the picker open, and no delegate at all.
TEST_F(ImagePickerTest, CancelClosesThePickerUnlessTheDelegateDoesOtherwise) {
  auto picker = present(av::ImagePickerSourceType::PhotoLibrary, false);
  picker->cancel();
  EXPECT_EQ(log->cancels, 1);
  EXPECT_EQ(root->presentedViewController(), nullptr);

  log->overridesCancel = true;
  picker = present(av::ImagePickerSourceType::PhotoLibrary, false);
  picker->cancel();
  EXPECT_EQ(log->cancels, 2);
  // The delegate was told of the cancel but did not pass it on, so the picker stays up and has to
  // be dismissed by hand below.
  EXPECT_EQ(root->presentedViewController(), picker);
  picker->dismissPicker(false);

  // Without a delegate it closes too.
  picker = std::make_shared<av::ImagePickerController>();
  root->presentViewController(picker, false);
  picker->cancel();
  EXPECT_EQ(root->presentedViewController(), nullptr);
}

// A screen keeps one picker and sets its source before each opening (the
// chat's "照片" and "拍照"): each opening is titled after its own source.
TEST_F(ImagePickerTest, EachOpeningIsTitledAfterItsSource) {
  auto picker = std::make_shared<av::ImagePickerController>();
  picker->pickerDelegate = log;
  // Photos and Camera both come up again after another source, so a title kept from an earlier
  // opening would be caught.
  const struct {
    av::ImagePickerSourceType source;
    const char* title;
  } openings[] = {
      {av::ImagePickerSourceType::PhotoLibrary, "Photos"},
      {av::ImagePickerSourceType::Camera, "Camera"},
      {av::ImagePickerSourceType::PhotoLibrary, "Photos"},
      {av::ImagePickerSourceType::SavedPhotosAlbum, "Saved Photos"},
      {av::ImagePickerSourceType::Camera, "Camera"},
  };
  for (const auto& o : openings) {
    picker->sourceType = o.source;
    root->presentViewController(picker, true);
    const std::string screen = ui::testing::describeScreen();
    // The quotes are part of the search. Without them Photos would also be found inside "Saved
    // Photos", and the check that other titles are absent would fail.
    EXPECT_NE(screen.find("\"" + std::string(o.title) + "\""), std::string::npos)
        << o.title << "\n" << screen;
    for (const char* other : {"\"Photos\"", "\"Camera\"", "\"Saved Photos\""}) {
      // One side is a std::string, so this compares the text and not the pointers.
      if (other != "\"" + std::string(o.title) + "\"") {
        EXPECT_EQ(screen.find(other), std::string::npos) << o.title << "\n" << screen;
      }
    }
    picker->cancel();
    // Asserted because the next round presents this same picker again, which needs it to be
    // closed.
    ASSERT_EQ(root->presentedViewController(), nullptr);
  }
}

// In a popover the picker is visible without being the root's presented controller, so cancel has
// to close it by another route than in the tests above. The popover also keeps the rectangle and
// view it was opened from, for the test to read back.
TEST_F(ImagePickerTest, OnATabletThePickerShowsInARecordedPopover) {
  ui::Screen::main().setIdiom(ui::Screen::Idiom::Pad);
  auto picker = std::make_shared<av::ImagePickerController>();
  picker->pickerDelegate = log;
  auto popover = std::make_shared<ui::PopoverController>(picker);
  popover->presentPopoverFromRect({187.5, 85, 1, 1}, root->view(), ui::PopoverController::Any,
                                  true);
  ASSERT_EQ(ui::PopoverController::visiblePopovers().size(), 1u);
  // The popover can be found from the picker it shows, by pointer.
  EXPECT_EQ(ui::PopoverController::showing(picker.get()), popover);
  EXPECT_EQ(popover->presentingRect(), ui::Rect(187.5, 85, 1, 1));
  EXPECT_EQ(popover->presentingView(), root->view());
  EXPECT_TRUE(picker->isVisible());
  EXPECT_EQ(root->presentedViewController(), nullptr);

  picker->cancel();
  EXPECT_FALSE(popover->isPopoverVisible());
  EXPECT_TRUE(ui::PopoverController::visiblePopovers().empty());
  EXPECT_FALSE(picker->isVisible());
}

// Offers one picker six files it must refuse, each for a different reason, and checks once at the
// end that the delegate heard of none. An accepted movie then shows that the same picker and log
// do work.
TEST_F(ImagePickerTest, FilesThePickerCannotOfferReachNoDelegate) {
  // The name says PNG but the content is text, so the refusal has to come from reading the file
  // and not from its extension.
  const std::string text = dir + "/notes.png";
  ASSERT_TRUE(ns::FileManager::writeAtomically(text, "not a picture"));
  // The extension is in capitals on purpose: the same file is accepted as a movie further down.
  const std::string movie = dir + "/clip.MOV";
  ASSERT_TRUE(ns::FileManager::writeAtomically(movie, "movie bytes"));
  const std::string photo = pngFile("photo.png", 4, 4);

  auto picker = present(av::ImagePickerSourceType::PhotoLibrary, false);
  std::string error;
  EXPECT_FALSE(picker->pickFile(dir + "/missing.png", &error));
  EXPECT_FALSE(picker->pickFile(text, &error));
  EXPECT_NE(error.find("not an image"), std::string::npos) << error;
  // A whole header before half a picture: it reads like one and is refused.
  const std::string whole = ns::FileManager::read(pngFile("whole.png", 300, 200)).value();
  const std::string half = dir + "/half.png";
  ASSERT_TRUE(ns::FileManager::writeAtomically(half, whole.substr(0, whole.size() / 2)));
  // Confirms that the header of the cut file can be read, so the refusal that follows must come
  // from the missing picture data.
  ASSERT_TRUE(ui::Image::info(ns::FileManager::read(half).value()).ok());
  EXPECT_FALSE(picker->pickFile(half, &error));
  EXPECT_NE(error.find("half.png"), std::string::npos) << error;
  EXPECT_FALSE(picker->pickFile(movie, &error));  // movies are not offered
  // A picture file larger than any picture within the pixel cap is not read.
  ui::Image::setMaxDecodedPixels(1);
  const std::string big = dir + "/big.png";
  ASSERT_TRUE(ns::FileManager::writeAtomically(big, ""));
  // Extends the empty file to one byte past the limit without the test having to build the
  // content.
  std::filesystem::resize_file(big, ui::Image::maxFileBytes() + 1);
  EXPECT_FALSE(picker->pickFile(big, &error));
  EXPECT_NE(error.find("larger than"), std::string::npos) << error;
  // Restored before the next pick: under a cap of 1, the 4 x 4 photo with its 16 pixels could be
  // refused for its size and not for its media type.
  ui::Image::setMaxDecodedPixels(ui::Image::kDefaultMaxDecodedPixels);
  picker->mediaTypes = {av::kMediaTypeMovie};
  EXPECT_FALSE(picker->pickFile(photo, &error));  // pictures no longer are
  // Covers all the refusals above, since the log has not been cleared in between.
  EXPECT_TRUE(log->picked.empty());

  // An offered movie arrives as the picker's own copy, which the app may delete.
  picker->mediaTypes = {av::kMediaTypeImage, av::kMediaTypeMovie};
  ASSERT_TRUE(picker->pickFile(movie, &error)) << error;
  ASSERT_EQ(log->picked.size(), 1u);
  EXPECT_EQ(log->picked[0][av::kImagePickerMediaType].stringValue(), av::kMediaTypeMovie);
  const std::string url = log->picked[0][av::kImagePickerMediaURL].stringValue();
  // A search backwards that may only match at position 0 is a test for a prefix: the copy must lie
  // in the app's temporary folder.
  ASSERT_EQ(url.rfind("file://" + ns::AppHome::tmp() + "/", 0), 0u) << url;
  EXPECT_EQ(ns::FileManager::read(url.substr(7)), "movie bytes");
  EXPECT_TRUE(ns::FileManager::remove(url.substr(7)));
  EXPECT_TRUE(ns::FileManager::exists(movie));
}

// Adds one asset, reads it by its URL, then changes that URL in one way at a time. Both lookups,
// for the data and for the size, must refuse every variant.
TEST_F(ImagePickerTest, ReferenceUrlsNameOnlyAssetsOfTheLibrary) {
  auto url = av::PhotoLibrary::addAsset("asset bytes", "JPG");
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "assets-library://asset/asset.JPG?id=1&ext=JPG");
  EXPECT_EQ(av::PhotoLibrary::imageDataForAssetURL(*url), "asset bytes");
  ASSERT_TRUE(ns::FileManager::writeAtomically(dir + "/home/secret.JPG", "secret"));
  // Beyond the unknown id, these try a path inside the id, an extension the asset does not have,
  // an extra parameter, slashes as the extension, another scheme and an empty string.
  for (const std::string& bad : std::vector<std::string>{
           "assets-library://asset/asset.JPG?id=2&ext=JPG",  // no such asset
           "assets-library://asset/asset.JPG?id=../secret&ext=JPG",
           "assets-library://asset/asset.JPG?id=1&ext=PNG",
           "assets-library://asset/asset.JPG?id=1&ext=JPG&x=1",
           "assets-library://asset/asset./?id=1&ext=/",
           "file://" + dir + "/home/secret.JPG",
           "",
       }) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(av::PhotoLibrary::imageDataForAssetURL(bad));
    EXPECT_FALSE(av::PhotoLibrary::assetSizeForURL(bad));
  }
  // The extension becomes part of the URL, so one that holds a path is already refused when the
  // asset is added.
  EXPECT_FALSE(av::PhotoLibrary::addAsset("x", "../x"));
}

TEST_F(ImagePickerTest, SavingToTheAlbumWritesAJpegAndRecordsIt) {
  std::vector<uint8_t> px(64 * 48 * 4, 90);
  auto image = ui::Image::withPixels(64, 48, std::move(px));
  int completions = 0;
  // The callback refers to the local counter, so it has to run before the test ends; draining the
  // main queue below sees to that.
  av::PhotoLibrary::saveImageToSavedPhotosAlbum(image, [&](std::optional<ns::Error> error) {
    EXPECT_FALSE(error);
    ++completions;
  });
  EXPECT_EQ(completions, 0);  // on the main queue, later
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(completions, 1);
  auto saved = av::PhotoLibrary::savedPhotos();
  ASSERT_EQ(saved.size(), 1u);
  // The album lists saved pictures by asset URL, so the result is read back through the same
  // lookup that picked files use. Only the size is compared, as JPEG does not keep pixel values
  // exactly.
  auto back = ui::Image::withData(av::PhotoLibrary::imageDataForAssetURL(saved[0]).value());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->pixelWidth(), 64);
  EXPECT_EQ(back->pixelHeight(), 48);
}

}  // namespace
