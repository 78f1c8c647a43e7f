/*
 * Runs blocking HTTP transfers on libcurl: a request with a JSON body, a form upload of a file,
 * and a download into a file. Each sets up an easy handle through setCommon() and gives it to
 * perform(), which drives it on a multi handle of its own so that another thread can interrupt the
 * wait through a QXTransferScope. The caller gets the HTTP status, or 0 or a negative number when
 * there is none. Pinned hosts and the CA file are process-wide, guarded by one mutex, and read
 * while a transfer is set up.
 */
#include "im/runtime/QXHttpRequest.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "im/runtime/QXJsonReader.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXTimingCollector.h"
#include "im/runtime/QXUtils.h"
#include "rapidjson/document.h"
#include "rapidjson/stringbuffer.h"
#include "rapidjson/writer.h"

namespace quillon {
namespace {

// Atomic because one thread may set it while others start transfers; perform() loads it once, so a
// change reaches later transfers only.
std::atomic<int> gPollMillis{QXHttpRequest::kPollMillis};

// Both request constructors call this, so libcurl is set up before a request makes its first
// handle; racing constructors wait for the one that does it.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The deleters tie C handles to unique_ptr, so the many early returns below release what they
// hold. unique_ptr does not call them for a null handle.
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;
using File = std::unique_ptr<std::FILE, FileCloser>;

// A reply body kept in memory, up to QXHttpRequest::kMaxReplyBytes: past
// that the transfer ends (libcurl's write error) and nothing of it is kept.
struct ReplyBody {
  std::string text;
  bool tooLarge = false;
};

size_t collectBody(char* data, size_t size, size_t n, void* user) {
  auto* body = static_cast<ReplyBody*>(user);
  // The stored size never passes the limit, so the subtraction cannot wrap. With 10 bytes left, a
  // chunk of 10 is taken and one of 11 ends the transfer.
  if (size * n > QXHttpRequest::kMaxReplyBytes - body->text.size()) {
    body->tooLarge = true;
    body->text = std::string();
    return 0;
  }
  body->text.append(data, size * n);
  return size * n;
}

// Refuses a reply that declares a larger body before any of it arrives.
void capReply(CURL* c, ReplyBody& body) {
  // libcurl keeps only the pointer, so the body must stay where it is until the transfer is over.
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collectBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(QXHttpRequest::kMaxReplyBytes));
}

// The limit shows in two ways: collectBody() sets the flag when the bytes that arrived pass it,
// and libcurl gives its own code when the declared length does.
bool replyTooLarge(CURLcode rc, const ReplyBody& body) {
  return body.tooLarge || rc == CURLE_FILESIZE_EXCEEDED;
}

std::string tooLargeText() {
  return "reply larger than " + std::to_string(QXHttpRequest::kMaxReplyBytes) + " bytes";
}

// fwrite() counts items while libcurl expects bytes, hence the product. A short write returns less
// than was offered, which makes libcurl fail the transfer.
size_t writeFile(char* data, size_t size, size_t n, void* user) {
  return std::fwrite(data, size, n, static_cast<std::FILE*>(user)) * size;
}

size_t readFile(char* buf, size_t size, size_t n, void* user) {
  return std::fread(buf, size, n, static_cast<std::FILE*>(user));
}

// libcurl calls this when it has to send the body again from an earlier position. CANTSEEK, unlike
// a plain failure, leaves it free to find another way.
int seekFile(void* user, curl_off_t offset, int origin) {
  return fseeko(static_cast<std::FILE*>(user), static_cast<off_t>(offset), origin) == 0
             ? CURL_SEEKFUNC_OK
             : CURL_SEEKFUNC_CANTSEEK;
}

int progressAdapter(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                    curl_off_t ulNow) {
  const auto* cb = static_cast<const QXHttpRequest::Progress*>(user);
  if (!cb || !*cb) return 0;
  // Both totals are 0 until a size is known; such calls are dropped, so the callback never gets a
  // total of 0 to divide by.
  if (dlTotal == 0 && ulTotal == 0) return 0;
  if (dlTotal > 0) {
    (*cb)(static_cast<double>(dlTotal), static_cast<double>(dlNow));
  } else {
    (*cb)(static_cast<double>(ulTotal), static_cast<double>(ulNow));
  }
  return 0;  // never abort from here
}

std::string lower(std::string text) {
  // tolower() is undefined for negative values, so each char goes in as unsigned.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The process-wide settings every transfer reads.
struct Settings {
  std::mutex mu;
  std::map<std::string, std::string> pins;  // lower-case host -> address
  std::string caFile;
};

Settings& settings() {
  static Settings s;
  return s;
}

// Options every transfer shares. The returned list (the resolve entry of a
// pinned host) must outlive the transfer.
Slist setCommon(CURL* c, const std::string& url, int64_t timeout, int64_t connectTimeout) {
  // libcurl copies string options, so these texts may go out of scope here. Of a list it keeps
  // just the pointer, which is why the resolve entry is handed back to the caller.
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(timeout));
  // libcurl must not use signals for its time limits here, since transfers run on several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The second option covers redirects, so an answer cannot lead the transfer to another scheme,
  // such as file.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // TLS verification (peer and host) is libcurl's default and stays on.
  if (const std::string ca = QXHttpRequest::caFile(); !ca.empty())
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  std::string host;
  int port = 0;
  // An empty list means no pin: libcurl then resolves the name as usual.
  if (!QXHttpRequest::urlParts(url, nullptr, &host, &port)) return Slist();
  const std::string address = QXHttpRequest::pinnedAddress(host);
  if (address.empty()) return Slist();
  // "host:port:address": the name stays in the URL (and in the certificate
  // check), the connection goes to the address.
  const std::string entry = host + ":" + std::to_string(port) + ":" + address;
  Slist resolve(curl_slist_append(nullptr, entry.c_str()));
  curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
  return resolve;
}

Slist headerList(const QXVector<std::string>& headers) {
  curl_slist* list = nullptr;
  // Locked for the whole walk, since the vector may be shared. curl_slist_append() copies each
  // text, so the finished list no longer depends on it.
  headers.withLock([&] {
    for (const std::string& h : headers.data()) {
      curl_slist* next = curl_slist_append(list, h.c_str());
      // A failed append gives null and leaves the old list intact; its head has to be kept or the
      // list would leak.
      if (next) list = next;
    }
  });
  return Slist(list);
}

// An upload reports the bytes sent only; the reply that follows is not part
// of its progress (it would start the count again from 0).
int uploadProgressAdapter(void* user, curl_off_t, curl_off_t, curl_off_t ulTotal,
                          curl_off_t ulNow) {
  const auto* cb = static_cast<const QXHttpRequest::Progress*>(user);
  if (cb && *cb && ulTotal > 0)
    (*cb)(static_cast<double>(ulTotal), static_cast<double>(ulNow));
  return 0;
}

void setProgress(CURL* c, const QXHttpRequest::Progress* progress, bool upload = false) {
  // libcurl calls no progress function unless this is switched to 0. The callback is passed by
  // pointer and must outlive the transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION,
                   upload ? &uploadProgressAdapter : &progressAdapter);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, progress);
}

