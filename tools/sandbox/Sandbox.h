#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tools/sandbox/AppApiServer.h"
#include "tools/sandbox/ImModel.h"
#include "tools/sandbox/ImRestServer.h"
#include "tools/sandbox/ImSyncServer.h"
#include "tools/sandbox/KeptStateFile.h"
#include "tools/sandbox/LogServer.h"
#include "tools/sandbox/PortHold.h"
#include "tools/sandbox/RegistrationApiServer.h"
#include "tools/sandbox/SimulatedTeacher.h"
#include "tools/sandbox/WebServer.h"

namespace sandbox {

class DemoData;

struct SandboxConfig {
  std::string salt = kDefaultSigningSalt;  // app API, registration secret and crash forms
  std::string dataDir;                     // empty: DemoData::defaultDir()
  std::string pagesDir;                    // empty: WebServer::defaultPagesDir()
  int appApiPort = 0;                      // 0: an ephemeral port
  int registrationPort = 0;
  int logPort = 0;
  int webPort = 0;
  int imRestPort = 0;
  int imPort = 0;  // the IM sync server
  // A port given above that another socket holds: false stops the start;
  // true takes a free port for that server instead (movedPorts() says which).
  bool freePortWhenTaken = false;
  // Where the IM service keeps what outlives a restart, as a server keeps
  // it: which demo messages each user has taken from their queue, the next
  // message id and the members of every group. Empty: nothing is kept, every
  // start delivers the demo messages anew to the demo data's groups. A file
  // that cannot be written (or read) stops the start.
  std::string stateFile;
  // Where the app API keeps, the same way, what the app changed there: the
  // children linked or registered, their call names, passwords, the
  // textbooks chosen and the parent's avatar, whose picture is a file in
  // the folder uploadsFolderOf(appStateFile). Empty: every start answers
  // the demo data.
  std::string appStateFile;
  // The folder beside an app state file that holds its uploaded pictures:
  // its path without ".json" ("/h.app-api.json" -> "/h.app-api"), or with
  // ".files" added to a name that has no such ending.
  static std::string uploadsFolderOf(const std::string& appStateFile);

  // Defaults, then $ORVANTA_SANDBOX_SALT and $ORVANTA_SANDBOX_IM_PORT.
  static SandboxConfig fromEnvironment();
  // Command-line flags on top (--salt=, --data=, --pages=, --api-port=,
  // --registration-port=, --log-port=, --web-port=, --im-rest-port=,
  // --im-port=, --state=, --app-state=). False with a reason on a flag it does not know or
  // a bad value.
  bool parseArgs(int argc, const char* const* argv, std::string* error);
  static const char* usage();
};

// Every sandbox server with the demo data set, bound to 127.0.0.1 only.
class Sandbox {
 public:
  explicit Sandbox(SandboxConfig config = SandboxConfig::fromEnvironment());
  ~Sandbox();

  // Starts every server. The IM demo messages go into their recipients'
  // sync queues, but for those the state file says a user has taken, and
  // the groups have the members the state file lists; the app API answers
  // what its state file kept. A state file that cannot be read or written
  // stops the start (and is left as it is).
  bool start(std::string* error = nullptr);
  // Stops every server and writes the state files. False when one could
  // not be written, which is said on standard error.
  bool stop();
  // Scripts, faults, logs and demo state of every server back to the start
  // (the IM demo messages wait in their recipients' sync queues again, and
  // the state file forgets who took them).
  void reset();

  // The IM service going down and coming back, as a server restart does:
  // stopIm() stops its sync and REST servers (every connection drops),
  // keeps their ports from every other socket meanwhile and writes the state
  // file; startIm() starts them again on the same ports. The queues, groups
  // and users stay as they were, and nothing is delivered anew. False with a
  // reason when a port could not be held or the state file not written (the
  // servers stop all the same), or when a port cannot be bound again.
  bool stopIm(std::string* error = nullptr);
  bool startIm(std::string* error = nullptr);
  bool imRunning() const;

  // Writes the state files now, as stop() does, while the servers run on
  // (the end of a session that a signal may cut short keeps what it had).
  // Any thread. True without state files; false with a reason when one
  // could not be written.
  bool saveState(std::string* error = nullptr);

  AppApiServer& appApi() { return *appApi_; }
  RegistrationApiServer& registrationApi() { return *registration_; }
  LogServer& logServer() { return *log_; }
  WebServer& web() { return *web_; }
  // The IM service: its REST side and its sync server over one model.
  ImRestServer& imRest() { return *imRest_; }
  ImSyncServer& imSync() { return *imSync_; }
  ImModel& imModel() { return *imModel_; }
  // The demo class group's teacher, who answers the parents' texts.
  SimulatedTeacher& teacher() { return *teacher_; }
  const SandboxConfig& config() const { return config_; }
  // The servers of the last start() that took a free port in place of the
  // one asked for (SandboxConfig::freePortWhenTaken), with both ports.
  struct MovedPort {
    std::string server;  // "IM sync", or a SandboxServer's name
    int asked = 0;
    int taken = 0;
  };
  const std::vector<MovedPort>& movedPorts() const { return movedPorts_; }
  // Puts further IM messages into their recipients' sync queues: a JSON
  // array of messages in the form of "messages" of data/im.json. Answers
  // how many were delivered (0 for text that is no array).
  int deliverIm(const std::string& messages);

 private:
  void deliverImMessages();
  // The state files: read at start (false with a reason when one cannot be
  // read or written, and then nothing is taken from either). Without state
  // files it does nothing.
  bool loadState(std::string* error);
  void releaseHeldPorts();

  SandboxConfig config_;
  KeptStateFile imState_;
  KeptStateFile appState_;
  std::shared_ptr<DemoData> data_;
  std::string loadError_;
  std::unique_ptr<AppApiServer> appApi_;
  std::unique_ptr<RegistrationApiServer> registration_;
  std::unique_ptr<LogServer> log_;
  std::unique_ptr<WebServer> web_;
  std::shared_ptr<ImModel> imModel_;
  std::unique_ptr<ImRestServer> imRest_;
  std::unique_ptr<ImSyncServer> imSync_;
  std::unique_ptr<SimulatedTeacher> teacher_;
  // Guards the demo records below and the writing of the state files, which
  // saveState() may do from any thread.
  std::mutex stateMu_;
  // Demo messages by user: those taken (acknowledged) in this run or an
  // earlier one, and those queued in this run by their queue keys.
  std::map<std::string, std::set<std::string>> demoTaken_;
  std::map<std::string, std::map<std::string, uint64_t>> demoQueued_;
  bool stateLoaded_ = false;
  bool started_ = false;  // since the last stop()
  // While the IM service is down: its servers' sockets, bound to their
  // ports and no longer listening, so that connections are refused and no
  // other socket takes a port meanwhile.
  std::vector<PortHold> heldPorts_;
  std::vector<MovedPort> movedPorts_;
};

}  // namespace sandbox
