#pragma once
// The class teacher "ovt60001" of the demo class group "1200040301", played
// by the sandbox so that a parent in the app meets a second person: every
// text another member writes into the group is answered with kReply one
// second later on the clock (dispatch::Clock, so a virtual clock moves it),
// and say() makes the teacher send a text into the group at once. A text
// that carries a card kind in its extension (the praise line the app sends
// after a vote) is the app's, not the parent's: it is not answered.
//
// The IM sync server tells it of each chat message it routes (heard());
// what the teacher sends goes out through `deliver`, which takes messages in
// the form of "messages" of data/im.json. Thread-safe: after stop() returns
// nothing more is delivered.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quillon::pb {
class Meta;
}

namespace sandbox {

class SimulatedTeacher {
 public:
  static constexpr const char* kUser = "ovt60001";
  static constexpr const char* kGroup = "1200040301";
  static constexpr const char* kReply = "收到，谢谢家长的留言！";
  static constexpr std::chrono::seconds kReplyDelay{1};

  // Answers how many messages were delivered.
  using Deliver = std::function<int(const std::string& messagesJson)>;

  explicit SimulatedTeacher(Deliver deliver);
  ~SimulatedTeacher();
  SimulatedTeacher(const SimulatedTeacher&) = delete;
  SimulatedTeacher& operator=(const SimulatedTeacher&) = delete;

  // A chat message `from` sent, as routed: a text into the class group from
  // anyone else, with no card kind in its extension, schedules the reply.
  void heard(const std::string& from, const quillon::pb::Meta& meta);
  // The teacher sends `text` into the class group now; false when it could
  // not be delivered (or the teacher is stopped).
  bool say(const std::string& text);
  // Whether parents' texts are answered (default true; kept by reset()).
  // say() speaks either way.
  void setAnswering(bool on);
  // Replies scheduled and not yet sent are dropped; the count starts again.
  void reset();
  // Nothing is delivered any more once this returns.
  void stop();
  // Texts the teacher has sent since the last reset, replies and say() alike.
  uint64_t sentCount() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace sandbox
