#include "tools/sandbox/Sandbox.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "app/StartupSettings.h"
#include "tools/sandbox/DemoData.h"
#include "tools/sandbox/ImDemoMessages.h"
#include "tools/sandbox/Json.h"

namespace sandbox {

namespace {
constexpr const char* kLoopback = "127.0.0.1";

bool parsePort(const std::string& text, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0 || v > 65535) return false;
  out = static_cast<int>(v);
  return true;
}
}  // namespace

SandboxConfig SandboxConfig::fromEnvironment() {
  SandboxConfig c;
  if (const char* s = std::getenv("ORVANTA_SANDBOX_SALT"); s && *s) c.salt = s;
  if (const char* p = std::getenv("ORVANTA_SANDBOX_IM_PORT"); p && *p && !parsePort(p, c.imPort))
    c.imPort = 0;
  return c;
}

const char* SandboxConfig::usage() {
  return "usage: orvanta-sandbox [--salt=TEXT] [--data=DIR] [--pages=DIR] [--api-port=N]\n"
         "                       [--registration-port=N] [--log-port=N] [--web-port=N]\n"
         "                       [--im-rest-port=N] [--im-port=N] [--state=FILE]\n"
         "Serves the app API, registration API, log server, web pages and the IM\n"
         "service (REST and sync) on 127.0.0.1. Ports default to free ephemeral ports.\n"
         "The signing salt may also come from $ORVANTA_SANDBOX_SALT, the IM sync port\n"
         "from $ORVANTA_SANDBOX_IM_PORT. With --state, the IM service keeps in FILE\n"
         "which demo messages each user has taken, so a restart does not deliver\n"
         "them again.\n";
}

