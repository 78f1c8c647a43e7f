#include "platform/foundation/HttpSession.h"

#include <curl/curl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/RealFolder.h"

namespace ns {
namespace {

using dispatch::Clock;

struct ObserverSlot {
  std::mutex mu;
  std::shared_ptr<const HttpSession::TransferObserver> observer;
};

// Process-wide: never destroyed, since worker threads may finish transfers during exit.
ObserverSlot& observerSlot() {
  static ObserverSlot& slot = *new ObserverSlot();
  return slot;
}

// Sequence numbers of the transfers whose completion has not yet run (see Transfer::open).
struct PendingTransfers {
  std::mutex mu;
  std::set<uint64_t> pending;
  uint64_t next = 1;
};

// The cancel flags of transfers no screen shows, with their sessions'
// workers, for the app's end. Once the end has cancelled them (`ended`), one
// started later is cancelled as it is made: the flag and the check share the
// lock, so none slips between.
struct UnseenTransfers {
  struct Entry {
    std::weak_ptr<std::atomic<bool>> cancelled;
    std::weak_ptr<HttpTask::Shared> engine;
  };
  std::mutex mu;
  std::vector<Entry> entries;
  bool ended = false;

  void add(const std::shared_ptr<std::atomic<bool>>& cancelled,
           const std::shared_ptr<HttpTask::Shared>& engine) {
    std::lock_guard lk(mu);
    if (ended) {
      cancelled->store(true);
      return;
    }
    std::erase_if(entries, [](const Entry& e) { return e.cancelled.expired(); });
    entries.push_back({cancelled, engine});
  }
  // Cancels those under way; the workers to wake so they end them now.
  std::vector<std::shared_ptr<HttpTask::Shared>> cancelAll() {
    std::lock_guard lk(mu);
    ended = true;
    std::vector<std::shared_ptr<HttpTask::Shared>> engines;
    for (const Entry& e : entries) {
      auto cancelled = e.cancelled.lock();
      if (!cancelled)
        continue;
      cancelled->store(true);
      if (auto engine = e.engine.lock();
          engine && std::find(engines.begin(), engines.end(), engine) == engines.end())
        engines.push_back(std::move(engine));
    }
    entries.clear();
    return engines;
  }
  void reopen() {
    std::lock_guard lk(mu);
    ended = false;
  }
};

// Downloads alive in this process: their cancel flags and sessions' workers,
// for the app's end, and the temporary files they hold on disk, which a
// sweep of an earlier process's leftovers must leave alone. A temporary file
// is made and recorded, and removed or renamed and forgotten, under the lock
// the sweep holds for each file it looks at, so it never sees one of ours
// unrecorded nor a recorded one gone. Files are told by device and inode,
// not by their paths' spelling.
struct LiveDownloads {
  struct Entry {
    std::weak_ptr<std::atomic<bool>> cancelled;
    std::weak_ptr<HttpTask::Shared> engine;
  };
  using FileId = std::pair<dev_t, ino_t>;
  std::mutex mu;
  std::condition_variable gone;
  std::map<const void*, Entry> entries;  // by transfer
  std::set<FileId> files;
  bool ended = false;  // the app's end: a new download is cancelled at once
};

LiveDownloads& liveDownloads() {
  static LiveDownloads& d = *new LiveDownloads();  // process-wide: never destroyed
  return d;
}

constexpr std::string_view kDownloadSuffix = ".download-";

// "<name>.download-XXXXXX", X as mkstemp fills them in: a temporary file
// streamed beside its destination (an earlier version's, or one whose
// destination lies on another filesystem than the temporary-downloads folder).
bool isDownloadTempName(std::string_view name) {
  constexpr size_t kRandom = 6;
  if (name.size() <= kDownloadSuffix.size() + kRandom)
    return false;
  const size_t at = name.size() - kRandom - kDownloadSuffix.size();
  if (name.substr(at, kDownloadSuffix.size()) != kDownloadSuffix)
    return false;
  return std::all_of(name.end() - kRandom, name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The mkstemp pattern of a download's temporary file: in the temporary-
// downloads folder when it is a folder on the destination's filesystem (so
// the final rename stays one atomic step), else beside the destination. Empty
// when the destination's folder is missing.
std::string tempFilePattern(const std::string& destination) {
  std::string above = std::filesystem::path(destination).parent_path().string();
  if (above.empty())
    above = ".";
  struct stat dest {};
  if (::stat(above.c_str(), &dest) != 0 || !S_ISDIR(dest.st_mode))
    return {};
  const std::string folder = HttpSession::temporaryDownloadsFolder();
  ::mkdir(folder.c_str(), 0700);  // an existing one stays as it is
  dev_t device = 0;
  if (ns::isRealFolder(folder, &device) && device == dest.st_dev)
    return folder + "/download-XXXXXX";
  return destination + std::string(kDownloadSuffix) + "XXXXXX";
}

UnseenTransfers& unseenTransfers() {
  static UnseenTransfers& u = *new UnseenTransfers();  // process-wide: never destroyed
  return u;
}

// The same record of every transfer, seen or not, for the app's end.
UnseenTransfers& everyTransfer() {
  static UnseenTransfers& u = *new UnseenTransfers();  // process-wide: never destroyed
  return u;
}

PendingTransfers& pendingTransfers() {
  static PendingTransfers& p = *new PendingTransfers();  // process-wide: never destroyed
  return p;
}

std::shared_ptr<const HttpSession::TransferObserver> transferObserver() {
  std::lock_guard lk(observerSlot().mu);
  return observerSlot().observer;
}

void ensureCurlInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string upper(std::string s) {
  for (auto& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct UrlInfo {
  std::string scheme;
  std::string host;
  std::string port;
};

std::optional<UrlInfo> parseUrl(const std::string& url) {
  CURLU* u = curl_url();
  if (!u)
    return std::nullopt;
  std::optional<UrlInfo> out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
      curl_url_get(u, CURLUPART_HOST, &host, 0);
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
      out = UrlInfo{scheme, host ? host : "", port ? port : ""};
      for (auto& c : out->scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (auto& c : out->host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

bool isHttpScheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https";
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

const char* describe(int64_t code) {
  switch (code) {
    case kURLErrorCancelled:
      return "cancelled";
    case kURLErrorBadURL:
      return "bad URL";
    case kURLErrorTimedOut:
      return "The request timed out.";
    case kURLErrorUnsupportedURL:
      return "unsupported URL";
    case kURLErrorCannotFindHost:
      return "A server with the specified hostname could not be found.";
    case kURLErrorCannotConnectToHost:
      return "Could not connect to the server.";
    case kURLErrorNetworkConnectionLost:
      return "The network connection was lost.";
    case kURLErrorHTTPTooManyRedirects:
      return "too many HTTP redirects";
    case kURLErrorNotConnectedToInternet:
      return "The Internet connection appears to be offline.";
    case kURLErrorBadServerResponse:
      return "bad server response";
    case kURLErrorDataLengthExceedsMaximum:
      return "The resource exceeds the maximum size.";
    case kURLErrorSecureConnectionFailed:
      return "A TLS error caused the secure connection to fail.";
    case kURLErrorServerCertificateUntrusted:
      return "The certificate for this server is invalid.";
    case kURLErrorCannotCreateFile:
      return "cannot create file";
    case kURLErrorCannotWriteToFile:
      return "cannot write to file";
    default:
      return "unknown error";
  }
}

Error urlError(int64_t code) {
  return Error::withDescription(kURLErrorDomain, code, describe(code));
}

int64_t urlCodeFor(CURLcode rc, long osErrno) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return kURLErrorTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
      return kURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
      return (osErrno == ENETUNREACH || osErrno == ENETDOWN) ? kURLErrorNotConnectedToInternet
                                                             : kURLErrorCannotConnectToHost;
    case CURLE_URL_MALFORMAT:
      return kURLErrorBadURL;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kURLErrorUnsupportedURL;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return kURLErrorNetworkConnectionLost;
    case CURLE_TOO_MANY_REDIRECTS:
      return kURLErrorHTTPTooManyRedirects;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return kURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
      return kURLErrorSecureConnectionFailed;
    case CURLE_WRITE_ERROR:
      return kURLErrorCannotWriteToFile;
    case CURLE_ABORTED_BY_CALLBACK:
      return kURLErrorCancelled;
    default:
      return kURLErrorUnknown;
  }
}

}  // namespace

// Named, not anonymous: HttpTask::Shared, which has external linkage, holds
// transfers, and sources compile in batches.
namespace http_internal {

// One request in flight: the request as it stands for the current hop (a
// redirect may change method and URL), the reply being read, and, for a
// download, the temporary file.
struct Transfer {
  uint64_t id = 0;
  uint64_t sequence = 0;  // process-wide order of transfers (pendingTransfers)
  // Keeps the transfer in pendingTransfers until the last copy goes: the
  // completion task holds one until it has run on its queue, and so does
  // what it hands on from a worker queue to the main queue.
  dispatch::PendingWork::Token open;
  std::shared_ptr<std::atomic<bool>> cancelled;
  HttpRequest request;
  std::string hopUrl;
  HTTPCookieStorage* cookies = nullptr;
  std::string userAgent;
  Clock::Duration idleLimit{};
  long connectTimeoutMs = 0;
  int maxRedirects = 16;
  int redirects = 0;

  std::function<void(HttpResponse)> deliver;
  std::function<void(int64_t, int64_t, int64_t)> report;
  double startWall = 0;  // wall-clock second the transfer began

  bool isDownload = false;
  std::string destination;
  std::string tempPath;
  LiveDownloads::FileId tempFile{};
  FILE* file = nullptr;
  int64_t maxBytes = 0;      // cap of a body kept in memory
  int64_t maxFileBytes = 0;  // cap of a download's file
  int64_t abortError = 0;    // why a callback stopped the transfer (URL error code)

  // A download's 200 body goes to the file; any other body stays in memory.
  bool toFile() const { return isDownload && hopStatus == 200; }
  int64_t cap() const { return toFile() ? maxFileBytes : maxBytes; }
  int64_t received = 0;

  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_mime* mime = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  long hopStatus = 0;
  HttpHeaders hopHeaders;
  Data body;
  curl_off_t lastUpload = 0;
  curl_off_t lastDownload = 0;
  Clock::TimePoint lastActivity{};

  ~Transfer() {
    if (file)
      std::fclose(file);
    if (!tempPath.empty()) {
      std::lock_guard lk(liveDownloads().mu);
      ::unlink(tempPath.c_str());
      liveDownloads().files.erase(tempFile);
    }
    if (mime)
      curl_mime_free(mime);
    if (headerList)
      curl_slist_free_all(headerList);
    if (easy)
      curl_easy_cleanup(easy);
    if (isDownload) {
      // Last: the app's end waits for this, the temporary file gone.
      auto& live = liveDownloads();
      std::lock_guard lk(live.mu);
      live.entries.erase(this);
      live.gone.notify_all();
    }
  }

  // Makes the download's temporary file (see tempFilePattern), recorded as
  // one of ours; its descriptor, or -1.
  int makeTempFile() {
    std::string pattern = tempFilePattern(destination);
    if (pattern.empty())
      return -1;
    auto& live = liveDownloads();
    std::lock_guard lk(live.mu);
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
      return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::unlink(pattern.c_str());
      ::close(fd);
      return -1;
    }
    tempPath = pattern;
    tempFile = {st.st_dev, st.st_ino};
    live.files.insert(tempFile);
    return fd;
  }

  // Renames the temporary file over the destination; it is ours no more.
  bool moveTempFileIntoPlace() {
    auto& live = liveDownloads();
    std::lock_guard lk(live.mu);
    if (::rename(tempPath.c_str(), destination.c_str()) != 0)
      return false;
    live.files.erase(tempFile);
    tempPath.clear();
    return true;
  }

  void freeHopResources() {
    if (mime)
      curl_mime_free(mime);
    mime = nullptr;
    if (headerList)
      curl_slist_free_all(headerList);
    headerList = nullptr;
  }
};

}  // namespace http_internal

namespace {

using http_internal::Transfer;

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * count;
  t.lastActivity = Clock::now();
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  if (line.empty() && !isRedirect(t.hopStatus) && t.hopStatus >= 200 &&
      !iequals(t.request.method, "HEAD")) {
    // End of a final reply's header: a body declared larger than the cap is
    // refused before any of it is read.
    if (auto declared = findHeader(t.hopHeaders, "Content-Length")) {
      char* end = nullptr;
      const long long n = std::strtoll(declared->c_str(), &end, 10);
      if (end != declared->c_str() && n > t.cap()) {
        t.abortError = kURLErrorDataLengthExceedsMaximum;
        return 0;
      }
    }
    return len;
  }
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line: an interim (1xx) or redirect reply's fields are dropped.
    t.hopHeaders.clear();
    t.hopStatus = 0;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      long status = 0;
      for (size_t i = sp + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]));
           ++i) {
        status = status * 10 + (line[i] - '0');
      }
      t.hopStatus = status;
    }
    return len;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0)
    return len;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  t.hopHeaders.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return len;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * count;
  t.lastActivity = Clock::now();
  if (isRedirect(t.hopStatus))
    return len;  // the body of a hop we are about to leave
  if (t.received + static_cast<int64_t>(len) > t.cap()) {
    t.abortError = kURLErrorDataLengthExceedsMaximum;
    t.body = Data();  // what came so far is dropped, not handed on
    return 0;
  }
  if (!t.toFile()) {
    t.body.append(data, len);
    t.received += static_cast<int64_t>(len);
    return len;
  }
  if (!t.file) {
    const int fd = t.makeTempFile();
    if (fd < 0) {
      t.abortError = kURLErrorCannotCreateFile;
      return 0;
    }
    t.file = ::fdopen(fd, "wb");
    if (!t.file) {
      ::close(fd);
      t.abortError = kURLErrorCannotCreateFile;
      return 0;
    }
  }
  if (std::fwrite(data, 1, len, t.file) != len) {
    t.abortError = kURLErrorCannotWriteToFile;
    return 0;
  }
  t.received += static_cast<int64_t>(len);
  if (t.report) {
    curl_off_t expected = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    t.report(static_cast<int64_t>(len), t.received, static_cast<int64_t>(expected));
  }
  return len;
}

