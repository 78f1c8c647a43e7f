/*
 * Answers the app's HTTP API on a local server, from fixed demo data plus the little state a
 * session can change. A request goes through route(): uploaded files first, then the signature,
 * the endpoint table or a canned reply from the demo data, the session check and the handler,
 * whose JSON text gets its "${web}" and "${api}" places filled in last. Session keys are computed
 * from the phone, so no session table exists. Textbook choices, uploads, the options and the IM
 * model pointer are shared between requests under one mutex; accounts, links and identities live
 * in the family object. keep() writes the changeable state out, and restore() checks a saved one
 * before taking it over.
 */
#include "tools/sandbox/AppApiServer.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>

#include "platform/foundation/Crypto.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Image.h"
#include "tools/sandbox/ApiReplies.h"
#include "tools/sandbox/AppApiChat.h"
#include "tools/sandbox/DemoData.h"
#include "tools/sandbox/DemoFamily.h"
#include "tools/sandbox/ImModel.h"
#include "tools/sandbox/Json.h"
#include "tools/sandbox/KeptStateFile.h"
#include "tools/sandbox/RequestSignature.h"

namespace sandbox {

// The avatar form's limit follows from what the app's picture decoders take.
static_assert(SandboxServer::kMaxPicturePixels == ui::Image::kDefaultMaxDecodedPixels);
static_assert(SandboxServer::kMaxPictureSide == ui::Image::kMaxJpegSide);

namespace {

using rapidjson::Document;
using rapidjson::Value;

using api::error;
using api::kCodeInvalid;
using api::kPhoneInvalid;
using api::validMobile;

// The phone of the demo parent when a request names the account by id only.
const char* kDemoPhone = "13800000000";

const char* kAccountWrong = "账号或密码错误";
const char* kNoSuchChild = "孩子不存在";
const char* kNoSuchIdentity = "请选择正确的身份";
const char* kChildAlreadyAdded = "该孩子已经添加过了";
const char* kQrExpired = "二维码已失效，请重新扫描";
const char* kEnterNewPassword = "请填写新密码";

// "150****0003": the middle four digits of a phone hidden.
std::string masked(const std::string& phone) {
  // Only a text of exactly 11 characters is masked; an empty or odd one passes through unchanged,
  // which also keeps substr(7) in range.
  return phone.size() == 11 ? phone.substr(0, 3) + "****" + phone.substr(7) : phone;
}

// Strict standard Base64 (no line breaks or blanks); nullopt for anything else.
std::optional<std::string> base64Decode(const std::string& text) {
  // Base64 carries 3 bytes in 4 characters, so any other length is refused, and so is empty text.
  if (text.empty() || text.size() % 4 != 0)
    return std::nullopt;
  // The count of '=' at the end is also the number of filler bytes in the last decoded group:
  // "QQ==" has 2, so its 3 decoded bytes hold 1 real one.
  const size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  // Checks everything before the padding, so an '=' further forward is refused: in "Q===" the
  // padding counts as 2 and the '=' at index 1 fails. EVP_DecodeBlock alone would let surrounding
  // blanks through.
  for (size_t i = 0; i < text.size() - padding; ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(ch) && ch != '+' && ch != '/')
      return std::nullopt;
  }
  // Sized for full groups, filler bytes included, because EVP_DecodeBlock writes 3 bytes for each
  // 4 characters whatever the padding.
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0)
    return std::nullopt;
  // EVP_DecodeBlock counts the filler as data, so it is cut off here; otherwise the result would
  // end in one or two zero bytes.
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

// A JPEG stream: the start-of-image marker and the end-of-image marker.
bool looksLikeJpeg(const std::string& bytes) {
  // The length test comes first, or size() - 2 would wrap on a short text. The smallest text that
  // passes is the 4 bytes FF D8 FF D9, where the third byte serves both comparisons. Nothing
  // between the markers is looked at.
  return bytes.size() >= 4 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0 &&
         bytes.compare(bytes.size() - 2, 2, "\xFF\xD9") == 0;
}

// `reply` with the members of the JSON object `extra` set on it.
std::string withMembers(const std::string& reply, const std::string& extra) {
  // Gives `reply` back untouched when either text is not a JSON object, so a caller still has an
  // answer to send.
  Document doc, more;
  if (!json::parse(reply, doc) || !doc.IsObject() || !json::parse(extra, more) || !more.IsObject())
    return reply;
  auto& a = doc.GetAllocator();
  for (auto& m : more.GetObject()) {
    // Deep copy into the target's allocator, since a value must not point into the memory of the
    // other document.
    Value copy(m.value, a);
    // RapidJSON's AddMember does not look for an existing name, so a member already there is
    // overwritten in place instead of appearing twice.
    if (auto it = doc.FindMember(m.name); it != doc.MemberEnd())
      it->value = copy;
    else
      doc.AddMember(Value(m.name, a), copy, a);
  }
  return json::write(doc);
}

// The answer naming the (masked) phone a child's binding goes to; a next step
// of 0 is left out.
std::string bindingReply(const DemoFamily& family,
                         bool bindAndLogin,
                         const std::string& phone,
                         int nextStep = 0) {
  // Shared by verifyIdentity() and identityLogin(). It builds the answer only; the callers have
  // already checked the pupil and stored the identity.
  Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember("result", "success", a);
  if (nextStep > 0) doc.AddMember("register_next_step_type", nextStep, a);
  doc.AddMember("bind_and_login", bindAndLogin, a);
  const std::string binding = masked(phone);
  doc.AddMember("binding_mobile", Value(binding.c_str(), a), a);
  doc.AddMember("parent_id", static_cast<int64_t>(family.parentId()), a);
  return json::write(doc);
}

// The phone a bind step sends its code to: the one typed, else the child's own.
std::string bindingPhone(const DemoFamily& family, const std::string& typed, long long sid) {
  // The result is not checked here, and the typed text may be anything: bindPhoneCode() and
  // bindPhoneLogin() both pass it through validMobile(), and both make sure first that `sid` is a
  // pupil.
  return typed.empty() ? family.pupilMobile(sid) : typed;
}

}  // namespace

// What a handler sees of one request. route() builds it on its stack, and it refers to the
// recorded request and the response, so it must not outlive the call. `phone` is filled whenever
// the session key checks out, also for endpoints that need no session; verifyIdentity() relies on
// that.
struct AppApiServer::Context {
  const RecordedRequest& rec;
  std::multimap<std::string, std::string> fields;
  std::string phone;  // of the session, when there is one
  httplib::Response& res;

  std::string field(const std::string& name) const { return api::field(fields, name); }
};

