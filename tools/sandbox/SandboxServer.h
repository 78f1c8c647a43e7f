#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tools/sandbox/PortHold.h"
#include "tools/sandbox/RequestLog.h"
#include "tools/sandbox/ServingThread.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace sandbox {

// A reply a test puts in place of the server's own answer for one path.
struct ScriptedReply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json;charset=UTF-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};

  static ScriptedReply json(std::string body, int status = 200);
};

// Fault knobs applied on top of whatever answer a path gets (own or scripted).
struct Fault {
  std::chrono::milliseconds delay{0};  // wait before answering
  int status = 0;                      // non-zero: answer with this HTTP status, body kept
  bool nonJsonBody = false;            // replace the body with an HTML error page
  bool emptyBody = false;              // replace the body with nothing
  bool dropConnection = false;         // close the connection without any answer
  // Transfer shaping of the body: stop after this many bytes (the declared length
  // stays whole, so the client sees a truncated transfer); send in chunks with a
  // pause between them.
  std::size_t truncateAfter = 0;
  std::size_t chunkBytes = 0;
  std::chrono::milliseconds chunkDelay{0};
  // Oversized replies: the body replaced by this many filler bytes, streamed;
  // a Content-Length of this many bytes declared over the real body (which
  // then ends short); a chunked body that never ends.
  std::size_t bodyBytes = 0;
  std::size_t declaredLength = 0;
  bool endlessChunks = false;
};

// Common base of the loopback servers: owns the HTTP server and its thread, the
// request log, per-path scripted replies and fault knobs. Subclasses answer the
// requests that nothing scripted in `route`.
class SandboxServer {
 public:
  explicit SandboxServer(std::string name);
  virtual ~SandboxServer();
  SandboxServer(const SandboxServer&) = delete;
  SandboxServer& operator=(const SandboxServer&) = delete;

  // Binds `host` (an ephemeral port when `port` is 0) and serves on a thread.
  // A port some other socket listens on is refused: false, and `error` names
  // this server, the address and the reason.
  bool start(const std::string& host = "127.0.0.1", int port = 0, std::string* error = nullptr);
  void stop();
  // Stops as stop() does but keeps the port from every other socket until
  // the hold is released (see PortHold); a start() on the port opens the
  // hold for it first. An empty hold, with `error` set, when the port could
  // not be kept; the server stops all the same.
  PortHold stopHoldingPort(std::string* error = nullptr);
  bool running() const { return running_; }

  const std::string& name() const { return name_; }
  int port() const { return port_; }
  std::string host() const { return host_; }
  // "http://127.0.0.1:<port>/" ("https://" once useTls() was called)
  std::string baseUrl() const;

  // Serves HTTPS with this certificate (PEM, the server's first, then any
  // intermediates) and private key (PEM) from the next start() on.
  void useTls(std::string certificatePem, std::string privateKeyPem);
  bool tls() const { return !tlsCertificate_.empty(); }

  RequestLog& log() { return log_; }
  const RequestLog& log() const { return log_; }

  // Scripted replies: one-shot replies are used first, in the order given; a
  // sticky reply answers every request for the path until cleared.
  void script(const std::string& path, ScriptedReply reply, bool sticky = false);
  void clearScripts();

  // Fault knobs for one path ("" = every path); `times` < 0 keeps the fault until
  // cleared, otherwise it applies to the next `times` requests.
  void setFault(const std::string& path, Fault fault, int times = -1);
  void clearFaults();

  // Scripts, faults and the log back to their initial state.
  virtual void reset();

  // Answers a delay (a fault's, a script's, a slow chunk's) holds right now:
  // a test waits on it to know a delayed request has reached the server.
  std::size_t pausedAnswers() const;
  // Ends the delays holding answers right now: they are sent at once, as if
  // their time had run out. Later delays wait as usual.
  void releasePausedAnswers();

