#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tools/sandbox/DemoAudio.h"
#include "tools/sandbox/SandboxServer.h"

namespace sandbox {

class DemoData;

// Stand-in for the platform's web host: HTML pages from a folder (pages that
// call `external` and define `qel.task.*` callbacks), the platform's page paths
// mapped onto them, a page of its own for each notice of the web routes'
// "notices" ("pages/notice.html?id=<id>"), generated images
// ("images/<name>.png") and MP3 clips ("audio/<name>.mp3"), and files that
// tests add. Byte ranges are honoured;
// the fault knobs give slow and truncated transfers.
class WebServer : public SandboxServer {
 public:
  WebServer(std::shared_ptr<const DemoData> data, std::string pagesDir);
  ~WebServer() override;

  // The folder of the HTML pages of this checkout ($ORVANTA_SANDBOX_PAGES overrides it).
  static std::string defaultPagesDir();

  // Serves `content` at `path` (relative to the base URL) until reset.
  void addFile(const std::string& path, std::string content,
               std::string contentType = "application/octet-stream");
  void reset() override;

  DemoAudio& audio() { return audio_; }

 protected:
  void route(const RecordedRequest& rec, const httplib::Request& req,
             httplib::Response& res) override;

 private:
  bool servePage(const std::string& relative, httplib::Response& res);

  std::shared_ptr<const DemoData> data_;
  std::string pagesDir_;
  DemoAudio audio_;
  std::mutex mutex_;
  std::map<std::string, std::pair<std::string, std::string>> files_;
};

}  // namespace sandbox