// family_ is built from data_, not from the parameter, which has been moved from by then. Members
// initialise in the order the class declares them, so data_ must stay declared before family_.
AppApiServer::AppApiServer(std::shared_ptr<const DemoData> data, AppApiOptions options)
    : SandboxServer("app API"),
      data_(std::move(data)),
      options_(std::move(options)),
      family_(std::make_unique<DemoFamily>(data_)) {
  // Seeded while still writable, then held as a pointer to const. This model answers until
  // setImModel() puts another in its place.
  auto model = std::make_shared<ImModel>();
  model->seed(data_->im());
  imModel_ = std::move(model);
  // Keys are paths without the leading slash and the "v1/" or "v2/" prefix, matched exactly as
  // spelt. The flag says whether route() demands a valid session first: handlers marked true can
  // count on c.phone, those marked false must cope with an empty one.
  endpoints_ = {
      {"user/login/verifycode/get.vpage", {&AppApiServer::smsCode, false}},
      {"user/parent/login/verifycode/get.vpage", {&AppApiServer::smsCode, false}},
      {"parent/verify_code_channel_c.vpage", {&AppApiServer::login, false}},
      {"parent/verifycode.vpage", {&AppApiServer::loginByPid, false}},
      {"parent/register.vpage", {&AppApiServer::registerParent, false}},
      {"parent/getUserInfo.vpage", {&AppApiServer::userInfo, true}},
      {"parent/homework/homeworksDynamicState.vpage", {&AppApiServer::feed, true}},
      {"parent/message/list.api", {&AppApiServer::notices, true}},
      {"parent/officialaccount/loadarticle.vpage", {&AppApiServer::officialArticles, true}},
      {"parent/selfloadbook.vpage", {&AppApiServer::selfLoadBook, true}},
      {"content/booklist.vpage", {&AppApiServer::bookList, true}},
      {"user/selfstudy/book/update.vpage", {&AppApiServer::bookUpdate, true}},
      {"parent/selfloadurl.vpage", {&AppApiServer::unitAudio, true}},
      {"user/file/upload.vpage", {&AppApiServer::upload, true}},
      {"parent/uploadavatar.vpage", {&AppApiServer::uploadAvatar, true}},
      {"parent/verifypassword.vpage", {&AppApiServer::passwordLogin, false}},
      {"user/password/update.vpage", {&AppApiServer::updatePassword, false}},
      {"parent/twoDimensionCodeLogin.vpage", {&AppApiServer::qrLogin, false}},
      {"parent/identity/identitylist.vpage", {&AppApiServer::identityList, false}},
      {"parent/identity/verifyidentity.vpage", {&AppApiServer::verifyIdentity, false}},
      {"parent/bind_identity_and_login_channel_c.vpage", {&AppApiServer::identityLogin, false}},
      {"user/moblie/parent/identity/bindMoblie.vpage", {&AppApiServer::bindPhoneCode, false}},
      {"parent/verifyandbindandlogin.vpage", {&AppApiServer::bindPhoneLogin, false}},
      {"parent/identity/bindcallname.vpage", {&AppApiServer::bindCallName, true}},
      {"parent/addchild.vpage", {&AppApiServer::addChild, true}},
      {"parent/ucenter/resetchildpwd.vpage", {&AppApiServer::resetChildPassword, true}},
      {"parent/ucenter/getUserIntegral.vpage", {&AppApiServer::childPoints, true}},
      {"user/qsv/user_quillon.vpage", {&AppApiServer::imAccount, true}},
      {"user/qsv/quillon_user_list.vpage", {&AppApiServer::classMembers, true}},
      {"parent/qsv/chatgroup/memberlist.vpage", {&AppApiServer::orgMembers, true}},
      {"parent/qsv/chatgroup/notify/quit.vpage", {&AppApiServer::groupQuitNotice, true}},
      {"parent/qsv/chatgroup/check/blocked.vpage", {&AppApiServer::groupBlockedCheck, true}},
      {"parent/qsv/chatgroup/notify/join.vpage", {&AppApiServer::groupJoinNotice, true}},
      {"parent/qsv/top_notice.vpage", {&AppApiServer::topNotices, true}},
      {"parent/qsv/vote.vpage", {&AppApiServer::vote, true}},
      {"parent/qsv/ext_tab_latest.vpage", {&AppApiServer::extTabCounts, false}},
      {"parent/qsv/quillon_list.vpage", {&AppApiServer::classGroups, true}},
      {"parent/qsv/ext_tab.vpage", {&AppApiServer::extTabs, false}},
      {"parent/qsv/chatgroup/list.vpage", {&AppApiServer::orgGroups, true}},
  };
  // Loads the demo data's current textbooks into books_. It needs family_, which it resets too, so
  // it comes after the members are set up.
  reset();
}

// Stops here because the base destructor runs only after this class's members are gone, and
// running handlers use them.
AppApiServer::~AppApiServer() { stop(); }

void AppApiServer::setWebBase(const std::string& url) {
  // vars() reads the address anew for each reply, so a change shows from the next reply on.
  std::lock_guard lock(mutex_);
  webBase_ = url;
}

void AppApiServer::setSalt(const std::string& salt) {
  // route() copies the options under this lock at the start of its checks, so a request sees
  // either the old salt or the new one throughout.
  std::lock_guard lock(mutex_);
  options_.salt = salt;
}

std::string AppApiServer::sessionKeyFor(const std::string& phone) {
  // "sk_", the 11 digits of the phone, "_" and the first 16 hex digits of an MD5 make 31
  // characters. The key depends on the phone alone, so the same phone gets the same key after a
  // restart, and validSession() can recompute it.
  return "sk_" + phone + "_" + RequestSignature::md5Hex("sandbox-session:" + phone).substr(0, 16);
}

bool AppApiServer::validSession(const std::string& key, std::string* phone) const {
  // The sum is the 31 characters sessionKeyFor() makes; the test keeps substr(3, 11) in range.
  // Longer texts fail the comparison below.
  if (key.size() < 3 + 11 + 1 + 16 || key.rfind("sk_", 0) != 0) return false;
  const std::string p = key.substr(3, 11);
  if (!validMobile(p) || key != sessionKeyFor(p)) return false;
  // Written only on success, so a caller's phone keeps its former value, empty in route(), when
  // the key does not hold.
  if (phone) *phone = p;
  return true;
}

void AppApiServer::expireSessions(bool expired) {
  // While the flag is set, route() refuses every endpoint that needs a session, even with a key
  // from a fresh sign-in. It stays until this is called with false or until reset().
  std::lock_guard lock(mutex_);
  sessionsExpired_ = expired;
}

// A book set by bookUpdate(), the demo data or a restored state comes first. Without one, a linked
// child gets the default of its grade and anyone else gets "".
std::string AppApiServer::currentBookOf(long long studentId) const {
  {
    std::lock_guard lock(mutex_);
    if (auto it = books_.find(studentId); it != books_.end()) return it->second;
  }
  return family_->isLinked(studentId) ? defaultBookOf(family_->grade(studentId)) : std::string();
}

// Picks the book of the grade with the lowest term: with terms 2 and 1 for grade 3, the one of
// term 1. On equal terms the earlier book stays. A grade of 0 or less, or one without books, falls
// back to the first book in the list.
std::string AppApiServer::defaultBookOf(long long grade) const {
  const auto& tb = data_->textbooks();
  auto books = tb.FindMember("books");
  // The empty list must leave here, since the fallback below reads element 0.
  if (books == tb.MemberEnd() || !books->value.IsArray() || books->value.Empty()) return {};
  const Value* pick = nullptr;
  for (const auto& b : books->value.GetArray())
    if (grade > 0 && json::integer(b, "clazz_level") == grade &&
        (!pick || json::integer(b, "term") < json::integer(*pick, "term")))
      pick = &b;
  return json::text(pick ? *pick : books->value[0], "book_id");
}

std::vector<AppApiServer::Upload> AppApiServer::uploads() const {
  // The list is copied under the lock and the files are read after it is released, so slow reading
  // does not hold up requests. The copies get full addresses and contents; the stored entries stay
  // relative and small.
  std::vector<Upload> out;
  {
    std::lock_guard lock(mutex_);
    out = uploads_;
  }
  for (Upload& u : out) {
    u.url = baseUrl() + u.url;
    // A file that can no longer be read gives an empty content, not an error.
    if (!u.file.empty())
      u.content = ns::FileManager::read(u.file).value_or(std::string());
  }
  return out;
}