int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.cancelled->load())
    return 1;
  if (dlnow != t.lastDownload || ulnow != t.lastUpload)
    t.lastActivity = Clock::now();
  t.lastDownload = dlnow;
  if (ulnow > t.lastUpload) {
    if (t.report && !t.isDownload) {
      t.report(static_cast<int64_t>(ulnow - t.lastUpload), static_cast<int64_t>(ulnow),
               ultotal > 0 ? static_cast<int64_t>(ultotal) : -1);
    }
    t.lastUpload = ulnow;
  }
  return 0;
}

}  // namespace

// The session's worker: a libcurl multi loop on its own thread.
struct HttpTask::Shared {
  std::mutex mu;
  std::vector<std::unique_ptr<Transfer>> incoming;
  bool stopping = false;
  CURLM* multi = nullptr;
  std::thread thread;
  std::atomic<uint64_t> nextId{1};
  std::map<CURL*, std::unique_ptr<Transfer>> active;  // worker thread only

  Shared() {
    ensureCurlInitialised();
    multi = curl_multi_init();
    thread = std::thread([this] { run(); });
  }
  ~Shared() {
    stop();
    curl_multi_cleanup(multi);
  }

  void wake() { curl_multi_wakeup(multi); }

  void stop() {
    {
      std::lock_guard lk(mu);
      if (stopping)
        return;
      stopping = true;
    }
    wake();
    if (thread.joinable())
      thread.join();
  }

