/*
 * Builds the sandbox's servers around shared demo data and one shared IM model, and starts and
 * stops them together on the loopback address. The constructor connects the parts, start() loads
 * saved state, opens the ports and then tells the servers each other's addresses, and stop()
 * closes them and saves. stopIm() and startIm() take the IM service alone down and up, with its
 * ports held in between. Which demo messages each user has queued or taken is tracked under
 * stateMu_, so that a message is delivered once and a restart can remember it.
 */
#include "tools/sandbox/Sandbox.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "app/StartupSettings.h"
#include "tools/sandbox/DemoData.h"
#include "tools/sandbox/ImDemoMessages.h"
#include "tools/sandbox/Json.h"

namespace sandbox {

namespace {
constexpr const char* kLoopback = "127.0.0.1";

// Leaves `out` alone on failure. The empty text needs its own test, since strtol() reads it as 0
// with nothing left over. "80x" fails on the leftover "x", and a number too long for a long is
// clamped to a limit and fails the range test. 0 is accepted and asks for a free port.
bool parsePort(const std::string& text, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0 || v > 65535) return false;
  out = static_cast<int>(v);
  return true;
}
}  // namespace

// A variable that is set but empty counts as unset. A port that cannot be read falls back to 0, a
// free port, while the same mistake on the command line is an error.
SandboxConfig SandboxConfig::fromEnvironment() {
  SandboxConfig c;
  if (const char* s = std::getenv("ORVANTA_SANDBOX_SALT"); s && *s) c.salt = s;
  if (const char* p = std::getenv("ORVANTA_SANDBOX_IM_PORT"); p && *p && !parsePort(p, c.imPort))
    c.imPort = 0;
  return c;
}

// "/x/app.json" gives "/x/app", and "/x/app" gives "/x/app.files", so the folder differs from the
// file's own path. "/x/.json" would be cut down to the bare directory "/x/", so it gets the suffix
// too: "/x/.json.files".
std::string SandboxConfig::uploadsFolderOf(const std::string& appStateFile) {
  const std::string json = ".json";
  if (appStateFile.size() > json.size() && appStateFile.ends_with(json) &&
      appStateFile[appStateFile.size() - json.size() - 1] != '/')
    return appStateFile.substr(0, appStateFile.size() - json.size());
  return appStateFile + ".files";
}

const char* SandboxConfig::usage() {
  return "usage: orvanta-sandbox [--salt=TEXT] [--data=DIR] [--pages=DIR] [--api-port=N]\n"
         "                       [--registration-port=N] [--log-port=N] [--web-port=N]\n"
         "                       [--im-rest-port=N] [--im-port=N] [--state=FILE]\n"
         "                       [--app-state=FILE]\n"
         "Serves the app API, registration API, log server, web pages and the IM\n"
         "service (REST and sync) on 127.0.0.1. Ports default to free ephemeral ports.\n"
         "The signing salt may also come from $ORVANTA_SANDBOX_SALT, the IM sync port\n"
         "from $ORVANTA_SANDBOX_IM_PORT. With --state, the IM service keeps in FILE\n"
         "which demo messages each user has taken and the groups' members, so a\n"
         "restart does not deliver them again. With --app-state, the app API keeps\n"
         "in FILE what the app changed there (children, call names, passwords,\n"
         "textbooks, the parent's avatar), and the avatar's picture in a folder\n"
         "beside it (FILE without \".json\"). A file that cannot be read stops the\n"
         "start; remove it to begin with the demo data again.\n";
}

// Takes "--name=value" only, split at the first "=", so "--salt=a=b" sets the salt to "a=b".
// Parsing stops at the first bad option, and those before it stay applied.
bool SandboxConfig::parseArgs(int argc, const char* const* argv, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
    // An argument without "=" is refused whatever its name; the empty branch below skips the
    // matching for it.
    bool ok = eq != std::string::npos;
    if (!ok) {
    } else if (name == "--salt") {
      ok = !value.empty();
      salt = value;
    } else if (name == "--data") {
      dataDir = value;
    } else if (name == "--pages") {
      pagesDir = value;
    } else if (name == "--api-port") {
      ok = parsePort(value, appApiPort);
    } else if (name == "--registration-port") {
      ok = parsePort(value, registrationPort);
    } else if (name == "--log-port") {
      ok = parsePort(value, logPort);
    } else if (name == "--web-port") {
      ok = parsePort(value, webPort);
    } else if (name == "--im-rest-port") {
      ok = parsePort(value, imRestPort);
    } else if (name == "--im-port") {
      ok = parsePort(value, imPort);
    } else if (name == "--state") {
      ok = !value.empty();
      stateFile = value;
    } else if (name == "--app-state") {
      ok = !value.empty();
      appStateFile = value;
    } else {
      ok = false;
    }
    if (!ok) {
      // Name the flag only: a value may be the salt.
      if (error) *error = "bad or unknown option: " + name;
      return false;
    }
  }
  return true;
}

