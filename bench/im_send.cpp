// bench-links: qx_session
// Building and serialising the uploads of 10,000 messages of mixed body
// kinds (text, image, video, location, voice, file, command) with five
// extension values each, through the chat manager's fillMessageBody and the
// wire nodes, beside the floor: a hand-written fill of the generated
// protobuf messages with the same fields and their serialisation.
// Prints the ours/floor ratio (target: at most 1.5).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "im/protocol/JID.h"
#include "im/protocol/Message.h"
#include "im/protocol/generated/messagebody.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "im/runtime/QXPathUtil.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXChatManager.h"
#include "im/session/QXConfigManager.h"
#include "im/session/QXSessionManager.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"

namespace {

using namespace quillon;
namespace pb = quillon::pb;

// Size of one benchmark pass and also the multiplier for the item count, so changing it scales
// both benchmarks alike. Since 10000 = 7 * 1428 + 4, remainders 0 to 3 in bodyFor occur 1429 times
// and remainders 4 to 6 occur 1428 times.
constexpr int kMessages = 10000;
// Both benchmarks put this domain in the recipient, so they have the same string to encode.
constexpr const char* kDomain = "conference.quillon.im";

// Chooses the kind from i % 7 and works the index into most kinds, so the strings vary but every
// run gets the same data. For example, i = 9 leaves 2 and gives a video whose remote path ends in
// "v9" and thumbnail path in "t9".
std::shared_ptr<QXMessageBody> bodyFor(int i) {
  switch (i % 7) {
    case 0:
      return std::make_shared<QXTextMessageBody>("Homework for today: unit " + std::to_string(i));
    case 1: {
      auto b = std::make_shared<QXImageMessageBody>();
      b->setDisplayName("photo.jpg");
      b->setRemotePath("https://rest.quillon.im/org/app/chatfiles/" + std::to_string(i));
      b->setSecretKey("secret-" + std::to_string(i));
      b->setFileLength(123456);
      b->setThumbnailDisplayName("thumb.jpg");
      b->setThumbnailSize({120, 90});
      b->setSize({1200, 900});
      return b;
    }
    case 2: {
      auto b = std::make_shared<QXVideoMessageBody>();
      b->setDisplayName("clip.mp4");
      b->setRemotePath("https://rest.quillon.im/org/app/chatfiles/v" + std::to_string(i));
      b->setSecretKey("secret-v");
      b->setFileLength(2345678);
      b->setThumbnailRemotePath("https://rest.quillon.im/org/app/chatfiles/t" + std::to_string(i));
      b->setThumbnailSecretKey("secret-t");
      b->setDuration(12);
      b->setThumbnailSize({160, 90});
      return b;
    }
    case 3:
      return std::make_shared<QXLocationMessageBody>(39.9, 116.4, "No. 1 School Road");
    case 4: {
      auto b = std::make_shared<QXVoiceMessageBody>();
      b->setDisplayName("voice.amr");
      b->setRemotePath("https://rest.quillon.im/org/app/chatfiles/a" + std::to_string(i));
      b->setSecretKey("secret-a");
      b->setFileLength(4567);
      b->setDuration(7);
      return b;
    }
    case 5: {
      auto b = std::make_shared<QXFileMessageBody>();
      b->setDisplayName("worksheet.pdf");
      b->setRemotePath("https://rest.quillon.im/org/app/chatfiles/f" + std::to_string(i));
      b->setSecretKey("secret-f");
      b->setFileLength(98765);
      return b;
    }
    // Reached only with remainder 6, since i is never negative; being the default, it also gives
    // every path a return. i = 13 gives the params scope=homework and day=13.
    default: {
      auto b = std::make_shared<QXCmdMessageBody>("refresh");
      b->setParams({{"scope", "homework"}, {"day", std::to_string(i % 30)}});
      return b;
    }
  }
}

// The list is built on the first call and then shared, so both benchmarks read the very same
// objects. Each calls this before its timing loop, which keeps construction out of the
// measurement.
const std::vector<std::shared_ptr<QXMessage>>& messages() {
  static const auto list = [] {
    std::vector<std::shared_ptr<QXMessage>> out;
    for (int i = 0; i < kMessages; ++i) {
      auto m = QXMessage::createSendMessage("alice", "class-group-1024", bodyFor(i),
                                            QXMessage::GROUPCHAT);
      // The id has to be a plain decimal number, because BM_Floor parses it with std::stoull. The
      // last message gets 17000000000009999, well within 64 bits.
      m->setMsgId(std::to_string(17000000000000000LL + i));
      m->setAttribute("urgent", i % 2 == 0);
      m->setAttribute("lesson", static_cast<int32_t>(i % 40));
      // The sum is a long long, which is a different type from int64_t where that is a long; the
      // cast names the wanted width exactly.
      m->setAttribute("sentAt", static_cast<int64_t>(1700000000000LL + i));
      m->setAttribute("score", 97.5);
      // Wrapped in std::string because C++ prefers converting a bare literal's pointer to bool
      // over building a string when both are on offer.
      m->setAttribute("teacher", std::string("Ms. Lin"));
      out.push_back(m);
    }
    return out;
  }();
  return list;
}

// A chat manager over a scratch folder; nothing connects.
struct Core {
  // Each object takes the ones made before it, so the order matters: the folder exists before
  // anything is given its path, and the config manager has its configs and user before the session
  // and chat managers receive it.
  Core() {
    // The process id keeps two runs at the same time from sharing, and deleting, one folder.
    folder = std::filesystem::temp_directory_path() / ("im_send_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    paths = std::make_shared<QXPathUtil>(folder.string());
    database = std::make_shared<QXDatabase>(paths);
    configs = std::make_shared<QXChatConfigs>(folder.string(), folder.string(), "org#app", 0);
    config = std::make_shared<QXConfigManager>(database, paths);
    config->init(configs);
    // The same user that messages() names as the sender.
    config->setLoginUser("alice", "unused");
    session = std::make_shared<QXSessionManager>(config);
    chat = std::make_unique<QXChatManager>(config, session, database);
  }
  // The chat manager goes before the session manager it was built with. Passing ec makes
  // remove_all report a failure there instead of throwing, since an exception leaving a destructor
  // would end the program.
  ~Core() {
    chat.reset();
    session.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
  std::shared_ptr<QXPathUtil> paths;
  std::shared_ptr<QXDatabase> database;
  std::shared_ptr<QXChatConfigs> configs;
  std::shared_ptr<QXConfigManager> config;
  std::shared_ptr<QXSessionManager> session;
  std::unique_ptr<QXChatManager> chat;
};

void BM_FillMessageBody(benchmark::State& state) {
  // Set up ahead of the loop, so creating the folder and managers is not timed.
  Core core;
  const auto& list = messages();
  for (auto _ : state) {
    size_t bytes = 0;
    for (const auto& m : list) {
      uint64_t id = 0;
      QXChatManager::metaIdOf(m->msgId(), id);
      // A new wire message for each upload, so nothing filled in for one message carries over to
      // the next.
      protocol::Message wire(protocol::JID(m->to(), std::string(), kDomain, std::string()),
                             nullptr, id);
      core.chat->fillMessageBody(m, wire);
      bytes += wire.pbMessage().SerializeAsString().size();
    }
    // Uses the byte total, so the compiler cannot discard the serialisation as dead work.
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

// Shared by the image, video, voice and file cases, whose bodies all convert to QXFileMessageBody.
// The length is narrowed to 32 bits; the largest one in this data is 2345678.
void fillFile(pb::MessageBody_Content& c, const QXFileMessageBody& f) {
  c.set_displayname(f.displayName());
  c.set_remotepath(f.remotePath());
  c.set_secretkey(f.secretKey());
  c.set_filelength(static_cast<int32_t>(f.fileLength()));
}

// The static_casts are unchecked, so type() must agree with the body's real class. Expects a
// freshly added content, as fields of other kinds are not cleared.
void fillContent(pb::MessageBody_Content& c, const QXMessageBody& body) {
  switch (body.type()) {
    case QXMessageBody::TEXT:
      c.set_type(pb::MessageBody_Content_Type_TEXT);
      c.set_text(static_cast<const QXTextMessageBody&>(body).text());
      break;
    case QXMessageBody::IMAGE: {
      const auto& b = static_cast<const QXImageMessageBody&>(body);
      c.set_type(pb::MessageBody_Content_Type_IMAGE);
      fillFile(c, b);
      c.set_thumbnaildisplayname(b.thumbnailDisplayName());
      c.mutable_thumbnailsize()->set_width(b.thumbnailSize().width);
      c.mutable_thumbnailsize()->set_height(b.thumbnailSize().height);
      c.mutable_size()->set_width(b.size().width);
      c.mutable_size()->set_height(b.size().height);
      break;
    }
    case QXMessageBody::VIDEO: {
      const auto& b = static_cast<const QXVideoMessageBody&>(body);
      c.set_type(pb::MessageBody_Content_Type_VIDEO);
      fillFile(c, b);
      c.set_thumbnailremotepath(b.thumbnailRemotePath());
      c.set_thumbnailsecretkey(b.thumbnailSecretKey());
      c.set_duration(b.duration());
      // A video's thumbnail size, 160 by 90 here, goes into the content's size field, whereas an
      // image fills thumbnailsize and size separately.
      c.mutable_size()->set_width(b.thumbnailSize().width);
      c.mutable_size()->set_height(b.thumbnailSize().height);
      break;
    }
    case QXMessageBody::LOCATION: {
      const auto& b = static_cast<const QXLocationMessageBody&>(body);
      c.set_type(pb::MessageBody_Content_Type_LOCATION);
      c.set_latitude(b.latitude());
      c.set_longitude(b.longitude());
      c.set_address(b.address());
      break;
    }
    case QXMessageBody::VOICE: {
      const auto& b = static_cast<const QXVoiceMessageBody&>(body);
      c.set_type(pb::MessageBody_Content_Type_VOICE);
      fillFile(c, b);
      c.set_duration(b.duration());
      break;
    }
    case QXMessageBody::FILE:
      c.set_type(pb::MessageBody_Content_Type_FILE);
      fillFile(c, static_cast<const QXFileMessageBody&>(body));
      break;
    case QXMessageBody::COMMAND: {
      const auto& b = static_cast<const QXCmdMessageBody&>(body);
      c.set_type(pb::MessageBody_Content_Type_COMMAND);
      c.set_action(b.action());
      for (const auto& [k, v] : b.params()) {
        auto* p = c.add_params();
        p->set_key(k);
        p->set_type(pb::KeyValue_ValueType_STRING);
        p->set_string_value(v);
      }
      break;
    }
  }
}

// The floor: the same fields read from the same messages into the
// generated messages by hand, then serialised.
void BM_Floor(benchmark::State& state) {
  const auto& list = messages();
  for (auto _ : state) {
    size_t bytes = 0;
    for (const auto& m : list) {
      pb::MessageBody body;
      body.set_type(pb::MessageBody_Type_GROUPCHAT);
      body.mutable_from()->set_name(m->from());
      body.mutable_to()->set_name(m->to());
      for (const auto& b : m->bodies()) fillContent(*body.add_contents(), *b);
      // The lambda holds body by reference and appends one ext per attribute, so it has to finish
      // before body is serialised below.
      m->forEachAttribute([&body](const std::string& key, const QXAttributeValue& value) {
        auto* kv = body.add_exts();
        kv->set_key(key);
        switch (value.type()) {
          case QXAttributeValue::BOOL:
            kv->set_type(pb::KeyValue_ValueType_BOOL);
            // Bool, int32 and int64 values share the varint field; only the type set beside it
            // tells them apart. Message 41 stores urgent as 0 and lesson as 1.
            kv->set_varint_value(value.boolValue());
            break;
          case QXAttributeValue::INT32:
            kv->set_type(pb::KeyValue_ValueType_INT);
            kv->set_varint_value(value.int32Value());
            break;
          case QXAttributeValue::INT64:
            kv->set_type(pb::KeyValue_ValueType_INT64);
            kv->set_varint_value(value.int64Value());
            break;
          case QXAttributeValue::DOUBLE:
            kv->set_type(pb::KeyValue_ValueType_DOUBLE);
            kv->set_double_value(value.doubleValue());
            break;
          // Of the five attributes set in messages(), only "teacher" ends up here.
          default:
            kv->set_type(pb::KeyValue_ValueType_STRING);
            kv->set_string_value(value.stringValue());
            break;
        }
      });
      pb::Meta meta;
      meta.set_id(std::stoull(m->msgId()));
      meta.set_ns(pb::Meta_NameSpace_CHAT);
      meta.mutable_to()->set_name(m->to());
      meta.mutable_to()->set_domain(kDomain);
      // The payload is a snapshot of the encoded body, so body must be complete by now. Each
      // message is thus serialised twice, first the body and then the meta around it.
      meta.set_payload(body.SerializeAsString());
      bytes += meta.SerializeAsString().size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

// Registration uses the function names, and main looks the results up by those same strings, so a
// rename has to be made in both places.
BENCHMARK(BM_FillMessageBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Compares wall-clock time rather than CPU time.
  RatioReporter reporter(RatioReporter::Time::kReal);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const char* what = "message uploads built and serialised, floor hand-filled protobuf";
  // The comparison is dereferenced only if there is one; otherwise a no-result line is printed.
  // With 15 ms against a floor of 10 ms the ratio would be exactly the 1.5 limit.
  if (const auto c = reporter.compare("BM_FillMessageBody", "BM_Floor"))
    printResult(what, *c, 1.5);
  else
    printNoResult(what);
  // The exit status does not depend on the ratio; a caller has to read the printed result.
  return 0;
}