  void submit(std::unique_ptr<Transfer> t) {
    {
      std::lock_guard lk(mu);
      if (!stopping) {
        incoming.push_back(std::move(t));
        t = nullptr;
      }
    }
    if (t) {
      finish(std::move(t), urlError(kURLErrorCancelled));
      return;
    }
    wake();
  }

  void run() {
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> fresh;
      bool stop;
      {
        std::lock_guard lk(mu);
        fresh.swap(incoming);
        stop = stopping;
      }
      for (auto& t : fresh)
        start(std::move(t));
      if (stop) {
        while (!active.empty()) {
          auto node = active.extract(active.begin());
          curl_multi_remove_handle(multi, node.key());
          finish(std::move(node.mapped()), urlError(kURLErrorCancelled));
        }
        return;
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
        if (m->msg != CURLMSG_DONE)
          continue;
        CURL* easy = m->easy_handle;
        CURLcode rc = m->data.result;
        curl_multi_remove_handle(multi, easy);
        auto node = active.extract(easy);
        if (!node.empty())
          hopDone(std::move(node.mapped()), rc);
      }
      sweep();
      curl_multi_poll(multi, nullptr, 0, nextWaitMs(), nullptr);
    }
  }

  // Ends transfers that were cancelled or have been silent too long.
  void sweep() {
    const auto now = Clock::now();
    std::vector<CURL*> done;
    for (auto& [easy, t] : active) {
      if (t->cancelled->load() || now - t->lastActivity >= t->idleLimit)
        done.push_back(easy);
    }
    for (CURL* easy : done) {
      auto node = active.extract(easy);
      curl_multi_remove_handle(multi, easy);
      auto& t = node.mapped();
      finish(std::move(t), urlError(t->cancelled->load() ? kURLErrorCancelled : kURLErrorTimedOut),
             t->cancelled->load() ? CURLE_ABORTED_BY_CALLBACK : CURLE_OPERATION_TIMEDOUT);
    }
  }

  int nextWaitMs() const {
    if (active.empty())
      return 1000;
    // Virtual time moves in jumps; look again soon.
    if (Clock::isVirtual())
      return 5;
    const auto now = Clock::now();
    Clock::Duration wait = std::chrono::seconds(1);
    for (auto& [easy, t] : active)
      wait = std::min(wait, t->lastActivity + t->idleLimit - now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() + 1;
    return static_cast<int>(std::clamp<int64_t>(ms, 1, 1000));
  }

  void start(std::unique_ptr<Transfer> t) {
    // Cancelled before it began (the app's end came first): nothing is sent.
    if (t->cancelled->load())
      return finish(std::move(t), urlError(kURLErrorCancelled));
    auto info = parseUrl(t->hopUrl);
    if (!info)
      return finish(std::move(t), urlError(kURLErrorBadURL));
    if (!isHttpScheme(info->scheme))
      return finish(std::move(t), urlError(kURLErrorUnsupportedURL));
    if (info->host.empty())
      return finish(std::move(t), urlError(kURLErrorBadURL));
    t->easy = curl_easy_init();
    if (!t->easy)
      return finish(std::move(t), urlError(kURLErrorUnknown));
    t->lastActivity = Clock::now();
    launchHop(std::move(t));
  }

  void launchHop(std::unique_ptr<Transfer> t) {
    if (!configureHop(*t))
      return finish(std::move(t), urlError(kURLErrorUnknown));
    CURL* easy = t->easy;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
      return finish(std::move(t), urlError(kURLErrorUnknown));
    }
    active.emplace(easy, std::move(t));
  }

  bool configureHop(Transfer& t) {
    CURL* e = t.easy;
    curl_easy_reset(e);
    t.freeHopResources();
    t.hopStatus = 0;
    t.hopHeaders.clear();
    t.body.clear();
    t.received = 0;
    t.lastUpload = 0;
    t.lastDownload = 0;
    t.errorBuffer[0] = '\0';

    curl_easy_setopt(e, CURLOPT_URL, t.hopUrl.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed here, per hop
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, t.connectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    // Loopback never goes through a proxy from the environment.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);

    HttpRequest& r = t.request;
    const std::string method = upper(r.method.empty() ? "GET" : r.method);
    const bool hasBody = r.multipart.has_value() || !r.body.empty();
    if (r.multipart) {
      t.mime = curl_mime_init(e);
      if (!t.mime)
        return false;
      for (const auto& part : r.multipart->parts) {
        curl_mimepart* mp = curl_mime_addpart(t.mime);
        curl_mime_name(mp, part.name.c_str());
        if (!part.filePath.empty()) {
          if (curl_mime_filedata(mp, part.filePath.c_str()) != CURLE_OK)
            return false;
        } else {
          curl_mime_data(mp, part.data.data(), part.data.size());
        }
        if (!part.filename.empty())
          curl_mime_filename(mp, part.filename.c_str());
        if (!part.contentType.empty()) {
          curl_mime_type(mp, part.contentType.c_str());
        } else if (!part.filename.empty()) {
          curl_mime_type(mp, "application/octet-stream");
        }
      }
      curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
      if (method != "POST")
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET" && !hasBody) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (method == "POST" || hasBody) {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
      if (method != "POST")
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    std::optional<std::string> callerCookie;
    for (const auto& [name, value] : r.headers) {
      if (iequals(name, "Cookie")) {
        callerCookie = value;
        continue;
      }
      // "Name;" is libcurl's way of sending a header with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    if (!findHeader(r.headers, "User-Agent")) {
      const std::string& ua = r.userAgent.empty() ? t.userAgent : r.userAgent;
      if (!ua.empty())
        curl_easy_setopt(e, CURLOPT_USERAGENT, ua.c_str());
    }
    // Send bodies at once rather than waiting for "100 Continue".
    t.headerList = curl_slist_append(t.headerList, "Expect:");
    std::optional<std::string> cookie;
    if (r.handleCookies && t.cookies)
      cookie = t.cookies->cookieHeaderForURL(t.hopUrl);
    if (callerCookie)
      cookie = cookie ? *cookie + "; " + *callerCookie : *callerCookie;
    if (cookie)
      t.headerList = curl_slist_append(t.headerList, ("Cookie: " + *cookie).c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
    return true;
  }

  void hopDone(std::unique_ptr<Transfer> t, CURLcode rc) {
    if (t->cancelled->load())
      return finish(std::move(t), urlError(kURLErrorCancelled), rc);
    if (rc != CURLE_OK) {
      if (t->abortError != 0)
        return finish(std::move(t), urlError(t->abortError), rc);
      long osErrno = 0;
      curl_easy_getinfo(t->easy, CURLINFO_OS_ERRNO, &osErrno);
      return finish(std::move(t), urlError(urlCodeFor(rc, osErrno)), rc);
    }
    if (t->request.handleCookies && t->cookies) {
      t->cookies->setCookiesFromResponse(t->hopHeaders, t->hopUrl);
    }
    if (isRedirect(t->hopStatus)) {
      char* location = nullptr;
      curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &location);
      if (location)
        return followRedirect(std::move(t), location);
    }
    if (t->report && !t->isDownload) {
      // Make sure the last report reaches the total.
      curl_off_t sent = 0;
      curl_off_t total = -1;
      curl_easy_getinfo(t->easy, CURLINFO_SIZE_UPLOAD_T, &sent);
      curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &total);
      if (sent > t->lastUpload) {
        t->report(static_cast<int64_t>(sent - t->lastUpload), static_cast<int64_t>(sent),
                  static_cast<int64_t>(total));
        t->lastUpload = sent;
      }
    }
    finish(std::move(t), std::nullopt);
  }

  void followRedirect(std::unique_ptr<Transfer> t, std::string next) {
    auto from = parseUrl(t->hopUrl);
    auto to = parseUrl(next);
    if (!to)
      return finish(std::move(t), urlError(kURLErrorBadURL));
    if (!isHttpScheme(to->scheme))
      return finish(std::move(t), urlError(kURLErrorUnsupportedURL));
    if (to->host.empty())
      return finish(std::move(t), urlError(kURLErrorBadURL));
    if (++t->redirects > t->maxRedirects) {
      return finish(std::move(t), urlError(kURLErrorHTTPTooManyRedirects));
    }
    HttpRequest& r = t->request;
    const std::string method = upper(r.method);
    const bool toGet = (t->hopStatus == 303 && method != "HEAD") ||
                       ((t->hopStatus == 301 || t->hopStatus == 302) && method == "POST");
    if (toGet) {
      r.method = "GET";
      r.body.clear();
      r.multipart.reset();
      std::erase_if(r.headers, [](const auto& h) {
        return iequals(h.first, "Content-Type") || iequals(h.first, "Content-Length");
      });
    }
    if (!from || from->host != to->host || from->port != to->port || from->scheme != to->scheme) {
      // Credentials the caller meant for one origin do not follow to another.
      std::erase_if(r.headers, [](const auto& h) {
        return iequals(h.first, "Authorization") || iequals(h.first, "Cookie");
      });
    }
    t->hopUrl = std::move(next);
    t->lastActivity = Clock::now();
    launchHop(std::move(t));
  }

  // Hands the outcome to the caller; on any failure a download's temporary
  // file is removed (by the transfer's destructor) and the destination stays.
  void finish(std::unique_ptr<Transfer> t, std::optional<Error> error, CURLcode rc = CURLE_OK) {
    HttpResponse resp;
    resp.statusCode = t->hopStatus;
    resp.headers = std::move(t->hopHeaders);
    resp.body = std::move(t->body);
    resp.url = t->hopUrl;
    if (t->easy) {
      curl_off_t length = -1;
      curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      resp.expectedContentLength = static_cast<int64_t>(length);
    }
    if (t->isDownload && !error) {
      if (resp.statusCode != 200) {
        error = urlError(kURLErrorBadServerResponse);
      } else if (auto saveError = saveDownload(*t)) {
        error = urlError(*saveError);
      } else {
        resp.filePath = t->destination;
      }
    }
    if (error) {
      resp.error = std::move(error);
      resp.curlCode = static_cast<int>(rc);
      resp.curlMessage =
          t->errorBuffer[0] ? t->errorBuffer : (rc != CURLE_OK ? curl_easy_strerror(rc) : "");
    }
    if (auto observer = transferObserver())
      (*observer)(t->request, resp, t->startWall);
    auto deliver = std::move(t->deliver);
    dispatch::PendingWork::Token open = std::move(t->open);
    t.reset();  // closes and removes a leftover temporary file before the caller hears
    if (deliver) {
      dispatch::PendingWork::Carry carry(std::move(open));
      deliver(std::move(resp));
    }
  }

  // Closes the temporary file and renames it into place; returns an error code on failure.
  static std::optional<int64_t> saveDownload(Transfer& t) {
    if (!t.file) {
      // An empty 200 body still produces an (empty) file.
      const int fd = t.makeTempFile();
      if (fd < 0)
        return kURLErrorCannotCreateFile;
      ::close(fd);
    } else {
      bool ok = std::fflush(t.file) == 0 && ::fsync(fileno(t.file)) == 0;
      ok = std::fclose(t.file) == 0 && ok;
      t.file = nullptr;
      if (!ok)
        return kURLErrorCannotWriteToFile;
    }
    if (!t.moveTempFileIntoPlace())
      return kURLErrorCannotWriteToFile;
    return std::nullopt;
  }
};