Sandbox::Sandbox(SandboxConfig config)
    : config_(std::move(config)),
      imState_("the IM state file", config_.stateFile),
      appState_("the app API state file", config_.appStateFile),
      data_(std::make_shared<DemoData>()) {
  // An empty folder name means the default one, here and for the pages below.
  const std::string dir = config_.dataDir.empty() ? DemoData::defaultDir() : config_.dataDir;
  // A constructor can return no error, so the reason waits in loadError_ for start(). That text is
  // also the test for failure, so it must not stay empty when load() gives no reason.
  if (!data_->load(dir, &loadError_) && loadError_.empty()) loadError_ = "cannot load demo data";
  AppApiOptions api;
  api.salt = config_.salt;
  RegistrationApiOptions reg;
  reg.secretKey = config_.salt;
  appApi_ = std::make_unique<AppApiServer>(data_, api);
  if (!config_.appStateFile.empty())
    appApi_->setUploadsFolder(SandboxConfig::uploadsFolderOf(config_.appStateFile));
  registration_ = std::make_unique<RegistrationApiServer>(data_, reg);
  // The family lives inside the app API server, and the registration server keeps a plain pointer
  // to it, so appApi_ must outlast registration_'s use of it.
  registration_->setFamily(&appApi_->family());
  log_ = std::make_unique<LogServer>(config_.salt);
  web_ = std::make_unique<WebServer>(
      data_, config_.pagesDir.empty() ? WebServer::defaultPagesDir() : config_.pagesDir);
  imModel_ = std::make_shared<ImModel>();
  // Skipped when the data did not load, which keeps the first reason for start() to report.
  if (loadError_.empty()) imModel_->seed(data_->im(), &loadError_);
  // The app API, the IM REST server and the sync server work on the same model, so a change made
  // through one is seen by the others.
  appApi_->setImModel(imModel_);
  imRest_ = std::make_unique<ImRestServer>(imModel_);
  imSync_ = std::make_unique<ImSyncServer>(imModel_);
  // The teacher and the sync server are joined both ways: chat messages reach heard() through the
  // listener below, and the teacher's own go out through deliverIm(). The listener holds a plain
  // pointer, so the teacher must live as long as the sync server may call it.
  teacher_ = std::make_unique<SimulatedTeacher>(
      [this](const std::string& messages) { return deliverIm(messages); });
  imSync_->setChatListener([teacher = teacher_.get()](const std::string& from,
                                                      const quillon::pb::Meta& meta) {
    teacher->heard(from, meta);
  });
}

Sandbox::~Sandbox() {
  // No reply of the teacher's reaches the servers as they go.
  teacher_->stop();
  stop();
}

// State is loaded before any port opens, so no client sees the demo data before the saved changes
// are in it. If one server cannot start, stop() takes down those already running.
bool Sandbox::start(std::string* error) {
  if (!loadError_.empty()) {
    if (error) *error = loadError_;
    return false;
  }
  // Files are read once per object. A start after a stop goes on with what is in memory.
  if (!stateLoaded_) {
    if (!loadState(error)) return false;
    std::lock_guard<std::mutex> lk(stateMu_);
    stateLoaded_ = true;
  }
  // Set before the servers start, so the stop() after a failed start also saves the state.
  started_ = true;
  movedPorts_.clear();
  // A port asked for that cannot be had: a free one, when the config allows.
  auto startOn = [&](int port, auto&& start) {
    std::string why;
    // A taken port is tried again as 0 only if the config allows it. A port given as 0 is not
    // retried, as the second try would be the same.
    if (start(port, &why) || (port != 0 && config_.freePortWhenTaken && start(0, &why)))
      return true;
    if (error) *error = why;
    return false;
  };
  const bool syncStarted = startOn(config_.imPort, [&](int port, std::string* why) {
    return imSync_->start(kLoopback, port, why);
  });
  if (!syncStarted) {
    stop();
    return false;
  }
  // Records ports that were asked for by number but came out different. A configured 0 has no
  // number to differ from.
  if (config_.imPort != 0 && imSync_->port() != config_.imPort)
    movedPorts_.push_back({"IM sync", config_.imPort, imSync_->port()});
  const std::pair<SandboxServer*, int> servers[] = {{web_.get(), config_.webPort},
                                                    {appApi_.get(), config_.appApiPort},
                                                    {registration_.get(), config_.registrationPort},
                                                    {log_.get(), config_.logPort},
                                                    {imRest_.get(), config_.imRestPort}};
  for (const auto& [server, port] : servers) {
    SandboxServer* s = server;
    if (!startOn(port, [&](int p, std::string* why) {
          return s->start(kLoopback, p, why);
        })) {
      stop();
      return false;
    }
    if (port != 0 && s->port() != port) movedPorts_.push_back({s->name(), port, s->port()});
  }
  // The addresses contain the real ports, which are known once the servers listen, so this must
  // follow the loop.
  appApi_->setWebBase(web_->baseUrl());
  registration_->setWebBase(web_->baseUrl());
  imRest_->setSyncAddress(imSync_->host(), imSync_->port());
  // Last, because the messages are given addresses on the IM REST and web servers.
  deliverImMessages();
  return true;
}

