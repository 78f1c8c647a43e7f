#include "app/OVSplashView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>

#include "app/AppConfig.h"
#include "app/Common/MSPopUp.h"
#include "app/GlobalUtils.h"
#include "app/MediaHttpClient.h"
#include "app/OVServerSet.h"
#include "app/StringCategory.h"
#include "app/TNetWorkManager.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "kit/Additions/DeviceAdditions.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "kit/OVHttpClient.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

namespace fs = std::filesystem;

namespace {

bool inWindow(const ns::Value& advert) {
  auto start = advert["startTime"];
  auto end = advert["endTime"];
  if (!GlobalUtils::isLegalString(ns::Value(start.description())) ||
      !GlobalUtils::isLegalString(ns::Value(end.description())))
    return false;
  int64_t now = dispatch::Clock::wallMillis();
  return start.longLongValue() < now && now <= end.longLongValue();
}

bool timesLegal(const ns::Value& advert) {
  return GlobalUtils::isLegalString(ns::Value(advert["startTime"].description())) &&
         GlobalUtils::isLegalString(ns::Value(advert["endTime"].description()));
}

// One fetch of an advert picture at a time per destination: a start's own
// check and the advert's reply both ask for a missing one. The fetch ends the
// claim when its picture is kept or dropped; a fetch dropped unrun (at the
// app's end) ends it when its last task goes.
class FetchClaim {
 public:
  static std::shared_ptr<FetchClaim> take(const std::string& dest) {
    std::lock_guard lk(registry().mu);
    if (!registry().paths.insert(dest).second) return nullptr;
    return std::shared_ptr<FetchClaim>(new FetchClaim(dest));
  }
  ~FetchClaim() { end(); }
  void end() {
    std::lock_guard lk(registry().mu);
    if (ended_) return;
    ended_ = true;
    registry().paths.erase(dest_);
  }

 private:
  explicit FetchClaim(std::string dest) : dest_(std::move(dest)) {}
  struct Registry {
    std::mutex mu;
    std::set<std::string> paths;
  };
  // Never destroyed: a claim may end on a worker during the process's end.
  static Registry& registry() {
    static auto* r = new Registry;
    return *r;
  }
  std::string dest_;
  bool ended_ = false;  // guarded by the registry's mutex
};
using Claim = std::shared_ptr<FetchClaim>;

// Whether the app that set a picture's check going has ended: its delegate
// has gone (a session's end; in tests, the next app). The check then stops
// and keeps nothing, rather than hold the end while it decodes. Null when no
// app delegate is set (the view on its own), for which no check is cut.
using Ended = std::function<bool()>;
Ended appEnded() {
  std::weak_ptr<ui::ApplicationDelegate> app = ui::Application::shared().delegate();
  if (app.expired())
    return nullptr;
  return [app] { return app.expired(); };
}

// What a check keeps is always its own decode re-encoded, never the bytes as
// they came: a header can claim a size its data does not keep to, and a
// start decodes the kept file on the main thread on the word of its header.
// An opaque picture is kept as JPEG, the smallest file and the fastest a
// start decodes at a screen's size; one with any transparency as PNG, as JPEG
// has none. The start's header read knows both.
ns::Data encodedForKeeping(const ui::Image& picture) {
  const auto pixels = picture.wholePixels();
  static const std::vector<uint8_t> kNone;
  const auto& px = pixels ? *pixels : kNone;
  bool opaque = true;
  for (size_t i = 3; i < px.size() && opaque; i += 4) opaque = px[i] == 255;
  return (opaque ? picture.jpegData(0.9) : picture.pngData()).value_or(ns::Data());
}

// The advert a file of the advert's own folders belongs to: its kept pictures
// and their downloads are named by their URL's MD5, and the temporary forms a
// write or a download gives them start with it (".<md5>.tmp-XXXXXX",
// "<md5>.download-XXXXXX").
std::string advertOf(const std::string& fileName) {
  std::string_view name = fileName;
  if (!name.empty() && name.front() == '.')
    name.remove_prefix(1);
  return std::string(name.substr(0, name.find('.')));
}

// The pictures the last whole advert answer names, by their files' names, in
// the advert's folders of the home it came to. Once an answer has come, a
// check keeps only a picture it names, and a sweep removes the advert's other
// files; both under one lock, so a check that ends after the sweep keeps
// nothing the answer dropped.
class NamedPictures {
 public:
  static NamedPictures& shared() {
    static auto* named = new NamedPictures;  // never destroyed: a check may end late
    return *named;
  }
  // Only the files of `names` stay in `folders`; the advert's other files
  // there go, on a background queue.
  void name(std::vector<std::string> folders, std::set<std::string> names) {
    {
      std::lock_guard lk(mu_);
      folders_ = std::move(folders);
      names_ = std::move(names);
    }
    dispatch::PendingWork::Unseen unseen;
    dispatch::Queue::global(dispatch::Queue::Priority::Background).async([this] { sweep(); });
  }
  enum class Write { Written, Unnamed, Failed };
  // Writes `bytes` as `dest`, whole or not at all, unless the last answer for
  // its folder does not name it.
  Write keep(const std::string& dest, const ns::Data& bytes) {
    std::lock_guard lk(mu_);
    const fs::path path(dest);
    const bool answered = std::find(folders_.begin(), folders_.end(),
                                    path.parent_path().string()) != folders_.end();
    if (answered && !names_.count(path.filename().string()))
      return Write::Unnamed;
    return ns::FileManager::writeAtomically(dest, bytes) ? Write::Written : Write::Failed;
  }