void AppApiServer::setUploadsFolder(std::string folder) {
  // With an empty folder, avatars stay in memory and keep() writes them into the state. restore()
  // looks for a named picture in this folder, so set it before calling that.
  std::lock_guard lock(mutex_);
  uploadsFolder_ = std::move(folder);
}

void AppApiServer::reset() {
  SandboxServer::reset();
  std::lock_guard lock(mutex_);
  sessionsExpired_ = false;
  // Clears the list only; files already in the uploads folder stay on disk.
  uploads_.clear();
  uploadsMade_ = 0;
  books_.clear();
  family_->reset();
  // "current" maps student ids, written as text, to book ids. Entries whose value is not a string
  // are skipped.
  const auto& tb = data_->textbooks();
  if (auto it = tb.FindMember("current"); it != tb.MemberEnd() && it->value.IsObject())
    for (const auto& m : it->value.GetObject())
      if (m.value.IsString()) books_[std::atoll(m.name.GetString())] = m.value.GetString();
}

// Runs on each reply route() sends from a handler or a canned route, so those may write "${web}"
// and "${api}" without knowing the addresses. Text that does not parse as JSON goes out as it is.
std::string AppApiServer::vars(const std::string& text) const {
  Document doc;
  if (!json::parse(text, doc)) return text;
  std::string web;
  {
    // The lock covers only the copy. Handlers that lock mutex_ have released it by returning
    // before route() gets here.
    std::lock_guard lock(mutex_);
    web = webBase_;
  }
  json::substitute(doc, doc.GetAllocator(), {{"web", web}, {"api", baseUrl()}});
  return json::write(doc);
}

// Registered under the full path of both versions, because route() strips the prefix only later.
void AppApiServer::configure(httplib::Server& server) {
  // An avatar travels as Base64 in the form.
  for (const char* version : {"/v1/", "/v2/"})
    acceptLongForms(server, std::string(version) + "parent/uploadavatar.vpage", kPictureTooLarge);
}

void AppApiServer::route(const RecordedRequest& rec, const httplib::Request&, httplib::Response& res) {
  // Drops the leading slash, so that the rest compares directly with upload places such as
  // "uploads/1_a.png" and with the endpoint keys.
  std::string path = rec.path.substr(1);
  // Uploads are answered before the signature and session checks, so a plain address from an
  // earlier reply is enough to fetch one.
  if (path.rfind("uploads/", 0) == 0) {
    std::lock_guard lock(mutex_);
    for (const auto& u : uploads_) {
      if (u.url != path)
        continue;
      const std::string type = u.contentType.empty() ? "application/octet-stream" : u.contentType;
      if (u.file.empty()) {
        res.status = 200;
        res.set_content(u.content, type);
        return;
      }
      // A kept picture is sent from its file as it goes out, never held whole.
      auto in = std::make_shared<std::ifstream>(u.file, std::ios::binary);
      struct stat st {};
      // A kept file that is gone or unreadable leaves the loop and ends in the 404 below.
      if (!*in || ::stat(u.file.c_str(), &st) != 0)
        break;
      res.status = 200;
      // httplib calls the provider after route() has returned, when the lock is released. The
      // lambda therefore touches no server state and shares ownership of the stream, which keeps
      // the file open until the transfer is over.
      res.set_content_provider(
          static_cast<size_t>(st.st_size), type,
          [in](size_t offset, size_t length, httplib::DataSink& sink) {
            // httplib asks again with a new offset until the promised size is sent, so one call
            // may deliver less than `length`: 150000 bytes go out as 65536, 65536 and 18928.
            char buffer[64 * 1024];
            // A read that ran into the end of the file leaves the fail bit set, and seekg would
            // then do nothing.
            in->clear();
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
            const std::streamsize n = in->gcount();
            // False ends the transfer, either because the file holds fewer bytes than announced or
            // because the sink took no more.
            return n > 0 && sink.write(buffer, static_cast<size_t>(n));
          });
      return;
    }
    sendJson(res, error("not found"), 404);
    return;
  }
  Context c{rec, api::requestFields(rec), {}, res};

  // A snapshot taken under the lock, so that the checks below run without it and the handlers are
  // free to lock it themselves.
  AppApiOptions opts;
  bool expired;
  {
    std::lock_guard lock(mutex_);
    opts = options_;
    expired = sessionsExpired_;
  }
  // Comes before the endpoint lookup: a wrongly signed request for an unknown path gets the
  // signature failure, not a 404.
  if (opts.verifySignature &&
      (c.field("app_key") != opts.appKey ||
       !RequestSignature::verify(c.fields, opts.salt, {"sys", "channel", "uuid", "ver"}))) {
    sendJson(res, kSignatureFailure);
    return;
  }

  // "v1/" and "v2/" select the same endpoints here.
  std::string key = path;
  // One prefix at most is removed, so a path without a version reaches the same endpoint.
  if (key.rfind("v1/", 0) == 0 || key.rfind("v2/", 0) == 0) key = key.substr(3);

  auto endpoint = endpoints_.find(key);
  bool found = endpoint != endpoints_.end();
  bool auth = found && endpoint->second.auth;
  std::string fixed;
  // The demo data is asked only when the table has no entry, so a canned route cannot replace a
  // handler.
  if (!found) fixed = staticReply(key, &found, &auth);
  if (!found) {
    sendJson(res, api::kUnknownApi, 404);
    return;
  }
  const std::string session = c.field("session_key");
  // Evaluated for all endpoints, since it also fills c.phone for those where a session is
  // optional.
  const bool signedIn = validSession(session, &c.phone);
  if (auth && (expired || !signedIn)) {
    sendJson(res, kSessionExpired);
    return;
  }
  const std::string body = endpoint != endpoints_.end() ? (this->*endpoint->second.handler)(c) : fixed;
  sendJson(res, vars(body));
}

// Looks up a canned reply under "routes". `*found` turns true only when the route is an object
// with a "reply"; on the other ways out `*auth` is left as the caller set it.
std::string AppApiServer::staticReply(const std::string& path, bool* found, bool* auth) const {
  const auto& api = data_->appApi();
  auto routes = api.FindMember("routes");
  *found = false;
  if (routes == api.MemberEnd() || !routes->value.IsObject()) return {};
  auto it = routes->value.FindMember(path.c_str());
  if (it == routes->value.MemberEnd() || !it->value.IsObject()) return {};
  auto reply = it->value.FindMember("reply");
  if (reply == it->value.MemberEnd()) return {};
  *found = true;
  auto a = it->value.FindMember("auth");
  *auth = a == it->value.MemberEnd() || !a->value.IsBool() || a->value.GetBool();
  return json::write(reply->value);
}

// Starts from a copy of the demo parent and adds the parts that depend on the session. The copy
// replaces the whole document, so it must come first. The names added below must not occur in the
// demo parent, since AddMember would write them twice.
std::string AppApiServer::userInfoReply(const std::string& phone, bool login) {
  Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  const auto& fam = data_->family();
  if (auto p = fam.FindMember("parent"); p != fam.MemberEnd() && p->value.IsObject())
    doc.CopyFrom(p->value, a);
  // The picture the parent uploaded last replaces the demo data's.
  if (const std::string avatar = family_->parentAvatar(); !avatar.empty()) {
    // Removed before it is added, to keep the name single. The stored value begins with "${api}",
    // which vars() resolves on the way out.
    doc.RemoveMember("img_url");
    doc.AddMember("img_url", Value(avatar.c_str(), a), a);
  }
  doc.AddMember("result", "success", a);
  doc.AddMember("user_mobile", Value(phone.c_str(), a), a);
  doc.AddMember("session_key", Value(sessionKeyFor(phone).c_str(), a), a);
  doc.AddMember("students", family_->students(a), a);
  // Sign-in replies carry these two; the plain user info of userInfo() and bindCallName() leaves
  // them out.
  if (login) {
    doc.AddMember("register_next_step_type", 0, a);
    doc.AddMember("loginNewcreat", false, a);
  }
  return json::write(doc);
}

