#pragma once

#include <string>

#include <rapidjson/document.h>

namespace sandbox {

// A JSON object in which a sandbox service keeps what outlives a restart, as
// a server keeps it on its disk. Every error names the file ("the IM state
// file PATH cannot be read: ..."). Without a path it keeps nothing.
class KeptStateFile {
 public:
  // `what` names the file in errors ("the IM state file").
  KeptStateFile(std::string what, std::string path);

  bool keeps() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

  // Checks that the file can take what the run keeps (a run that could not
  // keep it would end as if it had, and the next one start over), then reads
  // it into `doc`, an object; null when there is no file (or no path).
  // False with a reason when it cannot be written or read, or holds no
  // object; the file is then left as it is.
  bool load(rapidjson::Document& doc, std::string* error) const;
  // Writes `doc` whole: beside, on the disk, then renamed over, and the
  // rename itself made to last, so that a run that ends half-way (or the
  // power going) leaves the old file or the new one, never a part. True
  // without a path.
  bool save(const rapidjson::Value& doc, std::string* error) const;
  // "<what> <path> <why>": the error of a file whose content is not as kept.
  std::string failure(const std::string& why) const;

 private:
  std::string what_;
  std::string path_;
};

}  // namespace sandbox
