#pragma once
// The script bridge object of a platform page: exported as the page's global
// "external" by its web page screen after every finished load, holding the
// screen weakly (a page that outlives its screen reaches a bridge whose
// screen requests do nothing). Each request is one entry of requests(): its
// script name, its number of arguments and what it does.
//
// The page's audio requests drive the shared page audio player on the main
// queue, together with the events that follow them:
//   playAudio(url)          play or resume; then {"type": "playAudio", "url"}
//   stopAudio(any)          stop; "ended" for the player's clip
//   loadAudio(url)          fetch into the cache without playing
//   pauseAudio(url)         pause; "paused" for the page's URL
//   seekAudio(url, seconds) play the current clip from that second

#include <map>
#include <memory>
#include <string>

#include "platform/script/Context.h"

class BaseWebViewController;

class WBExternal : public std::enable_shared_from_this<WBExternal> {
 public:
  static constexpr const char* kGlobalName = "external";

  std::weak_ptr<BaseWebViewController> delegate;

  // Every request by its script name. Methods hold the bridge, so it lives as
  // long as a page's context refers to it.
  std::map<std::string, js::Context::Method> requests();
  // Sets this bridge as the context's global "external".
  void attachTo(js::Context& context);

 private:
  void addAudioRequests(std::map<std::string, js::Context::Method>& into);
};