int responseCode(CURL* c) {
  // libcurl writes through a pointer to long, so an int would be too small on many platforms.
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  return static_cast<int>(code);
}

}  // namespace

// The flag is set and the handles are woken under one lock, so no transfer slips between: it is
// either in live_ and woken here, or it calls enter() later and is refused.
void QXTransferScope::cancel() {
  std::lock_guard<std::mutex> lk(mu_);
  cancelled_ = true;
  // Each transfer's wait returns at once, and the transfer sees the cancel.
  for (void* multi : live_) curl_multi_wakeup(static_cast<CURLM*>(multi));
}

bool QXTransferScope::cancelled() const {
  std::lock_guard<std::mutex> lk(mu_);
  return cancelled_;
}

bool QXTransferScope::enter(void* multi) {
  std::lock_guard<std::mutex> lk(mu_);
  if (cancelled_) return false;
  live_.push_back(multi);
  return true;
}

// Taking the lock makes a caller wait for a cancel() that is still walking live_, so the handle is
// not destroyed while it is being woken.
void QXTransferScope::leave(void* multi) {
  std::lock_guard<std::mutex> lk(mu_);
  std::erase(live_, multi);
}

// Connecting may take up to half of the whole time limit, in whole seconds: 15 gives 7.
QXHttpRequest::QXHttpRequest(const std::string& url, const QXVector<std::string>& headers,
                             const Parameters& parameters, int64_t timeoutSeconds)
    : url_(url),
      headers_(headers),
      parameters_(parameters),
      timeout_(timeoutSeconds),
      connectTimeout_(timeoutSeconds / 2) {
  globalInit();
}

// The file is the source for upload() and the target for download().
QXHttpRequest::QXHttpRequest(const std::string& url, const QXVector<std::string>& headers,
                             const std::string& localFile, int64_t timeoutSeconds)
    : url_(url),
      localFile_(localFile),
      headers_(headers),
      timeout_(timeoutSeconds),
      connectTimeout_(timeoutSeconds / 2) {
  globalInit();
}