 private:
  void sweep() {
    std::lock_guard lk(mu_);
    for (const auto& folder : folders_) {
      std::error_code ec;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        const auto type = it->symlink_status(typeError).type();
        // Only files: a folder there is none of the advert's.
        if (typeError || (type != fs::file_type::regular && type != fs::file_type::symlink))
          continue;
        if (!names_.count(advertOf(it->path().filename().string()))) {
          std::error_code removed;
          fs::remove(it->path(), removed);
        }
      }
    }
  }

  std::mutex mu_;
  std::vector<std::string> folders_;  // guarded by mu_
  std::set<std::string> names_;       // guarded by mu_
};

// Pictures are kept for a later start's advert: no print waits for them.
void fetchPicture(const std::string& url, const std::string& tmp, const std::string& dest,
                  OVSplashView::PixelBox box, Ended ended, Claim claim) {
  dispatch::PendingWork::Unseen unseen;
  MediaHttpClient::downloadFile(
      url, tmp,
      [tmp, dest, box, ended, claim](const ns::Value&) {
        dispatch::PendingWork::Unseen unseenCheck;
        dispatch::Queue::global(dispatch::Queue::Priority::Background)
            .async([tmp, dest, box, ended, claim] {
              // A download that is no picture (a portal's page or an error
              // page answered with 200) is deleted and fetched again by a
              // later start, never shown as an advert without its picture.
              OVSplashView::keepPicture(tmp, dest, box, ended);
              claim->end();
            });
      },
      [tmp, claim](int64_t, const ns::Error&) {
        std::error_code e;
        fs::remove(tmp, e);
        claim->end();
      },
      nullptr);
}

}  // namespace

OVSplashView::OVSplashView(const ui::Rect& frame) : ui::View(frame) {
  setTag(kSplashTag);
}

double OVSplashView::displaySeconds(const ns::Value& showSeconds) {
  if (!showSeconds.isNumber() && !showSeconds.isString()) return kDefaultSeconds;
  double v = showSeconds.doubleValue();
  return v > 0 && v <= 10 ? v : kDefaultSeconds;
}

std::string OVSplashView::imageUrlOf(const ns::Value& advert) {
  bool small = ui::Screen::main().modeIs(640, 960);
  return ov::dict::objectForNULLKey(advert, small ? "gifUrl" : "imgUrl").description();
}

std::string OVSplashView::imagePathFor(const std::string& url) {
  return app::str::getLocalMd5PathFromDocument(url, welcomeDocument());
}

std::string OVSplashView::downloadFolder() {
  return ns::AppHome::tmp() + "/" + welcomeDocument();
}

std::string OVSplashView::downloadPathFor(const std::string& url) {
  if (url.empty() || !ns::FileManager::createDirectory(downloadFolder(), true, 0700))
    return "";
  return downloadFolder() + "/" + app::str::md5(url);
}

OVSplashView::PixelBox OVSplashView::screenPixelBox() {
  const auto& screen = ui::Screen::main();
  const auto size = screen.bounds().size;
  return {std::max(1, static_cast<int>(std::lround(size.width * screen.scale()))),
          std::max(1, static_cast<int>(std::lround(size.height * screen.scale())))};
}