void Sandbox::deliverImMessages() {
  const std::string appKey = StartupSettings::kIMAppKeyProduction;
  // A user gets a demo message once: not again while it waits in their
  // queue, nor once they took it (in this run or, with a state file, before).
  std::lock_guard<std::mutex> lk(stateMu_);
  // The hooks use both maps without locking, because stateMu_ is held across the whole delivery.
  // Locking it inside a hook would deadlock.
  DemoDeliveryHooks hooks;
  hooks.wanted = [this](const std::string& key, const std::string& user) {
    const auto taken = demoTaken_.find(user);
    const auto queued = demoQueued_.find(user);
    return !(taken != demoTaken_.end() && taken->second.count(key)) &&
           !(queued != demoQueued_.end() && queued->second.count(key));
  };
  hooks.delivered = [this](const std::string& key, const std::string& user, uint64_t queueKey) {
    // The queue key is what saveState() later looks for in the user's queue to tell whether the
    // message still waits.
    demoQueued_[user][key] = queueKey;
  };
  deliverImDemoMessages(data_->im(), *imModel_, *imSync_, appKey,
                        imRest_->appBase(appKey) + "/chatfiles", web_->baseUrl(), hooks);
}

namespace {
constexpr const char* kNextServerId = "next_server_id";
constexpr const char* kDemoTaken = "demo_messages_taken";
constexpr const char* kGroupMembers = "group_members";

// Reads {"name": ["text", ...], ...} into `out`; false on any other shape.
bool readTextLists(const rapidjson::Value& v, std::map<std::string, std::vector<std::string>>& out) {
  // On false, `out` may already hold the entries read before the bad one, so the caller must drop
  // it. Lengths are passed along, so text with a zero byte inside is not cut.
  if (!v.IsObject()) return false;
  for (const auto& entry : v.GetObject()) {
    if (!entry.value.IsArray()) return false;
    auto& list = out[std::string(entry.name.GetString(), entry.name.GetStringLength())];
    for (const auto& item : entry.value.GetArray()) {
      if (!item.IsString()) return false;
      list.emplace_back(item.GetString(), item.GetStringLength());
    }
  }
  return true;
}

// A template so that both the taken messages and the group members, kept in different containers,
// can be written. Names and texts are copied into `a`, and AddMember() moves each list into the
// result.
template <class Lists>
rapidjson::Value writeTextLists(const Lists& lists, rapidjson::Document::AllocatorType& a) {
  rapidjson::Value out(rapidjson::kObjectType);
  for (const auto& [name, texts] : lists) {
    rapidjson::Value list(rapidjson::kArrayType);
    for (const std::string& text : texts) list.PushBack(rapidjson::Value(text.c_str(), a), a);
    out.AddMember(rapidjson::Value(name.c_str(), a), list, a);
  }
  return out;
}
}  // namespace

