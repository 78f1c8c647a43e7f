/*
 * Answers the form requests of pupil registration: looking up a teacher's classes, checking names
 * and phones, registering a pupil and joining a class. route() checks the signature, strips the
 * "v1/" prefix and passes the rest of the path to answer(), which returns JSON text, or an empty
 * string for a path it does not know. The reply then has its "web" and "api" values substituted
 * before it is sent. The demo data is read and not changed; new pupils go into the family object
 * set by setFamily(). A mutex guards the settings, the family pointer and the registration
 * counter.
 */
#include "tools/sandbox/RegistrationApiServer.h"

#include <httplib.h>

#include "tools/sandbox/ApiReplies.h"
#include "tools/sandbox/DemoData.h"
#include "tools/sandbox/DemoFamily.h"
#include "tools/sandbox/Json.h"
#include "tools/sandbox/RequestSignature.h"

namespace sandbox {

namespace {

using rapidjson::Document;
using rapidjson::Value;

using api::error;
using api::field;
using api::validMobile;

// A pupil's class members as the family lists them: the class's id, name and
// grade ("clazz_level" as text, as the demo children have it) and the
// teacher's school.
Value clazzFields(const Value& clazz, const Value& teacher, Document::AllocatorType& a) {
  // The strings are copied into `a`, so the result is valid as long as the document that owns that
  // allocator.
  Value out(rapidjson::kObjectType);
  out.AddMember("clazz_id", static_cast<int64_t>(json::integer(clazz, "clazz_id")), a);
  out.AddMember("clazz_name", Value(json::text(clazz, "clazz_name").c_str(), a), a);
  out.AddMember("clazz_level", Value(json::text(clazz, "clazz_level").c_str(), a), a);
  out.AddMember("school_name", Value(json::text(teacher, "school_name").c_str(), a), a);
  return out;
}

}  // namespace

RegistrationApiServer::RegistrationApiServer(std::shared_ptr<const DemoData> data,
                                             RegistrationApiOptions options)
    : SandboxServer("registration API"), data_(std::move(data)), options_(std::move(options)) {}

// Stopped here because the base destructor runs after the members that route() uses are already
// destroyed.
RegistrationApiServer::~RegistrationApiServer() { stop(); }

void RegistrationApiServer::setWebBase(const std::string& url) {
  std::lock_guard lock(mutex_);
  webBase_ = url;
}

// The pointer is borrowed: this class does not delete the family, so it must outlive the server or
// be replaced first. Without a family, registering still answers success but stores no pupil, and
// joining a class fails.
void RegistrationApiServer::setFamily(DemoFamily* family) {
  std::lock_guard lock(mutex_);
  family_ = family;
}

void RegistrationApiServer::setSecretKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  options_.secretKey = key;
}

void RegistrationApiServer::route(const RecordedRequest& rec, const httplib::Request&,
                                  httplib::Response& res) {
  const api::Fields fields = api::requestFields(rec);
  RegistrationApiOptions opts;
  std::string web;
  {
    // The settings are copied and the lock dropped at the end of this block. answer() locks the
    // same non-recursive mutex, so holding it across that call would deadlock.
    std::lock_guard lock(mutex_);
    opts = options_;
    web = webBase_;
  }
  if (opts.verifySignature &&
      (field(fields, "app_key") != opts.appKey ||
       !RequestSignature::verify(fields, opts.secretKey,
                                 {"sys", "uuid", "ver", "present_app_version"}))) {
    sendJson(res, kSignatureFailure);
    return;
  }
  // Relies on the recorded path starting with "/". For example "/v1/user/register.api" becomes
  // "v1/user/register.api" here and "user/register.api" for answer().
  std::string path = rec.path.substr(1);
  if (path.rfind("v1/", 0) != 0) {
    sendJson(res, api::kUnknownApi, 404);
    return;
  }
  const std::string body = answer(path.substr(3), fields);
  // Empty text is answer()'s sign for an unknown path, so a handled path must return some text
  // even when it fails.
  if (body.empty()) {
    sendJson(res, api::kUnknownApi, 404);
    return;
  }
  Document doc;
  if (json::parse(body, doc)) {
    json::substitute(doc, doc.GetAllocator(), {{"web", web}, {"api", baseUrl()}});
    sendJson(res, json::write(doc));
  } else {
    // A body that does not parse as JSON goes out as it is, without substitution.
    sendJson(res, body);
  }
}