OVSplashView::Kept OVSplashView::keepPicture(const std::string& download,
                                             const std::string& dest,
                                             PixelBox box,
                                             const std::function<bool()>& abandoned) {
  auto cut = [&abandoned] { return abandoned && abandoned(); };
  auto drop = [&download] {
    std::error_code ec;
    fs::remove(download, ec);
    return Kept::NotAPicture;
  };
  if (cut())
    return Kept::Left;
  auto bytes = ui::Image::readFile(download);
  if (!bytes.ok())
    return drop();
  // The decode reads the header first: a picture over the decoder's cap is
  // refused undecoded.
  auto picture =
      ui::Image::decodeFitting(std::move(bytes).value(), box.width, box.height, abandoned);
  if (!picture.ok())
    return picture.error().code == ui::Image::kErrorAbandoned ? Kept::Left : drop();
  ns::Data kept = encodedForKeeping(*picture.value());
  if (kept.empty())
    return drop();
  if (cut())
    return Kept::Left;
  std::error_code ec;
  switch (NamedPictures::shared().keep(dest, kept)) {
    case NamedPictures::Write::Written:
      // Kept: its download has served.
      fs::remove(download, ec);
      return Kept::Kept;
    case NamedPictures::Write::Unnamed:
      fs::remove(download, ec);
      return Kept::Unnamed;
    case NamedPictures::Write::Failed:
      break;
  }
  return Kept::Left;
}

std::shared_ptr<ui::Image> OVSplashView::loadKeptPicture(const std::string& path,
                                                         const std::string& download,
                                                         PixelBox box) {
  std::error_code ec;
  auto header = ui::Image::infoOfFile(path);
  if (!header.ok()) {
    fs::remove(path, ec);
    return nullptr;
  }
  if (header.value().width > box.width || header.value().height > box.height) {
    // Not decoded here: its check scales it down for a later start.
    fs::rename(path, download, ec);
    if (ec)
      fs::remove(path, ec);
    return nullptr;
  }
  // Shown now, full screen: decoded here, at its own size (it fits).
  auto picture = ui::Image::withContentsOfFile(path);
  auto shown = picture ? picture->imageForDisplay(ui::Screen::main().bounds().size,
                                                  ui::Screen::main().scale())
                       : ns::Result<std::shared_ptr<ui::Image>>(ns::Error());
  if (!shown.ok()) {
    fs::remove(path, ec);
    return nullptr;
  }
  return shown.value();
}

void OVSplashView::active() {
  requestImage();
  if (bDuratioGuidPage()) {
    showActiveGuidPage();
  } else {
    removeFromSuperview();
  }
}

bool OVSplashView::bDuratioGuidPage() const {
  auto advert = ns::UserDefaults::standard()->objectForKey(currentAdvertKey());
  return advert.isDictionary() && inWindow(advert);
}

void OVSplashView::showActiveGuidPage() {
  auto advert = ns::UserDefaults::standard()->objectForKey(currentAdvertKey());
  std::string url = imageUrlOf(advert);
  if (!GlobalUtils::isLegalString(ns::Value(url))) {
    removeFromSuperview();
    return;
  }
  std::string path = imagePathFor(url);
  std::error_code ec;
  std::shared_ptr<ui::Image> picture;
  // A kept file that is no picture would show an advert without one: it
  // goes, and is fetched again for a later start.
  if (!path.empty() && fs::exists(path, ec))
    picture = loadKeptPicture(path, downloadPathFor(url), screenPixelBox());
  if (picture) {
    showAdvert(picture);
  } else {
    downLoadUrls({url});
    removeFromSuperview();
  }
}

void OVSplashView::addGuidPage(const std::vector<std::string>& paths) {
  showAdvert(paths.empty() ? nullptr : ui::Image::withContentsOfFile(paths.front()));
}