void HttpTask::cancel() {
  if (cancelled_->exchange(true))
    return;
  if (auto engine = engine_.lock())
    engine->wake();
}

void HttpSession::setTransferObserver(TransferObserver observer) {
  std::lock_guard lk(observerSlot().mu);
  observerSlot().observer =
      observer ? std::make_shared<const TransferObserver>(std::move(observer)) : nullptr;
}

uint64_t HttpSession::transferMark() {
  auto& p = pendingTransfers();
  std::lock_guard lk(p.mu);
  return p.next;
}

bool HttpSession::transfersPendingSince(uint64_t mark) {
  auto& p = pendingTransfers();
  std::lock_guard lk(p.mu);
  return p.pending.lower_bound(mark) != p.pending.end();
}

void HttpSession::cancelUnseenTransfers() {
  for (const auto& engine : unseenTransfers().cancelAll())
    engine->wake();
}

void HttpSession::allowUnseenTransfers() {
  unseenTransfers().reopen();
}

void HttpSession::cancelTransfers() {
  for (const auto& engine : everyTransfer().cancelAll())
    engine->wake();
}

void HttpSession::allowTransfers() {
  everyTransfer().reopen();
}

bool HttpSession::cancelDownloads(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  auto& live = liveDownloads();
  // Every worker is let go outside the lock: the last hold on a session's
  // worker ends its transfers, whose ends take the lock.
  std::vector<std::shared_ptr<HttpTask::Shared>> engines;
  {
    std::lock_guard lk(live.mu);
    live.ended = true;
    for (const auto& [transfer, entry] : live.entries) {
      if (auto cancelled = entry.cancelled.lock())
        cancelled->store(true);
      engines.push_back(entry.engine.lock());
    }
  }
  // Each worker ends its cancelled transfers as it wakes (not at its next
  // look at the clock), and the transfer's end removes its temporary file.
  for (const auto& engine : engines)
    if (engine)
      engine->wake();
  engines.clear();
  std::unique_lock lk(live.mu);
  return live.gone.wait_until(lk, deadline, [&] { return live.entries.empty(); });
}

