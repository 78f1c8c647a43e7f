/*
 * Runs one httplib server, plain or over TLS, whose catch-all handlers pass requests to
 * dispatch(). That records the request, takes a fault set for its path, answers from a queued
 * script or else through route(), bends the answer as the fault asks and logs the exchange before
 * httplib sends it. Scripts and faults may change while the server runs, so both sit behind
 * knobsMutex_. Delayed answers wait in pause() under pauseMutex_, which lets stop() and
 * releasePausedAnswers() wake them early. Certificates have to be given before start(), and a port
 * is kept across a stop only through stopHoldingPort().
 */
#include "tools/sandbox/SandboxServer.h"

#include <chrono>

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/sandbox/ConnectionThreads.h"

namespace sandbox {

namespace {

// Splits before decoding, so an escaped "&" or "=" inside a value does not cut it. "a=1&&a=2&b"
// gives a twice, since a multimap keeps repeats, skips the empty piece and gives b with an empty
// value.
std::multimap<std::string, std::string> parseFormText(const std::string& text) {
  std::multimap<std::string, std::string> out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t amp = text.find('&', pos);
    if (amp == std::string::npos) amp = text.size();
    const std::string pair = text.substr(pos, amp - pos);
    if (!pair.empty()) {
      const std::size_t eq = pair.find('=');
      if (eq == std::string::npos)
        out.emplace(percentDecode(pair, true), "");
      else
        out.emplace(percentDecode(pair.substr(0, eq), true), percentDecode(pair.substr(eq + 1), true));
    }
    pos = amp + 1;
  }
  return out;
}

// Cuts at the first "=" only, so "t=x=y" gives t the value "x=y". An item without "=" is dropped,
// values are not decoded, and a name that comes again, even in a later Cookie header, replaces the
// earlier value.
std::map<std::string, std::string> parseCookies(const httplib::Request& req) {
  std::map<std::string, std::string> out;
  const std::size_t n = req.get_header_value_count("Cookie");
  for (std::size_t i = 0; i < n; ++i) {
    const std::string line = req.get_header_value("Cookie", i);
    std::size_t pos = 0;
    while (pos < line.size()) {
      std::size_t semi = line.find(';', pos);
      if (semi == std::string::npos) semi = line.size();
      std::string item = line.substr(pos, semi - pos);
      const auto first = item.find_first_not_of(' ');
      item = first == std::string::npos ? std::string() : item.substr(first);
      if (const std::size_t eq = item.find('='); eq != std::string::npos)
        out[item.substr(0, eq)] = item.substr(eq + 1);
      pos = semi + 1;
    }
  }
  return out;
}

// Copies what the log and route() need out of the httplib request. Header names are lower-cased,
// so look them up in lower case; the query is kept both raw and parsed.
RecordedRequest record(const httplib::Request& req) {
  RecordedRequest rec;
  rec.method = req.method;
  const std::size_t q = req.target.find('?');
  rec.path = req.path;
  if (q != std::string::npos) {
    rec.query = req.target.substr(q + 1);
    rec.queryParams = parseFormText(rec.query);
  }
  for (const auto& [k, v] : req.headers) rec.headers.emplace(toLower(k), v);
  rec.cookies = parseCookies(req);
  rec.body = req.body;
  const std::string type = toLower(req.get_header_value("Content-Type"));
  // Compares the start only, because the type may carry a suffix such as "; charset=UTF-8".
  if (type.rfind("application/x-www-form-urlencoded", 0) == 0) rec.form = parseFormText(req.body);
  for (const auto& [name, part] : req.files) {
    rec.parts.push_back({part.name, part.filename, part.content_type, part.content});
    // A multipart part without a file name is an ordinary field, so it joins the form and handlers
    // can read it as they would a urlencoded one.
    if (part.filename.empty()) rec.form.emplace(part.name, part.content);
  }
  return rec;
}

// Answers -1 for any other family, such as a Unix socket, which equals no real port.
int portOf(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  return -1;
}

// Finds this process's server-side socket of the connection (local port, peer
// port) and shuts it down, so the client sees the connection close with no
// answer. httplib still owns and later closes the descriptor.
bool shutdownConnection(int localPort, int peerPort) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return false;
  bool done = false;
  // Descriptors that are not sockets fail getsockname() and listening sockets fail getpeername(),
  // so only connected ones are compared. If the client lives in this process too, its own socket
  // has the two ports the other way round and does not match.
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    sockaddr_storage local{}, peer{};
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLen) != 0)
      continue;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
      continue;
    if (portOf(local) == localPort && portOf(peer) == peerPort) {
      ::shutdown(static_cast<int>(fd), SHUT_RDWR);
      done = true;
      break;
    }
  }
  closedir(dir);
  return done;
}