QXHttpRequest::~QXHttpRequest() = default;

// Turns plain text into a value performWithMethod() accepts as a parameter: the quotes are added
// and special characters escaped, so hello comes back as "hello", quotes included.
std::string QXHttpRequest::jsonQuote(const std::string& text) {
  rapidjson::StringBuffer buf;
  rapidjson::Writer<rapidjson::StringBuffer> w(buf);
  w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return buf.GetString();
}

// Folds libcurl's codes into a few negative results, which cannot be mistaken for an HTTP status.
// A timeout (28) gives -4; codes without a case, such as a write error (23) or an abort (42), give
// -2.
int QXHttpRequest::mapCurlCode(int code) {
  // By number: some of these names were renumbered or aliased in later
  // libcurl releases (peer verification is 51 in old releases, 60 now).
  switch (code) {
    case 7:  // couldn't connect
      return -3;
    case 28:  // operation timed out
      return -4;
    case 1:   // unsupported protocol
    case 5:   // couldn't resolve proxy
    case 6:   // couldn't resolve host
    case 9:   // remote access denied
    case 35:  // SSL connect error
    case 51:  // peer failed verification (old numbering)
    case 53:  // SSL engine not found
    case 54:  // SSL engine set failed
    case 58:  // SSL certificate problem
    case 60:  // SSL CA certificate / peer verification
    case 67:  // login denied
    case 77:  // SSL CA certificate file bad
    case 79:  // SSH
      return -5;
    case 81:  // again
      return -6;
    default:
      return -2;
  }
}

// Host names ignore case, so pins are stored and looked up in lower case. An empty address removes
// the pin, which matches pinnedAddress() returning empty for a host without one.
void QXHttpRequest::pinHost(const std::string& host, const std::string& address) {
  Settings& s = settings();
  std::lock_guard<std::mutex> lk(s.mu);
  if (address.empty())
    s.pins.erase(lower(host));
  else
    s.pins[lower(host)] = address;
}

// Returns a copy made under the lock; a reference could change or vanish as soon as the lock is
// released.
std::string QXHttpRequest::pinnedAddress(const std::string& host) {
  Settings& s = settings();
  std::lock_guard<std::mutex> lk(s.mu);
  auto it = s.pins.find(lower(host));
  return it == s.pins.end() ? std::string() : it->second;
}

void QXHttpRequest::clearPinnedHosts() {
  Settings& s = settings();
  std::lock_guard<std::mutex> lk(s.mu);
  s.pins.clear();
}

// Takes effect for transfers set up afterwards. An empty path goes back to libcurl's own default.
void QXHttpRequest::setCaFile(const std::string& path) {
  Settings& s = settings();
  std::lock_guard<std::mutex> lk(s.mu);
  s.caFile = path;
}

std::string QXHttpRequest::caFile() {
  Settings& s = settings();
  std::lock_guard<std::mutex> lk(s.mu);
  return s.caFile;
}

// Splits the URL with libcurl's parser rather than by hand. A pointer may be null when that part
// is not wanted, and on failure none of the outputs is touched.
bool QXHttpRequest::urlParts(const std::string& url, std::string* scheme, std::string* host,
                             int* port) {
  struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
  };
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  // Without flags the parser guesses no scheme, so a bare host name is refused.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  auto part = [&](CURLUPart which, unsigned int flags, std::string& out) {
    char* text = nullptr;
    if (curl_url_get(u.get(), which, &text, flags) != CURLUE_OK) return false;
    out = text;
    curl_free(text);
    return true;
  };
  std::string s, h, p;
  // CURLU_DEFAULT_PORT supplies the scheme's port when the URL names none: 443 for https, 80 for
  // http.
  if (!part(CURLUPART_SCHEME, 0, s) || !part(CURLUPART_HOST, 0, h) ||
      !part(CURLUPART_PORT, CURLU_DEFAULT_PORT, p))
    return false;
  s = lower(s);
  if (s != "http" && s != "https") return false;
  // The parser returns an IPv6 host in brackets; they are taken off here.
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (scheme) *scheme = s;
  if (host) *host = lower(h);
  if (port) *port = std::atoi(p.c_str());
  return true;
}

// A cancelled transfer ends with libcurl's abort code, whose text speaks of a callback, so
// "cancelled" is put in its place. The mapped flag changes only what is logged.
void QXHttpRequest::failed(int curlCode, bool mapped) {
  errorDescription_ = cancelled_ ? std::string("cancelled")
                                 : curl_easy_strerror(static_cast<CURLcode>(curlCode));
  QXLog& log = QXLog::getInstance();
  if (mapped) {
    log.getErrorLogStream() << "Http function: perform error: " << errorDescription_;
  } else {
    log.getErrorLogStream() << "Http error code: " << curlCode;
    log.getErrorLogStream() << "Http error function: perform error: " << errorDescription_;
  }
}