std::string AppApiServer::smsCode(Context& c) {
  // The parent's own phone request names the account by "pid".
  if (c.rec.path.find("user/parent/login") != std::string::npos) return R"({"result":"success"})";
  // No message is sent anywhere: the sign-in handlers compare with the fixed kDemoCode.
  if (!validMobile(c.field("user_code"))) return error(kPhoneInvalid);
  return R"({"result":"success","message":"验证码已发送"})";
}

std::string AppApiServer::signInReply(Context& c, const std::string& phone) {
  // The cookie and the "session_key" of the body carry the same key. The handlers that sign
  // someone in end here, so this is the one place to change what a session start hands out.
  c.res.set_header("Set-Cookie", "ov_session=" + sessionKeyFor(phone) + "; Path=/; HttpOnly");
  return userInfoReply(phone, true);
}

std::string AppApiServer::login(Context& c) {
  const std::string phone = c.field("mobile");
  if (!validMobile(phone)) return error(kPhoneInvalid);
  // The phone is checked before the code, so a request with both wrong is told about the phone.
  if (c.field("verify_code") != kDemoCode) return error(kCodeInvalid);
  // No session yet: the parent first binds a child.
  if (phone == kNoChildPhone)
    return R"({"result":"success","register_next_step_type":2,"user_mobile":")" + phone + "\"}";
  return signInReply(c, phone);
}

std::string AppApiServer::loginByPid(Context& c) {
  std::string phone = c.field("user_code");
  // A typed phone wins. Any non-empty "pid" stands for the demo parent, whatever its value; with
  // neither given, the empty phone goes on to the format check.
  if (phone.empty() && !c.field("pid").empty()) phone = kDemoPhone;
  if (!validMobile(phone)) return error(kPhoneInvalid);
  if (c.field("verify_code") != kDemoCode) return error(kCodeInvalid);
  return signInReply(c, phone);
}

std::string AppApiServer::registerParent(Context& c) {
  const std::string phone = c.field("mobile");
  if (!validMobile(phone)) return error(kPhoneInvalid);
  // Nothing needs storing for a new parent, because the session key follows from the phone alone.
  return signInReply(c, phone);
}

std::string AppApiServer::userInfo(Context& c) { return userInfoReply(c.phone, false); }

// Account sign-in with a password. The account is a pupil (by student id or by
// the pupil's phone) or else a parent phone. A pupil whose parent has not yet
// chosen an identity for it asks for that step instead of signing in.
std::string AppApiServer::passwordLogin(Context& c) {
  const std::string account = c.field("user_code");
  const std::string password = c.field("passwd");
  long long sid = family_->pupilByMobile(account);
  // The account is read as a student id only when it does not have the form of a phone, so a
  // parent's number is left for the branch further down.
  if (sid == 0 && !validMobile(account)) sid = studentId(account);
  if (sid != 0) {
    if (!family_->pupilPasswordIs(sid, password)) return error(kAccountWrong);
    // Both a link and a chosen call name are needed. Otherwise the password was right but no
    // session starts; the reply names the student so that the identity step can follow.
    if (!family_->isLinked(sid) || family_->callName(sid).empty())
      return R"({"result":"success","need_load_identity":true,"student_id":)" +
             std::to_string(sid) + "}";
    // A pupil has no session of its own: its sign-in opens that of the demo parent, and the
    // student id is added to tell whose account was used.
    return withMembers(signInReply(c, kDemoPhone),
                       R"({"need_load_identity":false,"student_id":)" + std::to_string(sid) + "}");
  }
  // An unknown form of account and a wrong password give the same text.
  if (!validMobile(account) || !family_->parentPasswordIs(account, password))
    return error(kAccountWrong);
  return withMembers(signInReply(c, account), R"({"need_load_identity":false})");
}

// The new password of a parent phone after the recovery code step.
std::string AppApiServer::updatePassword(Context& c) {
  const std::string phone = c.field("user_code");
  const std::string password = c.field("passwd");
  // Nothing is stored for a malformed phone or an empty password; the reply is the same in either
  // case.
  if (validMobile(phone) && !password.empty()) family_->setParentPassword(phone, password);
  return R"({"result":"success","message":"密码修改成功"})";
}

std::string AppApiServer::qrLogin(Context& c) {
  const std::string secret = c.field("secret");
  const std::string prefix = kQrSecretPrefix;
  // The secret is the prefix followed by a phone and nothing else. The prefix test comes first and
  // short-circuits, which keeps substr() in range.
  if (secret.rfind(prefix, 0) != 0 || !validMobile(secret.substr(prefix.size())))
    return error(kQrExpired);
  return signInReply(c, secret.substr(prefix.size()));
}

std::string AppApiServer::identityList(Context& c) {
  const long long sid = studentId(c.field("sid"));
  if (!family_->isPupil(sid)) return error(kNoSuchChild);
  Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember("result", "success", a);
  // The allocator argument makes RapidJSON copy the characters; the temporary string is gone at
  // the end of the statement.
  doc.AddMember("real_name", Value(family_->realName(sid).c_str(), a), a);
  doc.AddMember("identity_list", family_->identities(a), a);
  return json::write(doc);
}

// The identity check of a signed-in parent leads to a sign-in by code for the
// parent's own phone; without a session the child's phone (or a new one) is
// bound first.
std::string AppApiServer::verifyIdentity(Context& c) {
  const long long sid = studentId(c.field("sid"));
  if (!family_->isPupil(sid)) return error(kNoSuchChild);
  // Stores the choice as well as checking it, so the identity is kept even if the phone step is
  // never finished.
  if (!family_->chooseIdentity(sid, studentId(c.field("call_name")))) return error(kNoSuchIdentity);
  const bool signedIn = !c.phone.empty();
  // "bind_and_login" is true only without a session: a signed-in parent gets the own phone back,
  // others the pupil's.
  return bindingReply(*family_, !signedIn, signedIn ? c.phone : family_->pupilMobile(sid));
}

// The identity chosen after a code sign-in links the child and signs in; without
// a phone the child's account asks for one first (next step 3).
std::string AppApiServer::identityLogin(Context& c) {
  const long long sid = studentId(c.field("sid"));
  const long long identity = studentId(c.field("call_name"));
  const std::string phone = c.field("mobile");
  if (!family_->isPupil(sid)) return error(kNoSuchChild);
  // Checked by name before anything is stored, so an unknown identity leaves the family unchanged
  // in both branches below.
  if (family_->identityName(identity).empty()) return error(kNoSuchIdentity);
  // The choice is remembered here but the child is not linked yet; bindPhoneLogin() links it once
  // a phone and code arrive.
  if (phone.empty()) {
    family_->chooseIdentity(sid, identity);
    return bindingReply(*family_, true, family_->pupilMobile(sid), 3);
  }
  if (!validMobile(phone)) return error(kPhoneInvalid);
  family_->link(sid);
  family_->chooseIdentity(sid, identity);
  return signInReply(c, phone);
}