void HttpSession::allowDownloads() {
  std::lock_guard lk(liveDownloads().mu);
  liveDownloads().ended = false;
}

std::string HttpSession::temporaryDownloadsFolder() {
  return AppHome::tmp() + "/partial-downloads";
}

namespace {

// Removes the regular files directly in `folder` whose names `ours` accepts
// and that no download of this process holds; how many went. Links are
// neither followed nor removed, nor is a folder that is a link.
template <class Ours>
size_t removeLeftoversIn(const std::string& folder, Ours ours) {
  namespace fs = std::filesystem;
  if (!ns::isRealFolder(folder))
    return 0;
  auto& live = liveDownloads();
  size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!ours(it->path().filename().native()))
      continue;
    std::lock_guard lk(live.mu);
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        live.files.count({st.st_dev, st.st_ino}) != 0)
      continue;
    if (::unlink(it->path().c_str()) == 0)
      ++removed;
  }
  return removed;
}

}  // namespace

size_t HttpSession::removeDownloadLeftovers(const std::string& folder) {
  return removeLeftoversIn(folder, [](std::string_view) { return true; });
}

size_t HttpSession::removeDownloadLeftoversBeside(const std::string& folder) {
  return removeLeftoversIn(folder, isDownloadTempName);
}

std::vector<uint64_t> HttpSession::transfersOpenSince(uint64_t mark) {
  auto& p = pendingTransfers();
  std::lock_guard lk(p.mu);
  return std::vector<uint64_t>(p.pending.lower_bound(mark), p.pending.end());
}

