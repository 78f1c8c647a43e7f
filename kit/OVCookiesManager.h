#pragma once
// Keeps the shared cookie store across launches: archives every cookie into
// user defaults "sessionCookies" and puts them back.
//
// Archive form: the keyed archive (root key) of an array holding one
// dictionary per cookie, its property dictionary (ns::HTTPCookie::properties).

#include <optional>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/HTTPCookie.h"

namespace ov {
inline constexpr const char* kSessionCookiesKey = "sessionCookies";
}

class OVCookiesManager {
 public:
  // Archives the shared store's cookies into "sessionCookies" and synchronises.
  static void saveHttpCookies();
  // The stored cookies; nullopt when nothing (or nothing readable) is stored.
  static std::optional<std::vector<ns::HTTPCookie>> httpCookies();
  // Sets every stored cookie into the shared store (same name, domain and
  // path replaced; other cookies stay). Nothing stored: nothing changes.
  static void setHttpCookies();

  // The archive form above, shared with whoever keeps cookies the same way.
  static ns::Data archivedCookies(const std::vector<ns::HTTPCookie>& cookies);
  // Cookies that cannot be rebuilt from their properties are skipped;
  // unreadable bytes give nullopt.
  static std::optional<std::vector<ns::HTTPCookie>> unarchiveCookies(const ns::Data& data);
};