std::string AppApiServer::bindPhoneCode(Context& c) {
  const long long sid = studentId(c.field("sid"));
  if (!family_->isPupil(sid)) return error(kNoSuchChild);
  // Uses the same phone rule as bindPhoneLogin(), so a phone that gets a code here is not turned
  // down for its form there.
  if (!validMobile(bindingPhone(*family_, c.field("mobile"), sid))) return error(kPhoneInvalid);
  return R"({"result":"success","message":"验证码已发送"})";
}

std::string AppApiServer::bindPhoneLogin(Context& c) {
  const long long sid = studentId(c.field("sid"));
  if (!family_->isPupil(sid)) return error(kNoSuchChild);
  const std::string phone = bindingPhone(*family_, c.field("mobile"), sid);
  if (!validMobile(phone)) return error(kPhoneInvalid);
  if (c.field("verify_code") != kDemoCode) return error(kCodeInvalid);
  const long long identity = studentId(c.field("call_name"));
  // The last of the checks: pupil, phone, code and identity must all pass before link(), so a
  // failed attempt changes nothing.
  if (family_->identityName(identity).empty()) return error(kNoSuchIdentity);
  family_->link(sid);
  family_->chooseIdentity(sid, identity);
  return signInReply(c, phone);
}

// Answers the signed-in parent's user info with the new call name, which the
// add-child road merges into its stored user info. A pupil registered from
// that road is not linked yet: naming the parent's identity links it.
std::string AppApiServer::bindCallName(Context& c) {
  const long long sid = studentId(c.field("sid"));
  if (!family_->isLinked(sid) && !family_->isRegistered(sid)) return error(kNoSuchChild);
  // The identity is settled before the link, so a wrong one leaves a registered pupil unlinked.
  if (!family_->chooseIdentity(sid, studentId(c.field("call_name")))) return error(kNoSuchIdentity);
  family_->link(sid);
  return userInfoReply(c.phone, false);
}

std::string AppApiServer::addChild(Context& c) {
  const long long sid = studentId(c.field("sid"));
  // The password comes first, so only someone who knows it learns that the child is already added.
  if (!family_->pupilPasswordIs(sid, c.field("passwd"))) return error(kAccountWrong);
  if (family_->isLinked(sid)) return error(kChildAlreadyAdded);
  family_->link(sid);
  // The child is linked at this point even without a call name; true tells the app to ask for the
  // identity, which bindCallName() takes.
  return R"({"result":"success","need_load_identity":)" +
         std::string(family_->callName(sid).empty() ? "true" : "false") +
         R"(,"student_id":)" + std::to_string(sid) + "}";
}

std::string AppApiServer::resetChildPassword(Context& c) {
  const long long sid = studentId(c.field("sid"));
  // Limited to linked children, unlike the sign-in steps, which accept any pupil.
  if (!family_->isLinked(sid)) return error(kNoSuchChild);
  const std::string password = c.field("pwd");
  if (password.empty()) return error(kEnterNewPassword);
  family_->setPupilPassword(sid, password);
  return R"({"result":"success","message":"修改成功"})";
}

std::string AppApiServer::childPoints(Context& c) {
  const long long sid = studentId(c.field("sid"));
  if (!family_->isLinked(sid)) return error(kNoSuchChild);
  return R"({"result":"success","usable":)" + std::to_string(family_->points(sid)) + "}";
}

// Pages by time: the reply holds items strictly older than "time", in the order of the data, up to
// "page_size". With size 2 and times 50, 40 and 30, the first request gives 50 and 40, and "time"
// 40 then gives 30. This works only if the data lists the newest first.
std::string AppApiServer::feed(Context& c) {
  const auto& f = data_->feed();
  const long long pageSize = json::integer(f, "page_size", 10);
  const std::string sid = c.field("sid");
  const std::string time = c.field("time");
  // 0 means no limit, which is also what a text without a leading number gives.
  const long long before = time.empty() ? 0 : std::atoll(time.c_str());
  Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember("result", "success", a);
  doc.AddMember("sendQuizFlower", true, a);
  Value list(rapidjson::kArrayType);
  auto students = f.FindMember("students");
  if (students != f.MemberEnd() && students->value.IsObject()) {
    // A child without a feed gets an empty list and success.
    auto items = students->value.FindMember(sid.c_str());
    if (items != students->value.MemberEnd() && items->value.IsArray()) {
      for (const auto& item : items->value.GetArray()) {
        if (static_cast<long long>(list.Size()) >= pageSize) break;
        // An item without "info" counts as time 0, so the time limit does not drop it.
        const long long created =
            item.IsObject() && item.HasMember("info") ? json::integer(item["info"], "createTime") : 0;
        if (before > 0 && created >= before) continue;
        list.PushBack(Value(item, a), a);
      }
    }
  }
  doc.AddMember("list", list, a);
  return json::write(doc);
}

std::string AppApiServer::notices(Context& c) {
  const auto& n = data_->notices();
  // Pages count from 0, and negative numbers are raised to 0. Page 1 with size 10 gives the
  // matching messages with index 10 to 19.
  const long long page = std::max(0LL, std::atoll(c.field("page").c_str()));
  long long size = std::atoll(c.field("size").c_str());
  if (size <= 0) size = 10;
  const std::string type = c.field("type");
  Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember("result", "success", a);
  Value out(rapidjson::kArrayType);
  long long index = 0;
  if (auto m = n.FindMember("messages"); m != n.MemberEnd() && m->value.IsArray()) {
    for (const auto& msg : m->value.GetArray()) {
      // Filtered before counting, so that pages run over the messages of the wanted type; counting
      // all of them would leave gaps in the pages.
      if (!type.empty() && json::text(msg, "type") != type) continue;
      if (index >= page * size && index < (page + 1) * size) out.PushBack(Value(msg, a), a);
      ++index;
    }
  }
  doc.AddMember("messages", out, a);
  return json::write(doc);
}

std::string AppApiServer::officialArticles(Context& c) {
  const auto& api = data_->appApi();
  Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember("result", "success", a);
  Value list(rapidjson::kArrayType);
  const std::string account = c.field("accountId");
  // An account that is missing or unknown is answered with an empty list, not an error.
  if (auto accounts = api.FindMember("officialAccounts");
      !account.empty() && accounts != api.MemberEnd() && accounts->value.IsObject()) {
    if (auto it = accounts->value.FindMember(account.c_str());
        it != accounts->value.MemberEnd() && it->value.IsArray())
      list.CopyFrom(it->value, a);
  }
  doc.AddMember("articleList", list, a);
  return json::write(doc);
}

namespace {

// Returns a pointer into the demo data, not a copy: it is valid as long as the document is, and
// null when no book has the id.
const Value* findBook(const Document& tb, const std::string& bookId) {
  auto books = tb.FindMember("books");
  if (books == tb.MemberEnd() || !books->value.IsArray()) return nullptr;
  for (const auto& b : books->value.GetArray())
    if (json::text(b, "book_id") == bookId) return &b;
  return nullptr;
}

}  // namespace

std::string AppApiServer::selfLoadBook(Context& c) {
  // currentBookOf() gives "" for a child that is not linked and has no book set; the lookup then
  // finds no such book and the error follows.
  const std::string bookId = currentBookOf(std::atoll(c.field("sid").c_str()));
  const Value* book = findBook(data_->textbooks(), bookId);
  if (!book) return error("未找到孩子的教材");
  Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember("result", "success", a);
  // A deep copy, because the member added next must not end up in the shared demo data.
  Value userBooks(*book, a);
  userBooks.AddMember("book_cname", Value(json::text(*book, "cname").c_str(), a), a);
  doc.AddMember("user_books", userBooks, a);
  return json::write(doc);
}