bool HttpSession::anyTransferOpen(const std::vector<uint64_t>& transfers) {
  if (transfers.empty())
    return false;
  auto& p = pendingTransfers();
  std::lock_guard lk(p.mu);
  for (uint64_t sequence : transfers)
    if (p.pending.count(sequence))
      return true;
  return false;
}

HttpSession& HttpSession::shared() {
  // Never destroyed: completions may still be on their way at exit.
  static HttpSession* session = new HttpSession();
  return *session;
}

HttpSession::HttpSession() : HttpSession(Configuration{}) {}

HttpSession::HttpSession(Configuration config)
    : config_(std::move(config)), engine_(std::make_shared<HttpTask::Shared>()) {}

HttpSession::~HttpSession() {
  engine_->stop();
}

namespace {

std::unique_ptr<Transfer> makeTransfer(const HttpSession::Configuration& config,
                                       HttpRequest request,
                                       const std::shared_ptr<HttpTask::Shared>& engine) {
  const uint64_t id = engine->nextId++;
  auto t = std::make_unique<Transfer>();
  t->id = id;
  // Traffic no screen shows is no one's pending transfer.
  if (!dispatch::PendingWork::unseen()) {
    {
      auto& p = pendingTransfers();
      std::lock_guard lk(p.mu);
      t->sequence = p.next++;
      p.pending.insert(t->sequence);
    }
    t->open =
        std::shared_ptr<const uint64_t>(new uint64_t(t->sequence), [](const uint64_t* sequence) {
          auto& p = pendingTransfers();
          {
            std::lock_guard lk(p.mu);
            p.pending.erase(*sequence);
          }
          delete sequence;
        });
  }
  t->startWall = Clock::wallSeconds();
  t->cancelled = std::make_shared<std::atomic<bool>>(false);
  if (dispatch::PendingWork::unseen())
    unseenTransfers().add(t->cancelled, engine);
  everyTransfer().add(t->cancelled, engine);
  t->cookies = config.cookieStorage;
  t->userAgent = config.userAgent;
  const double timeout =
      request.timeoutInterval > 0 ? request.timeoutInterval : config.timeoutInterval;
  t->idleLimit = dispatch::seconds(timeout);
  t->connectTimeoutMs = static_cast<long>(std::min(timeout, config.connectTimeout) * 1000);
  t->maxRedirects = config.maxRedirects;
  t->maxBytes = config.maxDataReplyBytes;

  // Form fields go into the query for body-less methods and into the body otherwise.
  if (!request.formFields.empty()) {
    const std::string encoded = formURLEncode(request.formFields);
    const std::string method = upper(request.method);
    if (method == "GET" || method == "HEAD" || method == "DELETE") {
      auto hash = request.url.find('#');
      std::string fragment = hash == std::string::npos ? "" : request.url.substr(hash);
      if (hash != std::string::npos)
        request.url.erase(hash);
      request.url += request.url.find('?') == std::string::npos ? '?' : '&';
      request.url += encoded + fragment;
    } else {
      request.body = encoded;
      if (!request.header("Content-Type")) {
        request.setHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
      }
    }
    request.formFields.clear();
  }
  t->hopUrl = request.url;
  t->request = std::move(request);
  return t;
}

// Completion and progress reports go to the caller's queue, in order.
void postTo(Transfer& t,
            dispatch::Queue& queue,
            HttpSession::Completion completion,
            HttpSession::Progress progress) {
  dispatch::Queue* q = &queue;
  t.deliver = [q, completion = std::move(completion)](HttpResponse r) {
    auto shared = std::make_shared<HttpResponse>(std::move(r));
    q->async([completion, shared] {
      if (completion)
        completion(*shared);
    });
  };
  if (progress) {
    auto p = std::make_shared<HttpSession::Progress>(std::move(progress));
    t.report = [q, p](int64_t step, int64_t done, int64_t expected) {
      q->async([p, step, done, expected] { (*p)(step, done, expected); });
    };
  }
}

}  // namespace