void OVSplashView::showAdvert(const std::shared_ptr<ui::Image>& picture) {
  // The advert is its picture: none that decodes, no advert.
  if (!picture) {
    removeFromSuperview();
    return;
  }
  auto defaults = ns::UserDefaults::standard();
  auto advert = defaults->objectForKey(currentAdvertKey());
  defaults->setObject(advert, showingKey());
  if (!TUserModel::sharedUser()->isLogin() && advert["needLogin"].boolValue()) {
    removeFromSuperview();
    return;
  }
  double seconds = displaySeconds(advert["showSeconds"]);
  auto screen = ui::Screen::main().bounds();
  auto imageView = std::make_shared<ui::ImageView>(screen);
  imageView->setImage(picture);
  imageView->setTag(kSplashTag);
  imageView->setUserInteractionEnabled(true);
  std::weak_ptr<OVSplashView> weak =
      std::static_pointer_cast<OVSplashView>(shared_from_this());
  auto tap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
    if (auto self = weak.lock()) self->splashLinkAction();
  });
  imageView->addGestureRecognizer(tap);
  if (advert["showLogo"].boolValue()) {
    auto band = std::make_shared<ui::View>(
        ui::Rect{0, screen.size.height - 110, screen.size.width, 110});
    band->setBackgroundColor(ui::Color::whiteColor());
    auto logo = std::make_shared<ui::ImageView>(ui::Rect{20, 15, 200, 80});
    logo->setImage(ui::Image::named("splashLogo.png"));
    band->addSubview(logo);
    imageView->addSubview(band);
  }
  auto skip = std::make_shared<ui::Button>();
  skip->setFrame(ui::Rect{screen.size.width - 55 - 10, screen.size.height - 67.5, 55, 25});
  skip->setBackgroundImage(ui::Image::named("splashSkipBtn.png"), ui::kControlStateNormal);
  skip->setBackgroundColor(ui::Color::clearColor());
  skip->setTitle("跳过 ", ui::kControlStateNormal);
  skip->setTitleColor(ui::Color::blackColor(), ui::kControlStateNormal);
  skip->titleLabel()->setFont(ui::Font::systemFontOfSize(14));
  skip->addTarget(
      this,
      [weak](ui::Control&) {
        if (auto self = weak.lock()) self->skipAction();
      },
      ui::kControlEventTouchUpInside);
  imageView->addSubview(skip);
  addSubview(imageView);
  dismissTimer_ = dispatch::Timer::scheduled(
      std::chrono::duration_cast<dispatch::Clock::Duration>(std::chrono::duration<double>(seconds)),
      false, [weak](dispatch::Timer&) {
        if (auto self = weak.lock()) self->dismissSplash();
      });
}

void OVSplashView::skipAction() {
  dismissSplash();
}

void OVSplashView::splashLinkAction() {
  auto advert = ns::UserDefaults::standard()->objectForKey(showingKey());
  ns::DateFormatter f("yyyy-MM-dd HH:mm:ss");
  ns::Value record = ns::Value::dict({
      {"acode", advert["slotId"].description()},
      {"slotId", advert["slotId"].description()},
      {"index", 0},
      {"env", OVServerSet::urltype().value_or("")},
      {"time", f.stringFromDate(dispatch::Clock::wallSeconds())},
      {"version", GlobalUtils::getAppVersion().value_or("")},
      {"aid", advert["id"].description()},
      {"agent", TNetWorkManager::sharedClient()->userAgent()},
      {"system", "ios"},
      {"system_version", ov::device::systemVersionText()},
  });
  if (auto uid = TUserModel::sharedUser()->userId()) record.set("user_id", *uid);
  TVorClick::httpPostLogRequset(
      "", ns::Value::array({record}), "qel_logs", "sys_new_ad_click_logs",
      [](const ns::Value&) {},
      [record](const std::string&) {
        TVorClick::event("splash_screen", "upload_data_failed",
                         ns::Value::dict({{"etc", record}}));
      });
  std::string link = advert["linkUrl"].description();
  if (GlobalUtils::isLegalString(ns::Value(link))) {
    auto split = link.find("###");
    if (split == std::string::npos) {
      if (clickBlock) clickBlock(advert);
    } else {
      std::string appLink = link.substr(0, split);
      std::string fallback = link.substr(split + 3);
      if (appLink.find("://") == std::string::npos) appLink += "://";
      auto& app = ui::Application::shared();
      if (!app.openURL(appLink)) app.openURL(fallback);
    }
  }
  dismissSplash();
}

void OVSplashView::dismissSplash() {
  // Skip and tap end the advert early; the timed dismiss must not run again.
  if (dismissed_) return;
  dismissed_ = true;
  if (dismissTimer_) dismissTimer_->invalidate();
  std::weak_ptr<OVSplashView> weak =
      std::static_pointer_cast<OVSplashView>(shared_from_this());
  dispatch::Queue::main().async([weak] {
    if (auto self = weak.lock()) self->removeFromSuperview();
    MSPopUp::shareMSPopUp()->showPopMsg();
  });
}

