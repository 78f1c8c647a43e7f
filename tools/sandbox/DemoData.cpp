/*
 * Loads eight JSON files into one document each and keeps the set all-or-nothing. The constructor
 * and every failed load() go through clear(), so the accessors hand out objects whether or not
 * loading worked.
 */
#include "tools/sandbox/DemoData.h"

#include <cstdlib>

#include "tools/sandbox/Json.h"

#ifndef OV_SANDBOX_DATA_DIR
#define OV_SANDBOX_DATA_DIR "tools/sandbox/data"
#endif

namespace sandbox {

std::string DemoData::defaultDir() {
  // A variable that is set but empty counts as unset, so the compiled-in folder is used.
  if (const char* env = std::getenv("ORVANTA_SANDBOX_DATA"); env && *env) return env;
  return OV_SANDBOX_DATA_DIR;
}

DemoData::DemoData() { clear(); }

// Readers look members up without checking the document's type.
void DemoData::clear() {
  for (rapidjson::Document* doc :
       {&family_, &appApi_, &feed_, &notices_, &textbooks_, &registration_, &webRoutes_, &im_})
    doc->SetObject();
}

bool DemoData::load(const std::string& dir, std::string* error) {
  const std::pair<const char*, rapidjson::Document*> files[] = {
      {"family.json", &family_},   {"app_api.json", &appApi_},
      {"feed.json", &feed_},       {"notices.json", &notices_},
      {"textbooks.json", &textbooks_}, {"registration.json", &registration_},
      {"web_routes.json", &webRoutes_}, {"im.json", &im_}};
  for (const auto& [name, doc] : files) {
    // The first bad file ends the load, and clear() also drops the files already parsed before it.
    if (!json::parseFile(dir + "/" + name, *doc, error)) {
      clear();
      return false;
    }
    if (!doc->IsObject()) {
      if (error) *error = std::string(name) + ": top level is not an object";
      clear();
      return false;
    }
  }
  return true;
}

}  // namespace sandbox