// Zero or less brings back the default.
void QXHttpRequest::setPollMillisForTesting(int millis) {
  gPollMillis = millis > 0 ? millis : kPollMillis;
}

// Drives one transfer to its end on the calling thread and returns a CURLcode as an int. The scope
// knows the multi handle for the whole time in which a cancel may have to wake it.
int QXHttpRequest::perform(void* easy) {
  CURL* c = static_cast<CURL*>(easy);
  const int pollMillis = gPollMillis.load();
  Multi multi(curl_multi_init());
  if (!multi) return CURLE_OUT_OF_MEMORY;
  // A scope cancelled earlier refuses the handle, and nothing is sent.
  if (scope_ && !scope_->enter(multi.get())) {
    cancelled_ = true;
    return CURLE_ABORTED_BY_CALLBACK;
  }
  // Starts as a failure, so leaving the loop before the transfer reports its end cannot pass for
  // success.
  CURLcode result = CURLE_FAILED_INIT;
  if (curl_multi_add_handle(multi.get(), c) == CURLM_OK) {
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
      if (running == 0) {
        int left = 0;
        // The transfer's own result arrives as a message; the code of curl_multi_perform() is
        // about the multi handle alone.
        while (CURLMsg* m = curl_multi_info_read(multi.get(), &left))
          if (m->msg == CURLMSG_DONE) result = m->data.result;
        break;
      }
      // Comes after the test for completion, so a transfer that has just finished keeps its
      // result. A cancel between this test and the poll is not lost, because a wakeup also ends
      // the next poll at once.
      if (scope_ && scope_->cancelled()) {
        cancelled_ = true;
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      // libcurl shortens the wait to its own next deadline; a cancel wakes it.
      if (curl_multi_poll(multi.get(), nullptr, 0, pollMillis, nullptr) != CURLM_OK)
        break;
    }
    // The easy handle must be free again before the multi goes, and performWithMethod() adds it to
    // a new one for its next attempt.
    curl_multi_remove_handle(multi.get(), c);
  }
  // Before the handle goes: a cancel from now on no longer wakes it.
  if (scope_) scope_->leave(multi.get());
  return result;
}