std::string AppApiServer::bookList(Context& c) {
  const long long level = std::atoll(c.field("clazz_level").c_str());
  const auto& tb = data_->textbooks();
  Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember("result", "success", a);
  Value list(rapidjson::kArrayType);
  if (auto books = tb.FindMember("books"); books != tb.MemberEnd() && books->value.IsArray()) {
    for (const auto& b : books->value.GetArray()) {
      if (json::integer(b, "clazz_level") != level) continue;
      Value entry(rapidjson::kObjectType);
      // Only these members go into the list; the unit lists of a book come with selfLoadBook(). A
      // member the book lacks is left out.
      for (const char* k : {"book_id", "cname", "view_content", "clazz_level", "term", "color"})
        if (b.HasMember(k)) entry.AddMember(Value(k, a), Value(b[k], a), a);
      list.PushBack(entry, a);
    }
  }
  doc.AddMember("book_list", list, a);
  return json::write(doc);
}

std::string AppApiServer::bookUpdate(Context& c) {
  const std::string bookId = c.field("book_id");
  // The id is checked before it is stored, so books_ gains no book from here that selfLoadBook()
  // could not find.
  if (!findBook(data_->textbooks(), bookId)) return error("教材不存在");
  std::lock_guard lock(mutex_);
  books_[std::atoll(c.field("sid").c_str())] = bookId;
  return R"({"result":"success"})";
}

std::string AppApiServer::unitAudio(Context& c) {
  const std::string unitId = c.field("unit_id");
  const auto& tb = data_->textbooks();
  auto lessons = tb.FindMember("lessons");
  // A unit exists here when "lessons" has an entry for it; being listed in a book is not enough.
  if (lessons == tb.MemberEnd() || !lessons->value.IsObject() ||
      !lessons->value.HasMember(unitId.c_str()))
    return error("单元不存在");
  // The unit's English name, from whichever book holds it.
  std::string unitName;
  // Relies on "books" being an array in the demo data, since RapidJSON asserts on a missing
  // member. A book holds its units either directly in "unit_list" or one level down, in the
  // "group_info_list" of its groups, so both places are scanned. Without a match the name stays
  // empty.
  for (const auto& b : tb["books"].GetArray()) {
    auto scan = [&](const Value& units) {
      if (!units.IsArray()) return;
      for (const auto& u : units.GetArray())
        if (json::text(u, "unit_id") == unitId) unitName = json::text(u, "unit_ename");
    };
    if (b.HasMember("unit_list")) scan(b["unit_list"]);
    if (b.HasMember("group_list") && b["group_list"].IsArray())
      for (const auto& g : b["group_list"].GetArray())
        if (g.HasMember("group_info_list")) scan(g["group_info_list"]);
  }
  Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember("result", "success", a);
  Value unit(rapidjson::kObjectType);
  unit.AddMember("unit_id", Value(unitId.c_str(), a), a);
  unit.AddMember("unit_ename", Value(unitName.c_str(), a), a);
  Value lessonList(rapidjson::kArrayType);
  // Lessons and sentences are numbered from 1 in the order of the data, and the numbers form the
  // audio file name: the third sentence of the second lesson of unit 12 is "12_2_3.mp3".
  // Reordering the data therefore changes which file a sentence plays.
  int l = 0;
  for (const auto& lesson : lessons->value[unitId.c_str()].GetArray()) {
    ++l;
    Value out(rapidjson::kObjectType);
    out.AddMember("lesson_ename", Value(json::text(lesson, "lesson_ename").c_str(), a), a);
    Value sentences(rapidjson::kArrayType);
    int s = 0;
    if (lesson.HasMember("sentences") && lesson["sentences"].IsArray())
      for (const auto& text : lesson["sentences"].GetArray()) {
        ++s;
        Value sentence(rapidjson::kObjectType);
        sentence.AddMember("entext", Value(text, a), a);
        const std::string uri = "${web}audio/" + unitId + "_" + std::to_string(l) + "_" +
                                std::to_string(s) + ".mp3";
        sentence.AddMember("wave_uri", Value(uri.c_str(), a), a);
        sentences.PushBack(sentence, a);
      }
    out.AddMember("sentence_list", sentences, a);
    lessonList.PushBack(out, a);
  }
  unit.AddMember("lesson_list", lessonList, a);
  doc.AddMember("unit", unit, a);
  return json::write(doc);
}

std::string AppApiServer::imAccount(Context&) { return chat::imAccount(*data_); }

// Requests already running keep the model they fetched, because imModel() hands out a shared
// pointer; later ones get the new model.
void AppApiServer::setImModel(std::shared_ptr<const ImModel> model) {
  std::lock_guard lock(mutex_);
  imModel_ = std::move(model);
}

std::shared_ptr<const ImModel> AppApiServer::imModel() const {
  // Returns a copy of the pointer. In the handlers this temporary lives until the chat call has
  // returned, so the model cannot vanish while it is read.
  std::lock_guard lock(mutex_);
  return imModel_;
}

std::string AppApiServer::classMembers(Context& c) {
  return chat::classMembers(*data_, *imModel(), c.field("quil_lon_group_id"));
}

std::string AppApiServer::orgMembers(Context& c) {
  return chat::orgMembers(*data_, *imModel(), c.field("quil_lon_group_id"));
}

// The platform only takes note of a leave or removal; the IM side is done.
std::string AppApiServer::groupQuitNotice(Context&) { return R"({"result":"success"})"; }

std::string AppApiServer::groupBlockedCheck(Context& c) {
  return chat::blockedCheck(*imModel(), c.field("quil_lon_user_id"), c.field("quil_lon_group_id"));
}

std::string AppApiServer::groupJoinNotice(Context& c) {
  return chat::joinNotice(*imModel(), c.field("quil_lon_group_id"));
}

std::string AppApiServer::topNotices(Context& c) {
  // Served from the demo data alone, so changes in the IM model do not show here.
  return chat::topNotices(*data_, c.field("quil_lon_group_id"), c.field("sid"));
}

// A praise vote on a group card: the item id is required; the request log
// keeps "sid", "type_id", "vote_type" and "quil_lon_group_id".
std::string AppApiServer::vote(Context& c) {
  if (c.field("type_id").empty() || c.field("quil_lon_group_id").empty())
    return error("点赞失败，请稍后重试");
  return R"({"result":"success","vote_result_content":"为这份作业点了赞"})";
}

std::string AppApiServer::extTabCounts(Context& c) {
  return chat::extTabCounts(*data_, c.field("time"));
}

std::string AppApiServer::classGroups(Context&) {
  // Only lends its allocator: the students' memory belongs to it, so it must stay alive until the
  // reply is built.
  Document doc(rapidjson::kObjectType);
  const Value students = family_->students(doc.GetAllocator());
  return chat::classGroups(*data_, students);
}

std::string AppApiServer::extTabs(Context&) { return chat::extTabs(*data_); }

// The session's parent only: another parent's id is refused.
std::string AppApiServer::orgGroups(Context& c) {
  // Compared as text, so the id must be written exactly as std::to_string gives it, without blanks
  // or leading zeros.
  if (c.field("user_id") != std::to_string(family_->parentId()))
    return error("用户不存在");
  return chat::orgGroups(*data_, *imModel(), chat::parentImUser(*data_));
}