// The IM file is read into local variables and checked whole before anything is taken over, and
// the app file is restored after that. A malformed IM file therefore leaves the app API, the maps
// and the groups as they were.
bool Sandbox::loadState(std::string* error) {
  rapidjson::Document doc, app;
  if (!imState_.load(doc, error) || !appState_.load(app, error))
    return false;
  // Null means there is no saved state. FindMember() needs an object, and with an empty one the
  // three lookups below simply find nothing.
  if (doc.IsNull())
    doc.SetObject();
  auto fail = [&](const std::string& why) {
    if (error)
      *error = imState_.failure(why);
    return false;
  };
  std::map<std::string, std::vector<std::string>> taken;
  if (auto t = doc.FindMember(kDemoTaken); t != doc.MemberEnd() && !readTextLists(t->value, taken))
    return fail(std::string("has a \"") + kDemoTaken +
                "\" that is no object of users' lists of message texts");
  // Files written before the members were kept have none: the demo data's stay.
  std::map<std::string, std::vector<std::string>> members;
  if (auto m = doc.FindMember(kGroupMembers); m != doc.MemberEnd() && !readTextLists(m->value, members))
    return fail(std::string("has a \"") + kGroupMembers +
                "\" that is no object of groups' lists of member names");
  uint64_t next = 0;
  if (auto n = doc.FindMember(kNextServerId); n != doc.MemberEnd()) {
    // Refuses negative and fractional numbers as well as text.
    if (!n->value.IsUint64()) return fail(std::string("has a \"") + kNextServerId + "\" that is no number");
    next = n->value.GetUint64();
  }
  // The app API's side, checked whole before anything of it is taken; no
  // file yet is the demo data.
  std::string why;
  bool moved = false;
  if (!app.IsNull() && !appApi_->restore(app, &why, &moved)) {
    if (error)
      *error = appState_.failure(why);
    return false;
  }
  // An avatar the file held in Base64 is in its own file now: the state
  // names it from now on, whatever becomes of this run.
  if (moved) {
    rapidjson::Document now;
    appApi_->keep(now);
    if (!appState_.save(now, &why)) {
      if (error)
        *error = why;
      return false;
    }
  }
  {
    std::lock_guard<std::mutex> lk(stateMu_);
    demoTaken_.clear();
    for (auto& [user, keys] : taken)
      demoTaken_[user].insert(keys.begin(), keys.end());
  }
  // The groups as the last run left them; a group the demo data no longer
  // has is left out.
  for (auto& [group, list] : members)
    imModel_->changeGroup(group, [&list](ImGroup& g) { g.members = std::move(list); });
  imSync_->raiseNextServerId(next);
  return true;
}

bool Sandbox::saveState(std::string* error) {
  std::lock_guard<std::mutex> lk(stateMu_);
  // What left a user's queue was taken: acknowledged by their client.
  for (auto& [user, queued] : demoQueued_) {
    // With messages A and B queued under keys 5 and 6 and only 6 still waiting, A moves to
    // demoTaken_ and B stays in the queue map.
    const std::set<uint64_t> waiting = imSync_->queuedKeys(user);
    for (auto it = queued.begin(); it != queued.end();) {
      if (waiting.count(it->second)) {
        ++it;
      } else {
        demoTaken_[user].insert(it->first);
        // erase() returns the next entry, so the iterator is advanced in the other branch alone.
        it = queued.erase(it);
      }
    }
  }
  // If the state was not loaded, what is in memory does not include what the files hold, and
  // saving would overwrite them with less. The queue bookkeeping above is done either way.
  if (!stateLoaded_)
    return true;
  std::string why;
  if (imState_.keeps()) {
    rapidjson::Document doc(rapidjson::kObjectType);
    auto& a = doc.GetAllocator();
    // StringRef() does not copy the name; that works because these names are constants that
    // outlive the document.
    doc.AddMember(rapidjson::StringRef(kNextServerId), imSync_->nextServerId(), a);
    doc.AddMember(rapidjson::StringRef(kDemoTaken), writeTextLists(demoTaken_, a), a);
    std::map<std::string, std::vector<std::string>> members;
    for (ImGroup& g : imModel_->groups())
      members[g.id] = std::move(g.members);
    doc.AddMember(rapidjson::StringRef(kGroupMembers), writeTextLists(members, a), a);
    imState_.save(doc, &why);
  }
  // Tried even when the IM file failed, so one bad file does not cost the other's changes. The
  // reasons are joined with "; ".
  if (appState_.keeps()) {
    rapidjson::Document app;
    appApi_->keep(app);
    std::string appWhy;
    if (!appState_.save(app, &appWhy))
      why += (why.empty() ? "" : "; ") + appWhy;
  }
  if (why.empty())
    return true;
  if (error)
    *error = why;
  return false;
}

// Takes a JSON array of messages and wraps it as {"messages": [...]}, the same entry point the
// demo data uses. Anything else delivers nothing and returns 0. No hooks are passed, so these
// messages are not tracked as queued or taken, and the same text can be delivered again.
int Sandbox::deliverIm(const std::string& messages) {
  rapidjson::Document doc(rapidjson::kObjectType);
  rapidjson::Document list;
  if (!json::parse(messages, list) || !list.IsArray()) return 0;
  doc.AddMember("messages", rapidjson::Value(list, doc.GetAllocator()), doc.GetAllocator());
  const std::string appKey = StartupSettings::kIMAppKeyProduction;
  return deliverImDemoMessages(doc, *imModel_, *imSync_, appKey,
                               imRest_->appBase(appKey) + "/chatfiles", web_->baseUrl());
}