// Returns -1 when the request is refused before sending and 0 when no whole answer came. Any HTTP
// status counts as an answer: a 503 is returned with its body and not tried again.
int QXHttpRequest::performWithMethod(std::string& response, const std::string& method) {
  if (url_.empty()) return -1;

  // Each parameter must be exactly one JSON value, so no value can add
  // members of its own to the body.
  std::string body;
  // A return inside the lambda leaves just the lambda; the flag carries the refusal out.
  bool badParameter = false;
  parameters_.withLock([&] {
    if (parameters_.data().empty()) return;
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    w.StartObject();
    for (const auto& [key, value] : parameters_.data()) {
      rapidjson::Document check;
      if (!QXJsonReader::parse(check, value)) {
        errorDescription_ = "parameter \"" + key + "\" is not one JSON value";
        badParameter = true;
        return;
      }
      w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
      // The text goes in unchanged, and the parsed document only supplies its type: key maxusers
      // with value 200 gives {"maxusers":200}. A string value must bring its own quotes, as from
      // jsonQuote().
      w.RawValue(value.data(), value.size(), check.GetType());
    }
    w.EndObject();
    body.assign(buf.GetString(), buf.GetSize());
  });
  if (badParameter) {
    QXLog::getInstance().getErrorLogStream() << "Http request refused: " << errorDescription_;
    return -1;
  }

  Easy easy(curl_easy_init());
  if (!easy) return 0;
  CURL* c = easy.get();
  ReplyBody received;
  Slist resolve = setCommon(c, url_, timeout_, connectTimeout_);
  capReply(c, received);
  // Replaces the verb alone. Without it libcurl sends GET, or POST once a body is set below.
  if (!method.empty()) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  Slist headers = headerList(headers_);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (!body.empty()) {
    // The size has to be set first: COPYPOSTFIELDS copies at once and would otherwise measure the
    // text up to its first zero byte.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }
  CURLcode rc = CURLE_OK;
  for (int32_t attempt = 0; attempt < attempts_; ++attempt) {
    // Drops what a failed attempt had received, or the next body would be appended to it. The
    // object keeps its address, which libcurl holds.
    received = ReplyBody();
    rc = static_cast<CURLcode>(perform(c));
    if (rc == CURLE_OK) break;
    failed(rc, false);
    // A cancel ends the attempts, and so does a reply over the limit, which would likely be as
    // large again.
    if (cancelled_) break;
    if (replyTooLarge(rc, received)) {
      errorDescription_ = tooLargeText();
      QXLog::getInstance().getErrorLogStream() << "Http reply refused: " << errorDescription_;
      response.clear();
      return 0;
    }
  }
  // A transfer that failed after its status line (a time limit or a close in
  // the middle of the body) has no whole answer: no status, and nothing of
  // the body, as when no answer came.
  if (rc != CURLE_OK) {
    response.clear();
    return 0;
  }
  response = std::move(received.text);
  return responseCode(c);
}

// Sends the file as the form part "file" and returns the HTTP status, or a negative number when
// there is none. The response is set only when the transfer succeeded.
int QXHttpRequest::upload(std::string& response, const Progress& progress) {
  const int64_t start = currentTimeMicros();
  if (url_.empty() || localFile_.empty() || !fileExists(localFile_)) return -1;
  File in(std::fopen(localFile_.c_str(), "rb"));
  if (!in) {
    errorDescription_ = "cannot read " + localFile_;
    return -1;
  }
  const uint64_t size = fileSize(localFile_);

  Easy easy(curl_easy_init());
  if (!easy) return -2;
  CURL* c = easy.get();
  ReplyBody received;
  Slist resolve = setCommon(c, url_, timeout_, connectTimeout_);
  setProgress(c, &progress, true);
  capReply(c, received);

  Mime mime(curl_mime_init(c));
  curl_mimepart* part = curl_mime_addpart(mime.get());
  curl_mime_name(part, "file");
  // The file is read piece by piece while it is sent. The size given in advance provides the total
  // that progress needs, and no free function is passed because `in` closes the file.
  curl_mime_data_cb(part, static_cast<curl_off_t>(size), &readFile, &seekFile, nullptr, in.get());
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

  // Has to be added before headerList() makes its copy.
  headers_.push_back("restrict-access:true");
  Slist headers = headerList(headers_);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  const auto rc = static_cast<CURLcode>(perform(c));
  if (rc != CURLE_OK) {
    failed(rc, true);
    // Runs after failed(), which would overwrite this text with libcurl's.
    if (replyTooLarge(rc, received)) errorDescription_ = tooLargeText();
    return mapCurlCode(rc);
  }
  const int code = responseCode(c);
  response = std::move(received.text);
  logUploadFileTime(start, currentTimeMicros(), localFile_, size);
  return code;
}

// Writes the body to the file as it arrives and returns a 2xx status only when the file was
// written and closed without error. Opening truncates a file already at that path, so a failed
// download does not bring its old content back.
int QXHttpRequest::download(const Progress& progress) {
  const int64_t start = currentTimeMicros();
  if (url_.empty() || localFile_.empty()) return -1;
  // open() is used because fopen() cannot set the mode: a newly created file is for its owner
  // only.
  int fd = ::open(localFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  File out(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
  if (!out) {
    // When fdopen() fails, the descriptor still has no owner and is closed by hand.
    if (fd >= 0) ::close(fd);
    errorDescription_ = "cannot write " + localFile_;
    return -1;
  }
  // Nothing of an answer that is not whole and wanted stays behind.
  const auto fail = [&](int code) {
    // Closes the stream before the file is removed; after the fclose() below it is already empty
    // and this does nothing.
    out.reset();
    removePath(localFile_);
    return code;
  };

  headers_.push_back("Accept:application/octet-stream");
  Slist headers = headerList(headers_);

  Easy easy(curl_easy_init());
  if (!easy) return fail(-2);
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  Slist resolve = setCommon(c, url_, timeout_, connectTimeout_);
  setProgress(c, &progress);
  // With redirects followed, the status checked below is that of the last answer.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeFile);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, out.get());

  const auto rc = static_cast<CURLcode>(perform(c));
  if (rc != CURLE_OK) {
    failed(rc, true);
    return fail(mapCurlCode(rc));
  }
  const int code = responseCode(c);
  // The last buffered bytes that cannot be written make the file cut.
  if (std::fclose(out.release()) != 0) {
    errorDescription_ = "cannot write " + localFile_;
    removePath(localFile_);
    return -2;
  }
  // The body of an error answer, such as a 404 page, went into the file like any other and is
  // removed with it.
  if (code < 200 || code > 299) return fail(code);
  // The size is read after fclose(), when the buffered bytes have reached the file.
  logDownloadFileTime(start, currentTimeMicros(), url_, fileSize(localFile_));
  return code;
}

}  // namespace quillon
