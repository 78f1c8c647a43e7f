#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "tools/sandbox/SandboxServer.h"

namespace sandbox {

class DemoData;
class DemoFamily;
class ImModel;

// Signing salt of the app API when no setting names another (12 characters).
inline constexpr const char* kDefaultSigningSalt = "OrvaProdSalt";

struct AppApiOptions {
  std::string salt = kDefaultSigningSalt;
  std::string appKey = "OrvantaParent";
  bool verifySignature = true;
};

// Stand-in for the app API: form POSTs and GETs under "v1/" and "v2/" (and the
// unversioned "client/..." endpoints), signed with the salt; JSON envelope
// {"result", "message", payload}. Answers the demo data set.
class AppApiServer : public SandboxServer {
 public:
  // Reply of a request whose "sig" (or "app_key") does not check out.
  static constexpr const char* kSignatureFailure =
      R"({"result":"sig_error","message":"请求签名验证失败"})";
  // Reply of a request that needs a session and has none, or an expired one.
  static constexpr const char* kSessionExpired =
      R"({"result":"900","message":"登录已失效，请重新登录"})";
  // The SMS code every phone signs in with.
  static constexpr const char* kDemoCode = "1234";
  // A parent phone that has no child linked yet: its code sign-in asks for a
  // child to be bound (next step 2) instead of signing in.
  static constexpr const char* kNoChildPhone = "15000000000";
  // A QR sign-in secret is this prefix followed by the phone that signs in.
  static constexpr const char* kQrSecretPrefix = "ovqr-";

  // Reply of an avatar form longer than kMaxFormBytes: no picture the app
  // can send is that large (see SandboxServer::kMaxFormBytes).
  static constexpr const char* kPictureTooLarge =
      R"({"result":"413","message":"图片太大，请换一张较小的图片"})";

  // An upload's bytes are in `content`, or, for one kept in the uploads
  // folder, in the file `file` (and `content` is empty).
  struct Upload {
    std::string field, filename, contentType, content, url, file;
  };

  explicit AppApiServer(std::shared_ptr<const DemoData> data, AppApiOptions options = {});
  ~AppApiServer() override;

  // Base URL of the web server, used in links of replies ("${web}").
  void setWebBase(const std::string& url);
  // The IM service's model the member lists, the blocked check and the
  // organisation groups answer from (the sandbox's shared one); until set,
  // a model of the server's own seeded from the IM demo data.
  void setImModel(std::shared_ptr<const ImModel> model);
  void setSalt(const std::string& salt);
  const AppApiOptions& options() const { return options_; }

  // The session key a sign-in with `phone` hands out (stable across restarts).
  static std::string sessionKeyFor(const std::string& phone);
  // While set, every path that needs a session answers result "900".
  void expireSessions(bool expired = true);
  // The textbook a child reads: the one chosen for it (book/update.vpage),
  // else, for a child the family has, its grade's default (defaultBookOf());
  // empty otherwise.
  std::string currentBookOf(long long studentId) const;
  // The textbook a school gives a pupil of `grade` until another is chosen:
  // the grade's first one (its first term); a pupil in no class (grade 0),
  // or of a grade the table has no textbook for, gets the table's first.
  std::string defaultBookOf(long long grade) const;
  // Every upload of this run (and the kept avatar), each with its bytes
  // (read from its file for one kept in the uploads folder).
  std::vector<Upload> uploads() const;
  // The folder in which the parent's avatar is kept as a file of its own,
  // named by its place ("uploads/7_avatar.jpg" -> FOLDER/7_avatar.jpg),
  // written once when it is uploaded; made (0700) when the first one is.
  // Empty (the default): uploads stay in memory and keep() holds the
  // avatar's bytes.
  void setUploadsFolder(std::string folder);
  // Linked children, call names and passwords as the account calls changed them.
  const DemoFamily& family() const { return *family_; }
  DemoFamily& family() { return *family_; }

  void reset() override;