// Puts the PEM certificate chain and key into the server context.
bool loadTls(SSL_CTX& ctx, const std::string& chain, const std::string& keyPem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> certs(
      BIO_new_mem_buf(chain.data(), static_cast<int>(chain.size())), &BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> key(
      BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())), &BIO_free);
  if (!certs || !key) return false;
  bool first = true;
  while (X509* cert = PEM_read_bio_X509(certs.get(), nullptr, nullptr, nullptr)) {
    // The context keeps the leaf; a chain certificate is handed over to it.
    const bool ok = first ? SSL_CTX_use_certificate(&ctx, cert) == 1
                          : SSL_CTX_add_extra_chain_cert(&ctx, cert) == 1;
    // SSL_CTX_use_certificate() takes a reference of its own, so ours is released here;
    // SSL_CTX_add_extra_chain_cert() takes over the one it is given, which must not be freed.
    if (first) X509_free(cert);
    if (!ok) return false;
    first = false;
  }
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key.get(), nullptr, nullptr, nullptr);
  // first is still true when the chain text held no certificate at all.
  if (first || pkey == nullptr) return false;
  // The check compares the key with the leaf loaded above, so a mismatched pair fails at start
  // rather than in each handshake.
  const bool ok = SSL_CTX_use_PrivateKey(&ctx, pkey) == 1 && SSL_CTX_check_private_key(&ctx) == 1;
  EVP_PKEY_free(pkey);
  return ok;
}

}  // namespace

ScriptedReply ScriptedReply::json(std::string body, int status) {
  ScriptedReply r;
  r.body = std::move(body);
  r.status = status;
  return r;
}

SandboxServer::SandboxServer(std::string name) : name_(std::move(name)) {}

// Members of a derived class are already gone when this runs, so a class whose route() uses its
// own members has to call stop() in its own destructor.
SandboxServer::~SandboxServer() { stop(); }