bool SandboxConfig::parseArgs(int argc, const char* const* argv, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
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

Sandbox::Sandbox(SandboxConfig config) : config_(std::move(config)), data_(std::make_shared<DemoData>()) {
  const std::string dir = config_.dataDir.empty() ? DemoData::defaultDir() : config_.dataDir;
  if (!data_->load(dir, &loadError_) && loadError_.empty()) loadError_ = "cannot load demo data";
  AppApiOptions api;
  api.salt = config_.salt;
  RegistrationApiOptions reg;
  reg.secretKey = config_.salt;
  appApi_ = std::make_unique<AppApiServer>(data_, api);
  registration_ = std::make_unique<RegistrationApiServer>(data_, reg);
  registration_->setFamily(&appApi_->family());
  log_ = std::make_unique<LogServer>(config_.salt);
  web_ = std::make_unique<WebServer>(
      data_, config_.pagesDir.empty() ? WebServer::defaultPagesDir() : config_.pagesDir);
  imModel_ = std::make_shared<ImModel>();
  if (loadError_.empty()) imModel_->seed(data_->im(), &loadError_);
  appApi_->setImModel(imModel_);
  imRest_ = std::make_unique<ImRestServer>(imModel_);
  imSync_ = std::make_unique<ImSyncServer>(imModel_);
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

bool Sandbox::start(std::string* error) {
  if (!loadError_.empty()) {
    if (error) *error = loadError_;
    return false;
  }
  if (!stateLoaded_) {
    if (!loadState(error)) return false;
    stateLoaded_ = true;
  }
  if (!imSync_->start(kLoopback, config_.imPort, error)) {
    stop();
    return false;
  }
  const std::pair<SandboxServer*, int> servers[] = {{web_.get(), config_.webPort},
                                                    {appApi_.get(), config_.appApiPort},
                                                    {registration_.get(), config_.registrationPort},
                                                    {log_.get(), config_.logPort},
                                                    {imRest_.get(), config_.imRestPort}};
  for (const auto& [server, port] : servers) {
    if (!server->start(kLoopback, port, error)) {
      stop();
      return false;
    }
  }
  appApi_->setWebBase(web_->baseUrl());
  registration_->setWebBase(web_->baseUrl());
  imRest_->setSyncAddress(imSync_->host(), imSync_->port());
  deliverImMessages();
  return true;
}

void Sandbox::deliverImMessages() {
  const std::string appKey = StartupSettings::kIMAppKeyProduction;
  // A user gets a demo message once: not again while it waits in their
  // queue, nor once they took it (in this run or, with a state file, before).
  DemoDeliveryHooks hooks;
  hooks.wanted = [this](const std::string& key, const std::string& user) {
    const auto taken = demoTaken_.find(user);
    const auto queued = demoQueued_.find(user);
    return !(taken != demoTaken_.end() && taken->second.count(key)) &&
           !(queued != demoQueued_.end() && queued->second.count(key));
  };
  hooks.delivered = [this](const std::string& key, const std::string& user, uint64_t queueKey) {
    demoQueued_[user][key] = queueKey;
  };
  deliverImDemoMessages(data_->im(), *imModel_, *imSync_, appKey,
                        imRest_->appBase(appKey) + "/chatfiles", web_->baseUrl(), hooks);
}

namespace {
constexpr const char* kNextServerId = "next_server_id";
constexpr const char* kDemoTaken = "demo_messages_taken";
}  // namespace

bool Sandbox::loadState(std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (config_.stateFile.empty() || !fs::exists(config_.stateFile, ec)) return true;
  auto fail = [&](const std::string& why) {
    if (error) *error = "the IM state file " + config_.stateFile + " " + why;
    return false;
  };
  rapidjson::Document doc;
  std::string why;
  if (!json::parseFile(config_.stateFile, doc, &why)) return fail("cannot be read: " + why);
  if (!doc.IsObject()) return fail("is not a JSON object");
  std::map<std::string, std::set<std::string>> taken;
  if (auto t = doc.FindMember(kDemoTaken); t != doc.MemberEnd()) {
    if (!t->value.IsObject()) return fail(std::string("has a \"") + kDemoTaken + "\" that is no object");
    for (const auto& user : t->value.GetObject()) {
      if (!user.value.IsArray()) return fail("lists a user's messages in something other than an array");
      auto& keys = taken[std::string(user.name.GetString(), user.name.GetStringLength())];
      for (const auto& key : user.value.GetArray()) {
        if (!key.IsString()) return fail("lists a message by something other than a text");
        keys.emplace(key.GetString(), key.GetStringLength());
      }
    }
  }
  uint64_t next = 0;
  if (auto n = doc.FindMember(kNextServerId); n != doc.MemberEnd()) {
    if (!n->value.IsUint64()) return fail(std::string("has a \"") + kNextServerId + "\" that is no number");
    next = n->value.GetUint64();
  }
  demoTaken_ = std::move(taken);
  imSync_->raiseNextServerId(next);
  return true;
}

void Sandbox::saveState() {
  // What left a user's queue was taken: acknowledged by their client.
  for (auto& [user, queued] : demoQueued_) {
    const std::set<uint64_t> waiting = imSync_->queuedKeys(user);
    for (auto it = queued.begin(); it != queued.end();) {
      if (waiting.count(it->second)) {
        ++it;
      } else {
        demoTaken_[user].insert(it->first);
        it = queued.erase(it);
      }
    }
  }
  if (config_.stateFile.empty() || !stateLoaded_) return;
  rapidjson::Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember(rapidjson::StringRef(kNextServerId), imSync_->nextServerId(), a);
  rapidjson::Value taken(rapidjson::kObjectType);
  for (const auto& [user, keys] : demoTaken_) {
    rapidjson::Value list(rapidjson::kArrayType);
    for (const std::string& key : keys) list.PushBack(rapidjson::Value(key.c_str(), a), a);
    taken.AddMember(rapidjson::Value(user.c_str(), a), list, a);
  }
  doc.AddMember(rapidjson::StringRef(kDemoTaken), taken, a);
  // Written beside and renamed over: a run that ends half-way leaves the old file.
  namespace fs = std::filesystem;
  const std::string temporary = config_.stateFile + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << json::write(doc) << "\n";
    if (!out.flush()) return;
  }
  std::error_code ec;
  fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, ec);
  fs::rename(temporary, config_.stateFile, ec);
  if (ec) fs::remove(temporary, ec);
}