  // What the app changed here, to outlive a restart, as an object: the
  // family's side (DemoFamily::keep()), the textbook chosen for each child
  // ("textbooks"), the parent's avatar upload ("parent_avatar": its place,
  // whose file in the uploads folder holds the picture, or, without a
  // folder, its place and its JPEG in Base64 ("jpeg"); null when there is
  // none) and how many uploads were made ("uploads_made", so that new ones
  // take places of their own).
  void keep(rapidjson::Document& out) const;
  // The demo data with what keep() wrote on top. The avatar's file is not
  // read: only its size and its first and last bytes are checked. An avatar
  // kept in Base64 (as files of earlier versions hold it) is written to its
  // file in the uploads folder, when there is one, and `*moved` set: the
  // state should be saved again, in the new form. Files in the folder that
  // the state does not name (avatars replaced since) are removed. False
  // with a reason (naming the member) when a member is missing or of
  // another shape, or the avatar's file is missing or no JPEG, or cannot be
  // written; nothing changes then.
  bool restore(const rapidjson::Value& kept, std::string* why, bool* moved = nullptr);

 protected:
  void configure(httplib::Server& server) override;
  void route(const RecordedRequest& rec, const httplib::Request& req,
             httplib::Response& res) override;

 private:
  struct Context;
  using Handler = std::string (AppApiServer::*)(Context&);
  struct Endpoint {
    Handler handler;
    bool auth;
  };

  std::string vars(const std::string& text) const;
  std::string userInfoReply(const std::string& phone, bool login);
  // The sign-in reply of `phone` with the session cookie set.
  std::string signInReply(Context& c, const std::string& phone);
  std::string smsCode(Context& c);
  std::string login(Context& c);
  std::string loginByPid(Context& c);
  std::string registerParent(Context& c);
  std::string userInfo(Context& c);
  std::string passwordLogin(Context& c);
  std::string updatePassword(Context& c);
  std::string qrLogin(Context& c);
  std::string identityList(Context& c);
  std::string verifyIdentity(Context& c);
  std::string identityLogin(Context& c);
  std::string bindPhoneCode(Context& c);
  std::string bindPhoneLogin(Context& c);
  std::string bindCallName(Context& c);
  std::string addChild(Context& c);
  std::string resetChildPassword(Context& c);
  std::string childPoints(Context& c);
  std::string feed(Context& c);
  std::string notices(Context& c);
  std::string officialArticles(Context& c);
  std::string selfLoadBook(Context& c);
  std::string bookList(Context& c);
  std::string bookUpdate(Context& c);
  std::string unitAudio(Context& c);
  std::string upload(Context& c);
  std::string uploadAvatar(Context& c);
  // Chat replies (AppApiChat.h).
  std::string imAccount(Context& c);
  std::string classMembers(Context& c);
  std::string orgMembers(Context& c);
  std::string groupQuitNotice(Context& c);
  std::string groupBlockedCheck(Context& c);
  std::string groupJoinNotice(Context& c);
  std::string topNotices(Context& c);
  std::string vote(Context& c);
  std::string extTabCounts(Context& c);
  std::string classGroups(Context& c);
  std::string extTabs(Context& c);
  std::string orgGroups(Context& c);
  std::string staticReply(const std::string& path, bool* found, bool* auth) const;
  bool validSession(const std::string& key, std::string* phone) const;
  std::shared_ptr<const ImModel> imModel() const;

  std::shared_ptr<const DemoData> data_;
  AppApiOptions options_;
  std::map<std::string, Endpoint> endpoints_;
  std::unique_ptr<DemoFamily> family_;
  std::shared_ptr<const ImModel> imModel_;

  mutable std::mutex mutex_;
  std::string webBase_;
  bool sessionsExpired_ = false;
  std::map<long long, std::string> books_;
  // Each with `url` relative to the server's base ("uploads/N_name"): a
  // kept one outlives the port.
  std::vector<Upload> uploads_;
  long long uploadsMade_ = 0;
  std::string uploadsFolder_;
};

}  // namespace sandbox