std::string RegistrationApiServer::answer(const std::string& path,
                                          const std::multimap<std::string, std::string>& f) {
  const auto& reg = data_->registration();
  // Accepts a teacher id or a mobile number and returns the first teacher that matches either. The
  // pointer leads into the demo data, which data_ keeps alive; an empty id finds nobody.
  auto findTeacher = [&](const std::string& id) -> const Value* {
    if (!reg.HasMember("teachers") || !reg["teachers"].IsArray() || id.empty()) return nullptr;
    for (const auto& t : reg["teachers"].GetArray())
      if (json::text(t, "teacher_id") == id || json::text(t, "mobile") == id) return &t;
    return nullptr;
  };
  // Takes a null teacher, so the result of findTeacher() can be passed in unchecked. Ids are
  // compared as text.
  auto findClazz = [&](const Value* teacher, const std::string& clazzId) -> const Value* {
    if (!teacher || !teacher->HasMember("clazz_list")) return nullptr;
    for (const auto& c : (*teacher)["clazz_list"].GetArray())
      if (json::text(c, "clazz_id") == clazzId) return &c;
    return nullptr;
  };

  // The class `clazzId` of whichever teacher has it, and that teacher.
  auto findClazzAnywhere = [&](const std::string& clazzId, const Value** teacher) -> const Value* {
    // An empty id is turned away here because findClazz() itself does not check for one.
    if (clazzId.empty() || !reg.HasMember("teachers") || !reg["teachers"].IsArray()) return nullptr;
    for (const auto& t : reg["teachers"].GetArray())
      if (const Value* c = findClazz(&t, clazzId)) {
        *teacher = &t;
        return c;
      }
    return nullptr;
  };

  if (path == "user/imgdomain/get.vpage") {
    return R"({"result":"success","img_domain":")" + json::escape(json::text(reg, "img_domain")) +
           "\"}";
  }
  if (path == "student/clazz/checkclazzinfo.vpage") {
    const Value* t = findTeacher(field(f, "id"));
    if (!t) return error("没有找到该老师，请核对后重新输入");
    Document doc(rapidjson::kObjectType);
    auto& a = doc.GetAllocator();
    doc.AddMember("result", "success", a);
    // Members the demo teacher lacks are left out of the reply instead of being sent as null.
    // Names and values are copied into the reply's own allocator.
    for (const char* k : {"teacher_id", "teacher_name", "school_name", "subject"})
      if (t->HasMember(k)) doc.AddMember(Value(k, a), Value((*t)[k], a), a);
    Value list(rapidjson::kArrayType);
    for (const auto& c : (*t)["clazz_list"].GetArray()) {
      Value entry(rapidjson::kObjectType);
      for (const char* k : {"clazz_id", "clazz_name", "clazz_status", "ktwelve"})
        if (c.HasMember(k)) entry.AddMember(Value(k, a), Value(c[k], a), a);
      list.PushBack(entry, a);
    }
    doc.AddMember("clazz_list", list, a);
    return json::write(doc);
  }
  if (path == "student/clazz/checkduplicatename.vpage") {
    const Value* c = findClazz(findTeacher(field(f, "teacher_id")), field(f, "clazz_id"));
    if (!c) return error("班级不存在");
    const std::string name = field(f, "real_name");
    if (c->HasMember("pupils"))
      for (const auto& p : (*c)["pupils"].GetArray())
        if (json::text(p, "real_name") == name) {
          // Both values are written without quotes, so their text in the demo data has to be valid
          // JSON by itself, such as true or a number. The first pupil with the name decides the
          // answer.
          return R"({"result":"success","duplicate_realname":true,"has_login":)" +
                 json::text(p, "has_login") + R"(,"user_id":)" + json::text(p, "user_id") + "}";
        }
    return R"({"result":"success","duplicate_realname":false,"has_login":false})";
  }
  if (path == "student/mobilebindingcheck.vpage") {
    const std::string phone = field(f, "user_code");
    if (!validMobile(phone)) return error(api::kPhoneInvalid);
    if (reg.HasMember("bound_phones") && reg["bound_phones"].HasMember(phone.c_str())) {
      Document doc(rapidjson::kObjectType);
      // A deep copy, so that adding "result" below changes the reply and not the shared demo data.
      doc.CopyFrom(reg["bound_phones"][phone.c_str()], doc.GetAllocator());
      doc.AddMember("result", "success", doc.GetAllocator());
      return json::write(doc);
    }
    return R"({"result":"success","student_mobile_binded":false,"parent_mobile_binded":false,"users":[]})";
  }
  if (path == "user/register/verifycode/get.api") {
    if (!validMobile(field(f, "user_code"))) return error(api::kPhoneInvalid);
    // No code is made or stored here; registration compares with the fixed demo code.
    return R"({"result":"success","message":"验证码已发送"})";
  }
  if (path == "user/register.api") {
    const std::string phone = field(f, "user_code");
    if (!validMobile(phone)) return error(api::kPhoneInvalid);
    if (field(f, "verify_code") != AppApiServer::kDemoCode) return error(api::kCodeInvalid);
    if (field(f, "real_name").empty()) return error("请输入学生姓名");
    int n;
    DemoFamily* family;
    {
      // The lock covers both the choice of number and the check against the family, so two
      // registrations at once cannot get the same id. With 31001 and 31002 already in the family,
      // a fresh counter passes 1 and 2 and stops at 3, giving 31003.
      std::lock_guard lock(mutex_);
      family = family_;
      // A pupil an earlier run registered (and the family kept) keeps its id.
      do
        n = ++registered_;
      while (family && family->isPupil(31000 + n));
    }
    const std::string userId = std::to_string(31000 + n);
    if (family) {
      // The new pupil, in the class it asked to join when there is one.
      Document pupil(rapidjson::kObjectType);
      auto& a = pupil.GetAllocator();
      pupil.AddMember("student_id", static_cast<int64_t>(31000 + n), a);
      pupil.AddMember("real_name", Value(field(f, "real_name").c_str(), a), a);
      pupil.AddMember("call_name", "", a);
      pupil.AddMember("img_url", "", a);
      pupil.AddMember("user_mobile", Value(phone.c_str(), a), a);
      pupil.AddMember("integral", 0, a);
      // The app names the class alone ("clazz_id", no teacher): a class that
      // takes pupils is the pupil's from now on.
      const Value* teacher = nullptr;
      // A class that is unknown or has a status other than 1 does not fail the registration: the
      // pupil is added without class members.
      if (const Value* c = findClazzAnywhere(field(f, "clazz_id"), &teacher);
          c && json::integer(*c, "clazz_status") == 1) {
        const Value clazz = clazzFields(*c, *teacher, a);
        for (const auto& m : clazz.GetObject())
          pupil.AddMember(Value(m.name, a), Value(m.value, a), a);
      }
      // Called after mutex_ is released; it guards the pointer to the family, not the family's
      // contents.
      family->addPupil(pupil, field(f, "passwd"));
    }
    return R"({"result":"success","user_id":)" + userId + R"(,"session_key":")" +
           AppApiServer::sessionKeyFor(phone) + "\"}";
  }
  if (path == "student/clazz/joinsystemclazz.vpage") {
    const Value* teacher = findTeacher(field(f, "teacher_id"));
    const Value* c = findClazz(teacher, field(f, "clazz_id"));
    if (!c) return error("班级不存在");
    if (json::integer(*c, "clazz_status") != 1) return error("该班级暂不能加入");
    // The pupil is the one the session's phone registered last.
    DemoFamily* family;
    {
      std::lock_guard lock(mutex_);
      family = family_;
    }
    const std::string key = field(f, "session_key");
    // The phone is cut back out of the session key: 11 characters after the first 3. The size test
    // asks for at least 15 characters, so something must follow the phone. The next statement
    // rebuilds the whole key from that phone and compares, so a key that merely has digits in the
    // right place is refused.
    const std::string phone = key.size() > 14 ? key.substr(3, 11) : std::string();
    const long long sid = family && validMobile(phone) && key == AppApiServer::sessionKeyFor(phone)
                              ? family->registeredByMobile(phone)
                              : 0;
    if (sid == 0) return error("学生账号不存在");
    const long long clazzId = json::integer(*c, "clazz_id");
    // A pupil already in the class is not placed again and still gets success, so repeating the
    // request is harmless. A pupil in another class goes through placeInClazz().
    if (family->clazzId(sid) != clazzId) {
      Document clazz;
      clazz.CopyFrom(clazzFields(*c, *teacher, clazz.GetAllocator()), clazz.GetAllocator());
      family->placeInClazz(sid, clazz);
    }
    // Success only for a pupil who is in the class now.
    if (family->clazzId(sid) != clazzId) return error("加入班级失败");
    return R"({"result":"success"})";
  }
  // No branch matched: route() turns this into the 404 reply.
  return {};
}

}  // namespace sandbox
