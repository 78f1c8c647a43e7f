#pragma once
// The groups or chatrooms with a record operation (join, leave, ...) waiting
// for its answer, so that a lost connection can end those waits. Counted:
// two operations on one record at once (the user's leave and the automatic
// leave a restored connection starts) keep it listed until both have ended;
// the second one's quick refusal must not hide the first from the
// disconnect. Thread-safe.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quillon {

template <class Record>
class QXOperatingRecords {
 public:
  // Lists `record` under `id` while alive.
  class Scope {
   public:
    Scope(QXOperatingRecords& owner, const std::string& id, std::shared_ptr<Record> record)
        : owner_(owner), id_(id), clears_(owner_.begin(id_, std::move(record))) {}
    ~Scope() { owner_.end(id_, clears_); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    QXOperatingRecords& owner_;
    std::string id_;
    uint64_t clears_;
  };

  bool contains(const std::string& id) const {
    std::lock_guard<std::mutex> lk(mu_);
    return records_.count(id) != 0;
  }
  std::vector<std::shared_ptr<Record>> snapshot() const {
    std::lock_guard<std::mutex> lk(mu_);
    std::vector<std::shared_ptr<Record>> out;
    out.reserve(records_.size());
    for (const auto& entry : records_)
      out.push_back(entry.second.record);
    return out;
  }
  // Forgets every record (a logout); operations still running end unlisted,
  // and their ends leave the operations begun after the clear listed.
  void clear() {
    std::lock_guard<std::mutex> lk(mu_);
    records_.clear();
    ++clears_;
  }

 private:
  struct Entry {
    std::shared_ptr<Record> record;
    int operations = 0;
  };

  uint64_t begin(const std::string& id, std::shared_ptr<Record> record) {
    std::lock_guard<std::mutex> lk(mu_);
    Entry& entry = records_[id];
    entry.record = std::move(record);
    ++entry.operations;
    return clears_;
  }
  void end(const std::string& id, uint64_t clears) {
    std::lock_guard<std::mutex> lk(mu_);
    if (clears != clears_)
      return;
    auto it = records_.find(id);
    if (it != records_.end() && --it->second.operations <= 0)
      records_.erase(it);
  }

  mutable std::mutex mu_;
  std::map<std::string, Entry> records_;
  uint64_t clears_ = 0;
};

}  // namespace quillon