std::shared_ptr<HttpTask> HttpSession::dataTask(HttpRequest request,
                                                Completion completion,
                                                dispatch::Queue& completionQueue) {
  return uploadTask(std::move(request), std::move(completion), completionQueue, {});
}

std::shared_ptr<HttpTask> HttpSession::uploadTask(HttpRequest request,
                                                  Completion completion,
                                                  dispatch::Queue& completionQueue,
                                                  Progress progress) {
  auto t = makeTransfer(config_, std::move(request), engine_);
  postTo(*t, completionQueue, std::move(completion), std::move(progress));
  auto task = std::make_shared<HttpTask>(t->id, t->cancelled, engine_);
  engine_->submit(std::move(t));
  return task;
}

std::shared_ptr<HttpTask> HttpSession::downloadTask(HttpRequest request,
                                                    std::string destinationPath,
                                                    Completion completion,
                                                    dispatch::Queue& completionQueue,
                                                    Progress progress,
                                                    int64_t maxBytes) {
  auto t = makeTransfer(config_, std::move(request), engine_);
  t->isDownload = true;
  t->maxFileBytes = maxBytes > 0 ? maxBytes : config_.maxDownloadBytes;
  t->destination = std::move(destinationPath);
  postTo(*t, completionQueue, std::move(completion), std::move(progress));
  {
    // After the app's end has cancelled the downloads, one more is cancelled
    // as it is made: the check and the record share the lock.
    auto& live = liveDownloads();
    std::lock_guard lk(live.mu);
    if (live.ended)
      t->cancelled->store(true);
    live.entries[t.get()] = {t->cancelled, engine_};
  }
  auto task = std::make_shared<HttpTask>(t->id, t->cancelled, engine_);
  engine_->submit(std::move(t));
  return task;
}

HttpResponse HttpSession::sendSynchronous(HttpRequest request) {
  struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<HttpResponse> response;
  };
  auto waiter = std::make_shared<Waiter>();
  auto t = makeTransfer(config_, std::move(request), engine_);
  t->deliver = [waiter](HttpResponse r) {
    std::lock_guard lk(waiter->mu);
    waiter->response = std::move(r);
    waiter->cv.notify_all();
  };
  engine_->submit(std::move(t));
  // Not a timed wait: the worker ends the transfer at its time-out.
  std::unique_lock lk(waiter->mu);
  waiter->cv.wait(lk, [&] { return waiter->response.has_value(); });
  return std::move(*waiter->response);
}

}  // namespace ns