 protected:
  // Answers a request nothing was scripted for. `rec` holds the parsed fields,
  // cookies and parts of `req`. The default answers 404.
  virtual void route(const RecordedRequest& rec, const httplib::Request& req,
                     httplib::Response& res);
  // Called once before the server starts listening (extra settings of httplib).
  virtual void configure(httplib::Server& server);
  // Lets POSTs to `path` carry a url-encoded form longer than the 8 KiB the
  // HTTP library accepts on its own, up to maxFormBytes(); they are answered
  // as any other request. A longer one is read on and dropped, not kept,
  // and answered `tooLong` (a JSON reply, HTTP 200), so that the client,
  // which reads no answer before it has sent its form, sees it. One longer
  // than twice the limit is cut there: 413, with `tooLong` as its body.
  void acceptLongForms(httplib::Server& server, const std::string& path, std::string tooLong);

 public:
  // The longest form acceptLongForms() takes by default: the largest avatar
  // the app sends. The app re-encodes the picture chosen as a baseline JPEG
  // of quality 1.0, and the picture decoders take up to kMaxPicturePixels
  // (50 megapixels, ui::Image's cap; no side over 65500). At quality 1.0
  // such a JPEG (4:2:0) holds at most 3 bytes a pixel, libjpeg-turbo's own
  // worst case (random noise gives 2.3), on the picture padded to whole
  // 16 x 16 blocks, plus its headers: 156,290,048 bytes. In Base64 that is
  // 208,386,732 characters, which the form sends percent-encoded: 3 bytes
  // for each '+', '/' and '=' (about 1.06 bytes a character on average,
  // 3 at the worst). With 64 KiB for the other fields: 625,225,732 bytes
  // (596.3 MiB). A 24-megapixel photo (6000 x 4000) at quality 1.0 sends
  // about 27 MB.
  static constexpr std::size_t kMaxPicturePixels = 50'000'000;
  static constexpr std::size_t kMaxPictureSide = 65'500;
  static constexpr std::size_t kMaxAvatarJpegBytes =
      3 * (kMaxPicturePixels + 16 * 2 * kMaxPictureSide) + 2048;
  static constexpr std::size_t kMaxAvatarBase64Bytes = 4 * ((kMaxAvatarJpegBytes + 2) / 3);
  static constexpr std::size_t kMaxFormBytes = 3 * kMaxAvatarBase64Bytes + 64 * 1024;
  // The limit of acceptLongForms() from the next request on (tests: a small
  // one shows what passes it without sending hundreds of megabytes).
  void setMaxFormBytes(std::size_t bytes) { maxFormBytes_ = bytes; }
  std::size_t maxFormBytes() const { return maxFormBytes_; }

 protected:

  // Sleeps up to `duration`; returns false early when the server is stopping.
  bool pause(std::chrono::milliseconds duration);

  static void sendJson(httplib::Response& res, const std::string& body, int status = 200);

 private:
  struct FaultEntry {
    Fault fault;
    int remaining;
  };
  struct ScriptEntry {
    std::vector<ScriptedReply> oneShot;
    std::unique_ptr<ScriptedReply> sticky;
  };

  void dispatch(const httplib::Request& req, httplib::Response& res);
  bool takeScript(const std::string& path, ScriptedReply& out);
  bool takeFault(const std::string& path, Fault& out);
  void applyShaping(httplib::Response& res, const Fault& fault);
  void applyOversize(httplib::Response& res, const Fault& fault);

  std::string name_;
  std::string host_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
  // The listening socket, as the HTTP library's socket-options hook saw it.
  std::atomic<int> listener_{-1};
  std::string tlsCertificate_, tlsKey_;
  ServingThread serving_;  // after server_: ends before it goes
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  mutable std::mutex pauseMutex_;
  std::condition_variable pauseCv_;
  std::size_t paused_ = 0;  // threads in pause(), under pauseMutex_
  uint64_t releases_ = 0;   // releasePausedAnswers() calls, under pauseMutex_

  RequestLog log_;
  std::atomic<std::size_t> maxFormBytes_{kMaxFormBytes};
  std::mutex knobsMutex_;
  std::map<std::string, ScriptEntry> scripts_;
  std::map<std::string, FaultEntry> faults_;
};

}  // namespace sandbox