// On a running server this answers true and ignores the host and port given. A failed start leaves
// running_ false, so it can be tried again, for instance with another port.
bool SandboxServer::start(const std::string& host, int port, std::string* error) {
  if (running_) return true;
  stopping_ = false;
  const std::string address = host + ":" + std::to_string(port);
  if (tls()) {
    // The constructor calls the lambda at once, and is_valid() is false when loadTls() failed.
    auto server = std::make_unique<httplib::SSLServer>([this](SSL_CTX& ctx) { return loadTls(ctx, tlsCertificate_, tlsKey_); });
    if (!server->is_valid()) {
      if (error)
        *error = "the " + name_ + " server cannot use its TLS certificate and key";
      return false;
    }
    server_ = std::move(server);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
  // httplib also sends HEAD requests to the GET handlers.
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  // In seconds: an idle connection kept open by its client gives up its thread after one second.
  server_->set_keep_alive_timeout(1);
  // A connection never waits for a thread held by another that only idles
  // between requests (the app downloads a screen's pictures at once).
  server_->new_task_queue = [] { return new ConnectionThreads(); };
  // The library's default also sets SO_REUSEPORT, with which a second server
  // binds a port one already listens on and the kernel shares the
  // connections between them. SO_REUSEADDR alone still lets a stopped
  // server take its port back while its old connections wait in TIME_WAIT.
  // The hook also hands over the listening socket, which stopHoldingPort()
  // keeps.
  listener_ = -1;
  // Has to be set before bind_to_port(), which creates the socket and runs this hook, filling
  // listener_.
  server_->set_socket_options([this](int sock) {
    const int one = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    listener_ = sock;
  });
  // httplib takes the first handler that matches, so a plain route added here would stand behind
  // the ".*" ones above. Handlers with a content reader, as acceptLongForms() adds, are looked up
  // before the plain ones and do win.
  configure(*server_);
  // The port is bound by number even when any will do, so that the socket
  // keeps it when it stops listening (a hold).
  PortHold picked;
  if (port == 0) {
    std::string why;
    picked = PortHold::pickFree(host, &why);
    if (!picked.holding()) {
      if (error)
        *error = "the " + name_ + " server cannot listen on " + address + ": " + why;
      server_.reset();
      return false;
    }
    port = picked.port();
  }
  // Cleared so that an old error is not reported as the reason: a bind can fail without setting
  // errno. It is copied right after the call, before building the message can change it.
  errno = 0;
  if (!server_->bind_to_port(host, port)) {
    const int why = errno;
    if (error)
      *error = "the " + name_ + " server cannot listen on " + address + ": " +
               (why != 0 ? std::strerror(why) : "the address cannot be bound");
    server_.reset();
    listener_ = -1;
    return false;
  }
  // Let go only now that the server has bound the port itself, so there is no gap in which another
  // socket could take it.
  picked.release();
  port_ = port;
  host_ = host;
  running_ = true;
  // The socket listens already, so requests queue until the loop takes them;
  // returning once it runs still spares callers a first request that waits.
  serving_.start(*server_, std::chrono::seconds(10));
  return true;
}

// The order matters: paused answers are woken first, as waiting for the server's threads would
// otherwise last as long as their delays. stopping_ stays true until the next start(), and host_
// and port_ keep their last values.
void SandboxServer::stop() {
  if (!running_) return;
  {
    // Without the lock, a pause() that has just found stopping_ false but does not sleep yet would
    // miss the notification and wait its full time.
    std::lock_guard lock(pauseMutex_);
    stopping_ = true;
  }
  pauseCv_.notify_all();
  // Waits for an accept loop that began after start() stopped waiting for it.
  serving_.stop();
  server_.reset();
  listener_ = -1;
  running_ = false;
}

// The server is stopped even when its port could not be held; the reason is then in *error. A
// server that is not running gives an empty hold.
PortHold SandboxServer::stopHoldingPort(std::string* error) {
  if (!running_) {
    if (error) *error = "the " + name_ + " server is not running";
    return {};
  }
  // Taken while the server still has its socket, and kept once it closed it.
  PortHold hold = PortHold::adopt(listener_, port_);
  stop();
  // seal() has put its reason into *error, which here gets the server's name in front.
  if (!hold.seal(error) && error) *error = "the " + name_ + " server's " + *error;
  return hold;
}

// Ends in a slash, and tells the real address only once start() has succeeded, also when that was
// asked for port 0.
std::string SandboxServer::baseUrl() const {
  return (tls() ? "https://" : "http://") + host_ + ":" + std::to_string(port_) + "/";
}

// Read while start() builds the TLS context, so a call on a running server does not change the
// certificate it is using.
void SandboxServer::useTls(std::string certificatePem, std::string privateKeyPem) {
  tlsCertificate_ = std::move(certificatePem);
  tlsKey_ = std::move(privateKeyPem);
}


// One-shot replies queue up and go out before the sticky one, whatever the order of the calls:
// with A and B queued and S sticky, requests get A, B, S, S. A new sticky reply replaces the
// former one.
void SandboxServer::script(const std::string& path, ScriptedReply reply, bool sticky) {
  std::lock_guard lock(knobsMutex_);
  auto& entry = scripts_[normalizePath(path)];
  if (sticky)
    entry.sticky = std::make_unique<ScriptedReply>(std::move(reply));
  else
    entry.oneShot.push_back(std::move(reply));
}

void SandboxServer::clearScripts() {
  std::lock_guard lock(knobsMutex_);
  scripts_.clear();
}

// An empty path stands for every path. A second fault for the same path replaces the first along
// with its count; zero or a negative number of times means until it is cleared.
void SandboxServer::setFault(const std::string& path, Fault fault, int times) {
  std::lock_guard lock(knobsMutex_);
  faults_[path.empty() ? std::string() : normalizePath(path)] = FaultEntry{fault, times};
}

void SandboxServer::clearFaults() {
  std::lock_guard lock(knobsMutex_);
  faults_.clear();
}

// Neither stops the server nor wakes answers waiting in pause().
void SandboxServer::reset() {
  clearScripts();
  clearFaults();
  log_.clear();
}

void SandboxServer::route(const RecordedRequest&, const httplib::Request&, httplib::Response& res) {
  sendJson(res, R"({"result":"404","message":"not found"})", 404);
}

void SandboxServer::configure(httplib::Server&) {}

// Reads the body piece by piece and passes it to dispatch() if it fits. With a limit of 1000
// bytes, 1000 are dispatched, 1500 are read to the end and answered with tooLong and status 200,
// and 2500 break off the read with status 413.
void SandboxServer::acceptLongForms(httplib::Server& server,
                                    const std::string& path,
                                    std::string tooLong) {
  server.Post(path, [this, tooLong](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
    // The request is const and has no body yet, so a copy carries the collected one to dispatch(),
    // ports included, which a dropped connection needs.
    httplib::Request whole = req;
    const std::size_t limit = maxFormBytes_;
    // Past the limit the rest is counted, not kept; past twice the limit the
    // read stops.
    std::size_t received = 0;
    const bool read = reader([&](const char* data, size_t n) {
      received += n;
      if (received <= limit)
        whole.body.append(data, n);
      else
        whole.body = std::string();
      return received <= 2 * limit;
    });
    if (received > limit) {
      // An overlong form never reaches dispatch(), so it uses up no script or fault and has to be
      // logged here, without its body.
      RecordedRequest rec;
      rec.method = req.method;
      rec.path = req.path;
      for (const auto& [k, v] : req.headers) rec.headers.emplace(toLower(k), v);
      sendJson(res, tooLong, read ? 200 : 413);
      rec.status = res.status;
      log_.add(std::move(rec));
      return;
    }
    dispatch(whole, res);
  });
}

// False only when the server is stopping, and the caller should then give up its answer; both a
// timeout and a release give true. The wait checks its condition first, so on a stopping server it
// returns at once.
bool SandboxServer::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(pauseMutex_);
  ++paused_;
  // A counter instead of a flag, so a release ends the pauses waiting at that moment, while one
  // that begins later waits in full.
  const uint64_t released = releases_;
  pauseCv_.wait_for(lock, duration,
                    [this, released] { return stopping_.load() || releases_ != released; });
  --paused_;
  return !stopping_.load();
}

