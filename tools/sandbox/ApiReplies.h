#pragma once
// Request fields and reply texts shared by the app and registration APIs.

#include <map>
#include <string>

#include "tools/sandbox/RequestLog.h"

namespace sandbox::api {

using Fields = std::multimap<std::string, std::string>;

inline constexpr const char* kPhoneInvalid = "请输入正确的手机号";
inline constexpr const char* kCodeInvalid = "验证码错误，请重新输入";
inline constexpr const char* kUnknownApi = R"({"result":"404","message":"接口不存在"})";

// The query parameters followed by the form fields of a request.
Fields requestFields(const RecordedRequest& rec);
// The first value of a field; empty when absent.
std::string field(const Fields& fields, const std::string& name);
// Eleven digits, the first one 1 to 9.
bool validMobile(const std::string& s);
// {"result":"error","message":<message>}
std::string error(const std::string& message);

}  // namespace sandbox::api