// Whether the form's "file_info" (a JSON array of {"size", "type"}) lists
// the file parts' byte lengths, one entry per part, in part order.
static bool fileInfoMatches(const std::string& info,
                            const std::vector<const RecordedPart*>& files) {
  Document list;
  // The counts must agree before the loop indexes `files`. Two files of 5 and 7 bytes need the
  // sizes 5 and 7 in that order; the "type" is not compared.
  if (!json::parse(info, list) || !list.IsArray() || list.Size() != files.size()) return false;
  for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
    const auto& entry = list[i];
    if (!entry.IsObject()) return false;
    auto size = entry.FindMember("size");
    // IsUint64() turns away negative numbers, fractions and sizes given as text.
    if (size == entry.MemberEnd() || !size->value.IsUint64() ||
        size->value.GetUint64() != files[i]->content.size())
      return false;
  }
  return true;
}

std::string AppApiServer::upload(Context& c) {
  std::vector<const RecordedPart*> fileParts;
  // A part with a file name is a file; the others are ordinary form fields. The loop further down
  // uses the same test.
  for (const auto& part : c.rec.parts)
    if (!part.filename.empty()) fileParts.push_back(&part);
  // Checked before anything is stored, so a mismatch leaves no upload behind.
  if (!fileInfoMatches(c.field("file_info"), fileParts)) return error("文件信息与上传的文件不符");
  Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  Value images(rapidjson::kArrayType), audio(rapidjson::kArrayType);
  // Held over the whole loop, so the files of one request get consecutive numbers.
  std::lock_guard lock(mutex_);
  for (const auto& part : c.rec.parts) {
    if (part.filename.empty()) continue;
    Upload u{part.name, part.filename, part.contentType, part.content, {}, {}};
    // Every character but letters, digits and '.' becomes '_', which makes the name one path
    // segment: "my photo.png" turns into "my_photo.png".
    std::string safeName;
    for (char ch : part.filename)
      safeName += (std::isalnum(static_cast<unsigned char>(ch)) || ch == '.') ? ch : '_';
    // The running number keeps files of the same name apart, as in "uploads/3_my_photo.png". The
    // place is stored without the server's address, since route() compares it with the request
    // path.
    u.url = "uploads/" + std::to_string(++uploadsMade_) + "_" + safeName;
    // The content type decides; the ".mp3" ending counts only when the type is missing. Everything
    // else is listed as an image.
    const bool isAudio = part.contentType.rfind("audio/", 0) == 0 ||
                         (part.contentType.empty() && safeName.ends_with(".mp3"));
    (isAudio ? audio : images).PushBack(Value((baseUrl() + u.url).c_str(), a), a);
    // Comes last because it moves `u` away, after its address has gone into the reply. These
    // uploads stay in memory and are not part of what keep() saves.
    uploads_.push_back(std::move(u));
  }
  doc.AddMember("result", "success", a);
  Value files(rapidjson::kObjectType);
  files.AddMember("IMAGE", images, a);
  files.AddMember("AUDIO", audio, a);
  doc.AddMember("files", files, a);
  return json::write(doc);
}

// The parent's new avatar: "avatar_dat" is the Base64 text of a JPEG. It is
// kept as an upload and answered with its address as "img_url", which later
// user-info replies give as the parent's picture (and keep() keeps).
std::string AppApiServer::uploadAvatar(Context& c) {
  // The form must hold plain Base64 without line breaks; a text that does not decode gets the same
  // error as a picture of another kind.
  auto bytes = base64Decode(c.field("avatar_dat"));
  if (!bytes || !looksLikeJpeg(*bytes))
    return error("头像不是JPEG图片");
  if (c.field("user_id").empty())
    return error("缺少用户");
  Upload u{"avatar_dat", "avatar.jpg", "image/jpeg", std::move(*bytes), {}, {}};
  std::string folder;
  {
    // The number is taken under the lock, so two uploads at once get different files, while the
    // slow writing below runs without it.
    std::lock_guard lock(mutex_);
    u.url = "uploads/" + std::to_string(++uploadsMade_) + "_avatar.jpg";
    folder = uploadsFolder_;
  }
  // Kept as a file of its own, written once, now: later saves of the state
  // only name it.
  if (!folder.empty()) {
    // The 8 characters of "uploads/" are cut off: "uploads/4_avatar.jpg" becomes "4_avatar.jpg" in
    // the folder.
    u.file = folder + "/" + u.url.substr(8);
    std::error_code ec;
    // Folder and file are made for the owner alone. Either failure leaves its cause in `ec`.
    if (!ns::FileManager::createDirectory(folder, true, 0700, &ec) ||
        !ns::FileManager::writeAtomically(u.file, u.content, 0600, &ec)) {
      std::fprintf(stderr, "orvanta-sandbox: the avatar cannot be kept in %s: %s\n",
                   u.file.c_str(), ec.message().c_str());
      // Returns before the family learns of the picture, so the previous avatar stays in use; the
      // number taken is simply skipped.
      return error("头像保存失败，请稍后重试");
    }
    // The file now holds the bytes, so the memory copy is dropped; route() and uploads() go by
    // `file` being set.
    u.content = std::string();
  }
  std::lock_guard lock(mutex_);
  Document doc(rapidjson::kObjectType);
  auto& a = doc.GetAllocator();
  doc.AddMember("result", "success", a);
  doc.AddMember("img_url", Value((baseUrl() + u.url).c_str(), a), a);
  // The user info names it on whatever port the server has then.
  family_->setParentAvatar("${api}" + u.url);
  // Moved last, after both uses of its address. Earlier avatars remain in the list, so their
  // addresses still answer until reset() or restore() clears it.
  uploads_.push_back(std::move(u));
  return json::write(doc);
}

namespace {

// Member names in the saved state, shared by keep() and restore(). Renaming one makes states saved
// before unreadable, since restore() fails on a missing member.
constexpr const char* kTextbooks = "textbooks";
constexpr const char* kAvatar = "parent_avatar";
constexpr const char* kAvatarPlace = "place";
constexpr const char* kAvatarJpeg = "jpeg";
constexpr const char* kUploadsMade = "uploads_made";

// An upload's place as the server names it: "uploads/" and a name of its own,
// "N_name", N the upload's number and the name of letters, digits, '.' and
// '_' (no "." or ".." alone, no '/'): a name that stays in the uploads
// folder whatever the state file says.
bool uploadPlace(const std::string& place) {
  if (place.rfind("uploads/", 0) != 0)
    return false;
  const std::string name = place.substr(8);
  // The first underscore ends the number; the name after it may contain more of them, as
  // "3_my_photo.png" does.
  const size_t underscore = name.find('_');
  // Requires at least one character on each side: "_a.jpg" and "4_" are refused.
  if (underscore == 0 || underscore == std::string::npos || underscore + 1 == name.size())
    return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(name[i]);
    // Digits before the underscore, the wider set from there on. A '/' is in neither, so
    // "uploads/../x" and "uploads/4_a/b" both fail.
    if (i < underscore ? !std::isdigit(ch) : !(std::isalnum(ch) || ch == '.' || ch == '_'))
      return false;
  }
  return true;
}

// Whether the file holds a JPEG as an upload keeps it: checked by its first
// three and last two bytes, the picture itself not read.
bool keptJpegFile(const std::string& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  struct stat st {};
  // The type is tested as well, because opening a directory for reading can succeed on some
  // platforms.
  if (!in || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "missing or no file";
    return false;
  }
  char head[3] = {}, tail[2] = {};
  in.read(head, 3);
  // Seeking 2 bytes back from the end would fail on a shorter file, so its tail stays zero and the
  // size test below refuses it.
  if (st.st_size >= 4) {
    in.seekg(-2, std::ios::end);
    in.read(tail, 2);
  }
  // The same rule as looksLikeJpeg(), with the stream's state added to catch a read that failed
  // halfway.
  if (st.st_size < 4 || !in || std::string(head, 3) != "\xFF\xD8\xFF" ||
      std::string(tail, 2) != "\xFF\xD9") {
    *why = "no JPEG";
    return false;
  }
  return true;
}

}  // namespace