void SandboxServer::releasePausedAnswers() {
  {
    std::lock_guard lock(pauseMutex_);
    ++releases_;
  }
  pauseCv_.notify_all();
}

// Counts threads inside pause(), so a wait between two body pieces counts as well.
std::size_t SandboxServer::pausedAnswers() const {
  std::lock_guard lock(pauseMutex_);
  return paused_;
}

void SandboxServer::sendJson(httplib::Response& res, const std::string& body, int status) {
  res.status = status;
  res.set_content(body, "application/json;charset=UTF-8");
}

// Taking and removing a one-shot reply happen under one lock, so two requests at once cannot get
// the same one.
bool SandboxServer::takeScript(const std::string& path, ScriptedReply& out) {
  std::lock_guard lock(knobsMutex_);
  auto it = scripts_.find(path);
  if (it == scripts_.end()) return false;
  if (!it->second.oneShot.empty()) {
    out = std::move(it->second.oneShot.front());
    it->second.oneShot.erase(it->second.oneShot.begin());
    return true;
  }
  if (it->second.sticky) {
    out = *it->second.sticky;
    return true;
  }
  return false;
}

bool SandboxServer::takeFault(const std::string& path, Fault& out) {
  std::lock_guard lock(knobsMutex_);
  // The path's own fault goes before the one for every path, and only one is taken per request, so
  // the general fault's count is not used up by it.
  for (const std::string& key : {path, std::string()}) {
    auto it = faults_.find(key);
    if (it == faults_.end()) continue;
    out = it->second.fault;
    // Set for two times, the count goes from 2 to 1 and then to 0, which removes the entry; the
    // third request is served normally. A count that starts at zero or below is never lowered.
    if (it->second.remaining > 0 && --it->second.remaining == 0) faults_.erase(it);
    return true;
  }
  return false;
}

void SandboxServer::applyShaping(httplib::Response& res, const Fault& fault) {
  // Shared, because httplib calls the provider after dispatch() has returned.
  auto body = std::make_shared<std::string>(std::move(res.body));
  res.body.clear();
  std::string type = res.get_header_value("Content-Type");
  if (type.empty()) type = "application/octet-stream";
  const std::size_t limit =
      fault.truncateAfter > 0 ? std::min(fault.truncateAfter, body->size()) : body->size();
  const std::size_t chunk = fault.chunkBytes > 0 ? fault.chunkBytes : body->size();
  const auto delay = fault.chunkDelay;
  // Declares the full size even when less will be sent. For a 1000-byte body with truncateAfter
  // 300 and chunkBytes 100, pieces go out at offsets 0, 100 and 200; at 300 the provider gives up
  // and the client is left 700 bytes short.
  res.set_content_provider(
      body->size(), type,
      [this, body, limit, chunk, delay](std::size_t offset, std::size_t length,
                                        httplib::DataSink& sink) {
        if (offset >= limit) return false;  // truncated: close with data outstanding
        const std::size_t n = std::min({length, chunk, limit - offset});
        if (!sink.write(body->data() + offset, n)) return false;
        if (delay.count() > 0 && !pause(delay)) return false;
        return true;
      });
}