void OVSplashView::requestImage() {
  ns::Value params = ns::Value::dict({
      {"apkVer", ns::Bundle::main().infoValue("CFBundleShortVersionString").value_or("")},
      {"productId", "201"},
      {"sysVer", ov::device::systemVersionText()},
  });
  if (auto uid = TUserModel::sharedUser()->userId()) params.set("userId", *uid);
  // The advert fetched now is shown at the next start: no print waits for it.
  // An answer that comes after the app that asked has ended (its session is
  // over; in tests, the next app has started on the same home) is dropped: it
  // would store an older advert over the one the running app was answered.
  dispatch::PendingWork::Unseen unseen;
  MediaHttpClient::httpPostNetWorkRequset(
      AppConfig::apiBase() + kLoadPath, params, ns::Value(),
      [ended = appEnded()](const ns::Value& reply) {
        if (ended && ended()) return;
        if (reply["result"].description() != "success") return;
        auto defaults = ns::UserDefaults::standard();
        const ns::Value before = defaults->objectForKey(currentAdvertKey());
        storeAnswer(reply["imgInfo"]);
        forgetUnnamedPictures(before);
      },
      [](int64_t, const ns::Error&, const std::string&) {});
}

void OVSplashView::storeAnswer(const ns::Value& info) {
  auto defaults = ns::UserDefaults::standard();
  if (!info.isDictionary() || info.count() == 0) {
    defaults->removeObjectForKey(currentAdvertKey());
    return;
  }
  std::string url = imageUrlOf(info);
  if (!GlobalUtils::isLegalString(ns::Value(url))) return;
  if (!timesLegal(info)) {
    defaults->removeObjectForKey(currentAdvertKey());
    return;
  }
  if (!inWindow(info)) return;
  defaults->setObject(info, currentAdvertKey());
  std::error_code ec;
  if (!fs::exists(imagePathFor(url), ec)) downLoadUrls({url});
}

namespace {

// The names of the files of a stored advert's pictures (their URLs' MD5).
std::set<std::string> pictureNamesOf(const ns::Value& advert) {
  std::set<std::string> names;
  if (!advert.isDictionary()) return names;
  for (const char* key : {"imgUrl", "gifUrl"}) {
    const std::string url = ov::dict::objectForNULLKey(advert, key).description();
    if (GlobalUtils::isLegalString(ns::Value(url))) names.insert(app::str::md5(url));
  }
  return names;
}

}  // namespace

void OVSplashView::forgetUnnamedPictures(const ns::Value& before) {
  // What the advert now stored names stays: the picture a later start shows,
  // or its download. The rest of the advert's own files go.
  const auto advert = ns::UserDefaults::standard()->objectForKey(currentAdvertKey());
  NamedPictures::shared().name({ns::AppHome::documents() + "/" + welcomeDocument(),
                                downloadFolder()},
                               pictureNamesOf(advert));
  // Earlier versions downloaded into tmp/ itself: a download of the advert
  // stored before this answer or now, if one was left there, goes too.
  for (const auto* stored : {&before, &advert}) {
    for (const auto& name : pictureNamesOf(*stored)) {
      const std::string old = ns::AppHome::tmp() + "/" + name;
      std::error_code ec;
      if (fs::is_regular_file(fs::symlink_status(old, ec)))
        fs::remove(old, ec);
    }
  }
}

void OVSplashView::downLoadUrls(const std::vector<std::string>& urls) {
  for (const auto& url : urls) {
    std::string dest = imagePathFor(url);
    if (dest.empty()) continue;
    Claim claim = FetchClaim::take(dest);
    if (!claim) continue;  // already on its way
    std::string tmp = downloadPathFor(url);
    if (tmp.empty()) continue;
    // Read here: the screen belongs to the main thread.
    const PixelBox box = screenPixelBox();
    Ended ended = appEnded();
    std::error_code ec;
    if (!fs::exists(tmp, ec)) {
      fetchPicture(url, tmp, dest, box, std::move(ended), std::move(claim));
      continue;
    }
    // A download kept from an earlier start (or one whose check the app's
    // end cut) is checked without the network; if it is no picture, it is
    // fetched again.
    dispatch::PendingWork::Unseen unseen;
    dispatch::Queue::global(dispatch::Queue::Priority::Background)
        .async([url, tmp, dest, box, ended, claim = std::move(claim)] {
          if (keepPicture(tmp, dest, box, ended) != Kept::NotAPicture) {
            claim->end();
            return;
          }
          dispatch::Queue::main().async([url, tmp, dest, box, ended, claim] {
            if (!ended || !ended())
              fetchPicture(url, tmp, dest, box, ended, claim);
          });
        });
  }
}
