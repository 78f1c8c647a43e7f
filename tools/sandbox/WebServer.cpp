/*
 * Answers web requests from several sources, the first match winning: files added by tests,
 * generated notice pages, HTML pages on disk, generated images and clips, then the paths and JSON
 * replies mapped in the demo data. route() makes the choice; servePage() reads from disk and
 * reports failure, so that route() can still end in the 404 page. Requests run on the server's
 * threads while tests add or clear files, so mutex_ guards files_; the demo data is const and read
 * without it.
 */
#include "tools/sandbox/WebServer.h"

#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/sandbox/DemoData.h"
#include "tools/sandbox/DemoImage.h"
#include "tools/sandbox/Json.h"

#ifndef OV_FIXTURES_DIR_SANDBOX
#define OV_FIXTURES_DIR_SANDBOX "tests/fixtures"
#endif

namespace sandbox {

namespace fs = std::filesystem;

namespace {

// Only the last extension counts ("a.min.js" gives ".js"), and case matters: ".PNG" gets the
// generic binary type.
std::string contentTypeOf(const std::string& path) {
  const std::string ext = fs::path(path).extension().string();
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  if (ext == ".js") return "application/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json;charset=UTF-8";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".mp3") return "audio/mpeg";
  return "application/octet-stream";
}

// Names of generated media: letters, digits, "_" and "-" only.
bool plainName(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  return true;
}

// Text as HTML character data.
std::string htmlText(const std::string& text) {
  std::string out;
  // Works byte by byte: no byte of a multi-byte UTF-8 character equals one of these ASCII marks,
  // so Chinese text passes unchanged.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The page of one notice of "notices" in the web routes: its title and its
// paragraphs.
std::string noticePage(const rapidjson::Value& notice) {
  const std::string title = htmlText(json::text(notice, "title"));
  std::string page = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
                     "</title>\n</head>\n<body>\n<h1>" + title + "</h1>\n";
  if (auto text = notice.FindMember("text"); text != notice.MemberEnd() && text->value.IsArray()) {
    for (const auto& paragraph : text->value.GetArray())
      if (paragraph.IsString()) page += "<p>" + htmlText(paragraph.GetString()) + "</p>\n";
  }
  // The link is relative: from pages/notice.html it leads to pages/notice_more.html, which comes
  // from the pages folder.
  return page + "<a href=\"notice_more.html\">更多通知</a>\n</body>\n</html>\n";
}

}  // namespace

WebServer::WebServer(std::shared_ptr<const DemoData> data, std::string pagesDir)
    : SandboxServer("web"), data_(std::move(data)), pagesDir_(std::move(pagesDir)) {}

// Ends serving while audio_, files_ and the route() override still exist; the base destructor runs
// only after they are gone.
WebServer::~WebServer() { stop(); }

std::string WebServer::defaultPagesDir() {
  // A variable set to nothing counts as unset.
  if (const char* env = std::getenv("ORVANTA_SANDBOX_PAGES"); env && *env) return env;
  return std::string(OV_FIXTURES_DIR_SANDBOX) + "/pages";
}

void WebServer::addFile(const std::string& path, std::string content, std::string contentType) {
  std::lock_guard lock(mutex_);
  // route() looks up rec.path as it stands, so the key is normalized here; a second file at the
  // same path replaces the first.
  files_[normalizePath(path)] = {std::move(content), std::move(contentType)};
}

void WebServer::reset() {
  SandboxServer::reset();
  std::lock_guard lock(mutex_);
  files_.clear();
}

bool WebServer::servePage(const std::string& relative, httplib::Response& res) {
  // Confine the request to the pages folder: no "..", no absolute or odd paths.
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(pagesDir_, ec);
  if (ec || relative.empty()) return false;
  // relative_path() drops a leading "/", since joining an absolute path would replace the root
  // altogether.
  const fs::path wanted = fs::weakly_canonical(root / fs::path(relative).relative_path(), ec);
  if (ec) return false;
  // Compares whole path components, not characters: with root "/a/pages", "../pages2/x.html"
  // resolves to "/a/pages2/x.html" and fails at "pages2", though the strings share a prefix.
  auto rootIt = root.begin();
  auto wantIt = wanted.begin();
  for (; rootIt != root.end(); ++rootIt, ++wantIt)
    if (wantIt == wanted.end() || *rootIt != *wantIt) return false;
  if (!fs::is_regular_file(wanted, ec)) return false;
  std::ifstream in(wanted, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  res.status = 200;
  res.set_content(ss.str(), contentTypeOf(wanted.string()));
  return true;
}

void WebServer::route(const RecordedRequest& rec, const httplib::Request& req,
                      httplib::Response& res) {
  // httplib cuts the body to a requested range when the status says so.
  const int okStatus = req.ranges.empty() ? 200 : 206;
  {
    // Held until set_content() has copied the body, so a reset() meanwhile cannot free it.
    std::lock_guard lock(mutex_);
    if (auto it = files_.find(rec.path); it != files_.end()) {
      res.status = okStatus;
      res.set_content(it->second.first, it->second.second);
      return;
    }
  }
  // Drops the leading slash, which the prefixes below and the keys of the web routes go without.
  const std::string path = rec.path.substr(1);
  const auto& routes = data_->webRoutes();
  // A notice of the demo data opens its own page; any other id the shared one.
  if (const auto id = rec.param("id"); path == "pages/notice.html" && id) {
    if (auto notices = routes.FindMember("notices");
        notices != routes.MemberEnd() && notices->value.IsObject()) {
      if (auto notice = notices->value.FindMember(id->c_str());
          notice != notices->value.MemberEnd() && notice->value.IsObject()) {
        res.status = okStatus;
        res.set_content(noticePage(notice->value), "text/html; charset=utf-8");
        return;
      }
    }
  }
  // Once one of these prefixes matches, the mapped paths further down are not tried: a missing
  // "pages/x.html" goes straight to the 404.
  if (path.rfind("pages/", 0) == 0) {
    if (servePage(path.substr(6), res)) {
      res.status = okStatus;
      return;
    }
  } else if (path.rfind("images/", 0) == 0 && path.ends_with(".png")) {
    // Prefix and suffix cannot overlap, so the length never wraps: "images/splash_1.png" has 19
    // characters and leaves 19 - 7 - 4 = 8, "splash_1", drawn at 320 x 480. "images/.png" leaves
    // an empty name, which plainName() refuses.
    const std::string name = path.substr(7, path.size() - 7 - 4);
    if (plainName(name)) {
      const bool splash = name.rfind("splash", 0) == 0;
      res.status = okStatus;
      res.set_content(DemoImage::png(name, splash ? 320 : 64, splash ? 480 : 64), "image/png");
      return;
    }
  } else if (path.rfind("audio/", 0) == 0 && path.ends_with(".mp3")) {
    const std::string name = path.substr(6, path.size() - 6 - 4);
    if (plainName(name)) {
      res.status = okStatus;
      res.set_content(audio_.clip(name), "audio/mpeg");
      return;
    }
  } else if (routes.HasMember("pages") && routes["pages"].HasMember(path.c_str()) &&
             routes["pages"][path.c_str()].IsString()) {
    if (servePage(routes["pages"][path.c_str()].GetString(), res)) {
      res.status = okStatus;
      return;
    }
  } else if (routes.HasMember("replies") && routes["replies"].HasMember(path.c_str())) {
    // Sent with sendJson()'s default status 200 even when a range was asked for, unlike the other
    // answers.
    sendJson(res, json::write(routes["replies"][path.c_str()]));
    return;
  }
  // A page of its own, as a web server answers: a web view shows it (an HTTP
  // status is no load failure), so it says what happened.
  res.status = 404;
  res.set_content(
      "<html><head><meta charset=\"utf-8\"><title>404 Not Found</title></head>"
      "<body><h1>404 Not Found</h1><p>页面不存在</p></body></html>",
      "text/html; charset=utf-8");
}

}  // namespace sandbox