// The three forms exclude each other: endlessChunks goes before declaredLength, and that before
// bodyBytes.
void SandboxServer::applyOversize(httplib::Response& res, const Fault& fault) {
  std::string type = res.get_header_value("Content-Type");
  if (type.empty()) type = "application/octet-stream";
  constexpr std::size_t kPiece = 64 * 1024;
  // One shared piece is sent over and over, so even a huge body needs only 64 KiB of memory.
  auto filler = std::make_shared<std::string>(kPiece, 'x');
  auto body = std::make_shared<std::string>(std::move(res.body));
  res.body.clear();  // a reply with a body would ignore its content provider
  if (fault.endlessChunks) {
    res.set_chunked_content_provider(type, [this, filler](std::size_t, httplib::DataSink& sink) {
      // Stops only when the client goes away or the server stops.
      return !stopping_ && sink.write(filler->data(), filler->size());
    });
    return;
  }
  if (fault.declaredLength > 0) {
    // Announces more than there is: with declaredLength 1000 and a 40-byte body, the client gets
    // 40 bytes and then the connection ends.
    res.set_content_provider(fault.declaredLength, type,
                             [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= body->size()) return false;  // ends short
                               return sink.write(body->data() + offset, body->size() - offset);
                             });
    return;
  }
  // The last piece is cut to what remains: 150000 bytes go out as 65536, 65536 and 18928.
  res.set_content_provider(
      fault.bodyBytes, type,
      [this, filler](std::size_t, std::size_t length, httplib::DataSink& sink) {
        return !stopping_ && sink.write(filler->data(), std::min(length, filler->size()));
      });
}

void SandboxServer::dispatch(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest rec = record(req);
  Fault fault;
  const bool faulted = takeFault(rec.path, fault);
  // A delay cut short by stop() ends in 503 without a log entry, though the fault has been
  // counted.
  if (faulted && fault.delay.count() > 0 && !pause(fault.delay)) {
    res.status = 503;
    return;
  }
  if (faulted && fault.dropConnection) {
    // Logged first: the client may see the close before this thread goes on.
    rec.dropped = true;
    log_.add(std::move(rec));
    shutdownConnection(req.local_port, req.remote_port);
    // Reaches the client only if shutdownConnection() did not find the socket.
    res.status = 500;
    return;
  }
  ScriptedReply scripted;
  // Comes after the drop above, so a dropped request leaves the queued scripts for the next one.
  if (takeScript(rec.path, scripted)) {
    if (scripted.delay.count() > 0 && !pause(scripted.delay)) {
      res.status = 503;
      return;
    }
    res.status = scripted.status;
    for (const auto& [k, v] : scripted.headers) res.set_header(k, v);
    res.set_content(scripted.body, scripted.contentType);
  } else {
    route(rec, req, res);
    // httplib starts the status at -1, so a route that only sets content means success.
    if (res.status <= 0) res.status = 200;
  }
  if (faulted) {
    if (fault.status != 0) res.status = fault.status;
    // Changes the body alone: despite its text, the status stays as it was unless the fault sets
    // one too. With emptyBody also set, the empty body wins.
    if (fault.nonJsonBody)
      res.set_content("<html><head><title>502 Bad Gateway</title></head><body>Bad Gateway</body></html>",
                      "text/html");
    if (fault.emptyBody) res.set_content("", res.get_header_value("Content-Type"));
    if (fault.truncateAfter > 0 || fault.chunkBytes > 0) applyShaping(res, fault);
    // Runs last, so if both kinds are asked for, its content provider replaces the one from
    // applyShaping().
    if (fault.bodyBytes > 0 || fault.declaredLength > 0 || fault.endlessChunks)
      applyOversize(res, fault);
  }
  rec.status = res.status;
  // httplib sends the answer after this returns, so a client that has its answer can already find
  // the request in the log.
  log_.add(std::move(rec));
}

}  // namespace sandbox
