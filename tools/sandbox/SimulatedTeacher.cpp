#include "tools/sandbox/SimulatedTeacher.h"

#include <atomic>
#include <mutex>

#include <rapidjson/document.h>

#include "im/protocol/generated/messagebody.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "platform/dispatch/Queue.h"
#include "tools/sandbox/Json.h"

namespace sandbox {

namespace pb = quillon::pb;

namespace {

// The extension keys of the class-group cards. The app writes them on the
// texts it sends on its own (the praise line after a vote or a page's praise
// hint, "为这份作业点了赞"); a text the parent writes carries neither.
constexpr const char* kCardKindKeys[] = {"ov_message_ui_type", "ov_message_type"};

bool isCard(const pb::MessageBody& body) {
  for (const auto& ext : body.exts())
    for (const char* key : kCardKindKeys)
      if (ext.key() == key)
        return true;
  return false;
}

}  // namespace

struct SimulatedTeacher::State {
  // Held while delivering. heard() runs under the sync server's lock, which
  // a delivery takes too, so it reads only the atomics below.
  std::mutex mu;
  Deliver deliver;
  std::atomic<bool> stopped{false};
  std::atomic<bool> answering{true};
  // Bumped by reset(): a scheduled reply of an older generation is dropped.
  std::atomic<uint64_t> generation{0};
  uint64_t sent = 0;

  // Under `mu`.
  bool sendLocked(const std::string& text) {
    if (stopped || !deliver)
      return false;
    rapidjson::Document list(rapidjson::kArrayType);
    auto& a = list.GetAllocator();
    rapidjson::Value m(rapidjson::kObjectType);
    m.AddMember("group", rapidjson::Value(kGroup, a), a);
    m.AddMember("from", rapidjson::Value(kUser, a), a);
    m.AddMember("type", "text", a);
    m.AddMember("text", rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), a), a);
    list.PushBack(m, a);
    if (deliver(json::write(list)) != 1)
      return false;
    ++sent;
    return true;
  }
};

SimulatedTeacher::SimulatedTeacher(Deliver deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

SimulatedTeacher::~SimulatedTeacher() { stop(); }

void SimulatedTeacher::heard(const std::string& from, const pb::Meta& meta) {
  if (from == kUser || meta.ns() != pb::Meta_NameSpace_CHAT || meta.to().name() != kGroup)
    return;
  pb::MessageBody body;
  if (!body.ParseFromString(meta.payload()) || body.contents_size() == 0 ||
      body.contents(0).type() != pb::MessageBody::Content::TEXT || isCard(body))
    return;
  if (state_->stopped || !state_->answering)
    return;
  const uint64_t generation = state_->generation;
  std::weak_ptr<State> weak = state_;
  dispatch::Queue::global().after(kReplyDelay, [weak, generation] {
    auto state = weak.lock();
    if (!state)
      return;
    std::lock_guard lock(state->mu);
    if (state->generation == generation)
      state->sendLocked(kReply);
  });
}

bool SimulatedTeacher::say(const std::string& text) {
  std::lock_guard lock(state_->mu);
  return state_->sendLocked(text);
}

void SimulatedTeacher::setAnswering(bool on) { state_->answering = on; }

void SimulatedTeacher::reset() {
  std::lock_guard lock(state_->mu);
  ++state_->generation;
  state_->sent = 0;
}

void SimulatedTeacher::stop() {
  std::lock_guard lock(state_->mu);
  state_->stopped = true;
  state_->deliver = nullptr;
}

uint64_t SimulatedTeacher::sentCount() const {
  std::lock_guard lock(state_->mu);
  return state_->sent;
}

}  // namespace sandbox