// The sync server goes first, then the others in the reverse of their start order. The state is
// saved after they stop, so messages acknowledged up to the end count as taken.
bool Sandbox::stop() {
  releaseHeldPorts();
  if (imSync_) imSync_->stop();
  for (SandboxServer* s : {static_cast<SandboxServer*>(imRest_.get()),
                           static_cast<SandboxServer*>(log_.get()),
                           static_cast<SandboxServer*>(registration_.get()),
                           static_cast<SandboxServer*>(appApi_.get()),
                           static_cast<SandboxServer*>(web_.get())})
    if (s) s->stop();
  // Saved once per start: a second stop (the destructor's) has nothing new.
  if (!std::exchange(started_, false)) return true;
  std::string why;
  if (imSync_ && !saveState(&why)) {
    // Nobody asked for the save at this point; it must not fail unseen.
    std::fprintf(stderr, "orvanta-sandbox: %s\n", why.c_str());
    return false;
  }
  return true;
}

// Both servers are stopped even if one port cannot be held, so false means a port or the state was
// not kept, not that the service still runs. `error` is written on success as well, as empty text.
bool Sandbox::stopIm(std::string* error) {
  if (!imRest_->running()) return true;
  // Each server's own socket keeps its port once it stops listening: a
  // connection is refused as by a server that is down, and no other socket
  // (an outgoing connection's, another server's) can take the port, so the
  // service comes back on it.
  std::string syncWhy, restWhy;
  PortHold holds[] = {imSync_->stopHoldingPort(&syncWhy), imRest_->stopHoldingPort(&restWhy)};
  std::string why;
  for (const std::string* reason : {&syncWhy, &restWhy})
    if (!reason->empty()) why += (why.empty() ? "" : "; ") + *reason;
  // A port that was kept stays held even when the other was lost.
  for (PortHold& hold : holds)
    if (hold.holding()) heldPorts_.push_back(std::move(hold));
  std::string saveWhy;
  // Saves now, though the sandbox as a whole is still started; stop() will save again.
  if (!saveState(&saveWhy)) why += (why.empty() ? "" : "; ") + saveWhy;
  if (error) *error = why;
  return why.empty();
}

// Brings up both servers on their former ports or neither: when the REST server fails, the sync
// server is stopped again. The demo messages are not delivered anew here.
bool Sandbox::startIm(std::string* error) {
  if (imRest_->running()) return true;
  // The servers bind beside the holds, then the holds let go.
  for (PortHold& hold : heldPorts_) hold.openForServer();
  const bool started = [&] {
    if (!imSync_->start(kLoopback, imSync_->port(), error)) return false;
    if (!imRest_->start(kLoopback, imRest_->port(), error)) {
      imSync_->stop();
      return false;
    }
    return true;
  }();
  if (started) {
    // Let go after both servers listen. Releasing earlier would leave a gap in which another
    // socket could take a port.
    releaseHeldPorts();
  } else {
    // openForServer() loosened the holds, so they are closed to others again until the next try. A
    // hold that cannot be sealed releases itself, and the line below drops it from the list.
    for (PortHold& hold : heldPorts_) hold.seal();
    std::erase_if(heldPorts_, [](const PortHold& hold) { return !hold.holding(); });
  }
  return started;
}

// Destroying a hold closes its descriptor, which is what frees the port.
void Sandbox::releaseHeldPorts() { heldPorts_.clear(); }

// The REST server's state stands for the whole IM service, since stopIm() and startIm() treat the
// two servers as a pair.
bool Sandbox::imRunning() const { return imRest_->running(); }

void Sandbox::reset() {
  appApi_->reset();
  registration_->reset();
  log_->reset();
  web_->reset();
  imRest_->reset();
  imSync_->reset();
  teacher_->reset();
  {
    // The record has to be emptied before the delivery below, or its `wanted` hook would refuse
    // the messages given out before. The block ends first because deliverImMessages() takes the
    // same lock.
    std::lock_guard<std::mutex> lk(stateMu_);
    demoTaken_.clear();
    demoQueued_.clear();
  }
  // With the IM service down nothing is delivered, and startIm() does not make up for it; the
  // messages come with the next reset() or start().
  if (imRest_->running()) deliverImMessages();
}

}  // namespace sandbox