int Sandbox::deliverIm(const std::string& messages) {
  rapidjson::Document doc(rapidjson::kObjectType);
  rapidjson::Document list;
  if (!json::parse(messages, list) || !list.IsArray()) return 0;
  doc.AddMember("messages", rapidjson::Value(list, doc.GetAllocator()), doc.GetAllocator());
  const std::string appKey = StartupSettings::kIMAppKeyProduction;
  return deliverImDemoMessages(doc, *imModel_, *imSync_, appKey,
                               imRest_->appBase(appKey) + "/chatfiles", web_->baseUrl());
}

void Sandbox::stop() {
  releaseHeldPorts();
  if (imSync_) imSync_->stop();
  for (SandboxServer* s : {static_cast<SandboxServer*>(imRest_.get()),
                           static_cast<SandboxServer*>(log_.get()),
                           static_cast<SandboxServer*>(registration_.get()),
                           static_cast<SandboxServer*>(appApi_.get()),
                           static_cast<SandboxServer*>(web_.get())})
    if (s) s->stop();
  if (imSync_) saveState();
}

namespace {

// This process's listening socket on 127.0.0.1:`port`, or -1. The HTTP
// library keeps its socket to itself, so it is found among the open files.
int listeningSocketOn(int port) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir)
    return -1;
  int found = -1;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0')
      continue;
    int listening = 0;
    socklen_t size = sizeof listening;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 ||
        !listening ||
        ::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET || ntohs(address.sin_port) != port ||
        address.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
      continue;
    found = static_cast<int>(fd);
    break;
  }
  ::closedir(dir);
  return found;
}

}  // namespace

void Sandbox::stopIm() {
  if (!imRest_->running()) return;
  // The ports are held before the servers let go of them: an outgoing
  // connection or an ephemeral bind of any process could otherwise take one
  // the moment it is free and keep the service from coming back on it.
  // Bound and not listening, the held sockets refuse connections as a
  // server that is down does. To bind beside a listener both must allow
  // SO_REUSEPORT, so the listener allows it only now, just before it
  // closes: a server started elsewhere never shares a running one's port.
  // The servers bind again beside the held sockets (SO_REUSEADDR on both,
  // and these do not listen).
  for (const int port : {imSync_->port(), imRest_->port()}) {
    const int one = 1;
    if (const int listener = listeningSocketOn(port); listener >= 0)
      ::setsockopt(listener, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
      continue;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, kLoopback, &address.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      heldPorts_.push_back(fd);
    else
      ::close(fd);
  }
  imSync_->stop();
  imRest_->stop();
  saveState();
}

bool Sandbox::startIm(std::string* error) {
  if (imRest_->running()) return true;
  const bool started = [&] {
    if (!imSync_->start(kLoopback, imSync_->port(), error)) return false;
    if (!imRest_->start(kLoopback, imRest_->port(), error)) {
      imSync_->stop();
      return false;
    }
    return true;
  }();
  // Running again, the servers hold their ports themselves.
  if (started) releaseHeldPorts();
  return started;
}

void Sandbox::releaseHeldPorts() {
  for (const int fd : heldPorts_) ::close(fd);
  heldPorts_.clear();
}

bool Sandbox::imRunning() const { return imRest_->running(); }

void Sandbox::reset() {
  appApi_->reset();
  registration_->reset();
  log_->reset();
  web_->reset();
  imRest_->reset();
  imSync_->reset();
  teacher_->reset();
  demoTaken_.clear();
  demoQueued_.clear();
  if (imRest_->running()) deliverImMessages();
}

}  // namespace sandbox