void AppApiServer::keep(Document& out) const {
  out.SetObject();
  auto& a = out.GetAllocator();
  // The family writes its members into the same object, so its names and the ones added here must
  // differ.
  family_->keep(out, a);
  const std::string avatar = family_->parentAvatar();
  std::lock_guard lock(mutex_);
  Value books(rapidjson::kObjectType);
  for (const auto& [sid, book] : books_)
    books.AddMember(Value(std::to_string(sid).c_str(), a), Value(book.c_str(), a), a);
  out.AddMember(rapidjson::StringRef(kTextbooks), books, a);
  // Stays null when the parent has no avatar, or when none of the held uploads is the one it
  // names.
  Value picture(rapidjson::kNullType);
  // Finds the current avatar by the exact text uploadAvatar() gave the family: "${api}" and the
  // place. Other uploads are not saved.
  for (const Upload& u : uploads_)
    if (avatar == "${api}" + u.url) {
      picture.SetObject();
      picture.AddMember(rapidjson::StringRef(kAvatarPlace), Value(u.url.c_str(), a), a);
      // Held in memory, without a folder to keep it in: the state holds it.
      if (u.file.empty())
        picture.AddMember(rapidjson::StringRef(kAvatarJpeg),
                          Value(ns::crypto::base64Encode(u.content).c_str(), a), a);
    }
  out.AddMember(rapidjson::StringRef(kAvatar), picture, a);
  // Saved so that numbering goes on after a restart; starting again at 1 could give a new avatar
  // the file name of the kept one.
  out.AddMember(rapidjson::StringRef(kUploadsMade), static_cast<int64_t>(uploadsMade_), a);
}

// Reads and checks everything into locals first and changes the server's own lists only at the
// end, so a false return leaves those as they were, with the reason in `why` when given. `moved`
// reports that the picture went from the state into a file, which calls for saving the state
// again.
bool AppApiServer::restore(const Value& kept, std::string* why, bool* moved) {
  if (moved)
    *moved = false;
  const KeptReader read(kept, why);
  if (!read.isObject())
    return false;
  const Value* v = read.member(kTextbooks);
  if (!v)
    return false;
  std::map<long long, std::string> books;
  if (!v->IsObject())
    return read.fail(kTextbooks, "object of book ids by student id");
  for (const auto& m : v->GetObject()) {
    // The member name must be a student id; the whole state is refused for one bad entry instead
    // of dropping it.
    const long long sid = studentId(std::string(m.name.GetString(), m.name.GetStringLength()));
    if (sid <= 0 || !m.value.IsString())
      return read.fail(kTextbooks, "object of book ids by student id");
    books[sid] = std::string(m.value.GetString(), m.value.GetStringLength());
  }
  if (!(v = read.member(kUploadsMade)))
    return false;
  if (!v->IsInt64() || v->GetInt64() < 0)
    return read.fail(kUploadsMade, "count");
  const long long made = v->GetInt64();
  if (!(v = read.member(kAvatar)))
    return false;
  // A lambda called at once, so the lock is held just for the copy and the folder stays the same
  // for the rest of the function.
  const std::string folder = [this] {
    std::lock_guard lock(mutex_);
    return uploadsFolder_;
  }();
  std::optional<Upload> avatar;
  bool inBase64 = false;
  if (!v->IsNull()) {
    const std::string shape =
        "null or object of the picture's \"place\" (and, held in the state, its \"jpeg\")";
    if (!v->IsObject())
      return read.fail(kAvatar, shape);
    auto place = v->FindMember(kAvatarPlace);
    auto jpeg = v->FindMember(kAvatarJpeg);
    // "jpeg" may be absent, but if present it must be text. Its presence decides between the two
    // forms handled below.
    if (place == v->MemberEnd() || !place->value.IsString() ||
        (jpeg != v->MemberEnd() && !jpeg->value.IsString()))
      return read.fail(kAvatar, shape);
    avatar = Upload{"avatar_dat", "avatar.jpg", "image/jpeg", {}, place->value.GetString(), {}};
    // Must come before the place is joined to the folder: the state file is outside data, and a
    // '/' in the name could lead elsewhere.
    if (!uploadPlace(avatar->url))
      return read.fail(kAvatar, "picture: its place is not as an upload makes them");
    inBase64 = jpeg != v->MemberEnd();
    if (inBase64) {
      auto bytes = base64Decode(jpeg->value.GetString());
      if (!bytes || !looksLikeJpeg(*bytes))
        return read.fail(kAvatar, "picture: its JPEG is not as an upload makes them");
      avatar->content = std::move(*bytes);
    } else {
      // Named only: its file in the uploads folder holds it.
      if (folder.empty())
        return read.fail(kAvatar, "picture held in the state (there is no uploads folder)");
      avatar->file = folder + "/" + avatar->url.substr(8);
      std::string fileWhy;
      if (!keptJpegFile(avatar->file, &fileWhy)) {
        if (why)
          *why = std::string("has a \"") + kAvatar + "\" whose file " + avatar->file + " is " +
                 fileWhy;
        return false;
      }
    }
  }
  // A picture the state held in Base64 (as earlier versions kept it) moves to
  // its file; the state keeps it until it is saved again, naming the file
  // (a start that goes no further leaves the state as it is: the next one
  // writes the file again).
  if (avatar && inBase64 && !folder.empty()) {
    // Same place, same file name as an upload would get, so the picture's address does not change
    // by the move.
    avatar->file = folder + "/" + avatar->url.substr(8);
    std::error_code ec;
    if (!ns::FileManager::createDirectory(folder, true, 0700, &ec) ||
        !ns::FileManager::writeAtomically(avatar->file, avatar->content, 0600, &ec)) {
      if (why)
        *why = std::string("has a \"") + kAvatar + "\" that cannot be moved to " + avatar->file +
               ": " + ec.message();
      return false;
    }
    // From here the entry looks like one uploadAvatar() wrote: a file and no bytes in memory.
    avatar->content = std::string();
    if (moved)
      *moved = true;
  }
  // A local text, because `why` may be null.
  std::string familyWhy;
  // The last step that can fail. The deletions and the server's own changes come after it, so a
  // refused state costs no files.
  if (!family_->restore(kept, &familyWhy)) {
    if (why)
      *why = familyWhy;
    return false;
  }
  // Files of uploads the state no longer names (avatars replaced since) go.
  if (!folder.empty()) {
    // Empty without an avatar; then every file named like an upload is removed.
    const std::string keptName = avatar ? avatar->url.substr(8) : std::string();
    // A folder that does not exist or cannot be listed counts as empty.
    for (const std::string& name : ns::FileManager::contentsOfDirectory(folder).value_or(
             std::vector<std::string>{}))
      if (name != keptName && uploadPlace("uploads/" + name))
        ns::FileManager::remove(folder + "/" + name);
  }
  std::lock_guard lock(mutex_);
  uploads_.clear();
  uploadsMade_ = made;
  // Laid over what is there, usually the demo data's books from reset(): a student the state does
  // not mention keeps the present one.
  for (auto& [sid, book] : books)
    books_[sid] = std::move(book);
  if (avatar) {
    // Points the user info at the restored picture again and must precede the move below, which
    // empties `avatar`.
    family_->setParentAvatar("${api}" + avatar->url);
    uploads_.push_back(std::move(*avatar));
  }
  return true;
}

}  // namespace sandbox
