#pragma once

#include <optional>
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
  // keep it would end as if it had, and the next one start over): that its
  // folder takes a new file and a rename and that the file itself, when
  // there is one, can be written (an immutable one cannot). Then reads
  // it into `doc`, an object; null when there is no file (or no path).
  // False with a reason when it cannot be written or read, or holds no
  // object; the file is then left as it is.
  bool load(rapidjson::Document& doc, std::string* error);
  // Writes `doc` whole: beside, on the disk, then renamed over, and the
  // rename itself made to last, so that a run that ends half-way (or the
  // power going) leaves the old file or the new one, never a part. A file
  // that already holds what `doc` writes (as the last load() read it or the
  // last save() wrote it, and untouched since) is left as it is. True
  // without a path.
  bool save(const rapidjson::Value& doc, std::string* error);
  // "<what> <path> <why>": the error of a file whose content is not as kept.
  std::string failure(const std::string& why) const;

 private:
  // Why save() could not replace the file ("Operation not permitted"), or
  // empty when it could.
  std::string replaceable() const;

  // The file as load() read it or save() wrote it last, and the file's
  // identity then (inode, size, change time), so that save() knows it still
  // holds that text without reading it.
  struct Seen {
    std::string text;
    unsigned long long inode = 0, size = 0;
    long long changedSec = 0, changedNsec = 0;
    bool operator==(const Seen&) const = default;
  };
  // The file's identity now, with `text`; nullopt when it cannot be read.
  std::optional<Seen> seen(std::string text) const;

  std::string what_;
  std::string path_;
  std::optional<Seen> last_;
};

// Reads the members of what a service kept; a member that is missing or not
// as kept says why in `why` (for KeptStateFile::failure), and the reader
// answers false or null.
class KeptReader {
 public:
  KeptReader(const rapidjson::Value& kept, std::string* why) : kept_(kept), why_(why) {}
  // False, saying so, when what was kept is no object.
  bool isObject() const;
  // The member `key`, or null, saying it is missing.
  const rapidjson::Value* member(const char* key) const;
  // False, saying that the member `key` is no `shape`.
  bool fail(const char* key, const std::string& shape) const;

 private:
  const rapidjson::Value& kept_;
  std::string* why_;
};

}  // namespace sandbox
