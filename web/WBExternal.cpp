#include "web/WBExternal.h"

#include <cstdlib>

#include "kit/Additions/NotificationAdditions.h"
#include "platform/dispatch/Queue.h"
#include "web/QDPlayer.h"

namespace {

using Args = js::Context::Args;

using Work = std::function<void(WBExternal& bridge, const Args& args)>;

// A request whose work runs on the main queue (the player is used on the
// main thread only: a player call and the events that follow it run there
// together). Nothing goes back to the page.
js::Context::Method onMainQueue(const std::shared_ptr<WBExternal>& bridge, int arity, Work work) {
  return {[bridge, work = std::move(work)](const Args& args) -> std::optional<std::string> {
            dispatch::Queue::main().async([bridge, work, args] { work(*bridge, args); });
            return std::nullopt;
          },
          arity};
}

}  // namespace

std::map<std::string, js::Context::Method> WBExternal::requests() {
  std::map<std::string, js::Context::Method> all;
  addAudioRequests(all);
  return all;
}

void WBExternal::attachTo(js::Context& context) {
  context.setObject(kGlobalName, requests());
}

void WBExternal::addAudioRequests(std::map<std::string, js::Context::Method>& into) {
  auto self = shared_from_this();
  into["playAudio"] = onMainQueue(self, 1, [](WBExternal&, const Args& a) {
    QDPlayer::sharePlayer()->playUnit(a[0]);
    ov::postNotification(kDoSubjectJSNotification,
                         ns::Value::dict({{"type", "playAudio"}, {"url", a[0]}}));
  });
  into["stopAudio"] = onMainQueue(self, 1, [](WBExternal&, const Args&) {
    auto player = QDPlayer::sharePlayer();
    player->stopAll();
    if (!player->url || player->url->empty())
      player->url = "";
    player->postState("ended", *player->url);
    player->postProgress(QDPlayer::kPlayProgress, "ended", *player->url);
  });
  into["loadAudio"] = onMainQueue(self, 1, [](WBExternal&, const Args& a) {
    QDPlayer::sharePlayer()->downLoadUnitAudio(a[0], false);
  });
  into["pauseAudio"] = onMainQueue(self, 1, [](WBExternal&, const Args& a) {
    auto player = QDPlayer::sharePlayer();
    player->pauseAll();
    player->postState("paused", a[0]);
    player->postProgress(QDPlayer::kPlayProgress, "paused", a[0]);
  });
  into["seekAudio"] = onMainQueue(self, 2, [](WBExternal&, const Args& a) {
    QDPlayer::sharePlayer()->playUnit(a[0], std::strtod(a[1].c_str(), nullptr));
  });
}
