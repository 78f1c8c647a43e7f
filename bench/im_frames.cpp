// bench-links: qx_protocol
// Decoding a received stream of 10,000 SYNC frames, each one page with a
// 200-byte chat meta, through the frame parser, beside the floor: bare
// protobuf-lite parsing of the same envelope and page plus zlib inflate.
// Each is timed in short runs interleaved at random with the others and the
// fastest run of each compared, in processor time of the calling thread
// (all the work runs on it): single runs of the plain stream swung 1.1-2.2x
// on a quiet machine, the floor alone by 40% from one process to the next,
// with no page faults or heap growth inside the measured loops.
// Prints the parser/floor ratio (target: at most 1.5).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "bench/RepeatedRuns.h"
#include "im/protocol/CommandHandler.h"
#include "im/protocol/CompressionZlib.h"
#include "im/protocol/Parser.h"
#include "im/protocol/SyncDL.h"
#include "im/protocol/generated/messagebody.pb.h"
#include "im/protocol/generated/msync.pb.h"

namespace {

namespace pb = quillon::pb;
using namespace quillon::protocol;

constexpr int kFrames = 10000;
constexpr size_t kChunk = 8192;  // one socket read

std::string metaPayload(int i) {
  pb::MessageBody body;
  body.set_type(pb::MessageBody_Type_GROUPCHAT);
  body.mutable_from()->set_app_key("org#app");
  body.mutable_from()->set_name("teacher" + std::to_string(i % 7));
  body.mutable_from()->set_domain("quillon.im");
  body.mutable_to()->set_app_key("org#app");
  body.mutable_to()->set_name("class-group-1024");
  body.mutable_to()->set_domain("conference.quillon.im");
  auto* content = body.add_contents();
  content->set_type(pb::MessageBody_Content_Type_TEXT);
  std::string text = "Homework for today: read unit " + std::to_string(i % 12) +
                     " aloud twice and finish the exercises on page ";
  while (text.size() < 200 - 60)
    text += "ab";
  content->set_text(text);
  return body.SerializeAsString();
}

std::string buildStream(bool compressed) {
  CompressionZlib zlib;
  std::string stream;
  for (int i = 0; i < kFrames; ++i) {
    pb::CommSyncDL page;
    page.mutable_queue()->set_name("alice");
    page.set_is_last(true);
    pb::Meta* meta = page.add_metas();
    meta->set_id(static_cast<uint64_t>(i + 1) << 8);
    meta->set_ns(pb::Meta_NameSpace_CHAT);
    meta->set_timestamp(1700000000000ull + static_cast<uint64_t>(i));
    meta->set_payload(metaPayload(i));
    pb::MSync frame;
    frame.set_version(pb::MSync_Version_MSYNC_V1);
    frame.set_command(pb::MSync_Command_SYNC);
    std::string body = page.SerializeAsString();
    std::string packed;
    if (compressed && zlib.compress(body, packed)) {
      frame.set_compress_algorimth(1);
      frame.set_payload(packed);
    } else {
      frame.set_payload(body);
    }
    const std::string s = frame.SerializeAsString();
    const auto n = static_cast<uint32_t>(s.size());
    const char header[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                            static_cast<char>(n >> 8), static_cast<char>(n)};
    stream.append(header, 4);
    stream += s;
  }
  return stream;
}

const std::string& stream(bool compressed) {
  static const std::string plain = buildStream(false);
  static const std::string packed = buildStream(true);
  return compressed ? packed : plain;
}

class CountingHandler : public CommandHandler {
 public:
  void handleSync(const SyncDL& s) override { metas += s.metaCount(); }
  void handleUnread(const UnreadDL&) override {}
  void handleNotice(const Notice&) override {}
  void handleProvision(const Provision&) override {}
  void handleError() override { ++errors; }
  void logReceived(const std::string&) override {}
  long metas = 0;
  long errors = 0;
};

void BM_Parser(benchmark::State& state) {
  const std::string& bytes = stream(state.range(0) != 0);
  CompressionZlib zlib;
  for (auto _ : state) {
    CountingHandler handler;
    Parser parser(&handler, nullptr);
    for (size_t at = 0; at < bytes.size(); at += kChunk)
      parser.feed(std::string_view(bytes).substr(at, kChunk), &zlib);
    if (handler.metas != kFrames || handler.errors != 0)
      state.SkipWithError("stream did not decode");
    benchmark::DoNotOptimize(handler.metas);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// The floor: each frame's envelope and page parsed by protobuf-lite, the
// payload inflated by zlib into a reused area; nothing else.
void BM_Floor(benchmark::State& state) {
  const std::string& bytes = stream(state.range(0) != 0);
  std::string area(1 << 16, '\0');
  for (auto _ : state) {
    long metas = 0;
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
      const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
      const size_t n = (size_t{b[0]} << 24) | (size_t{b[1]} << 16) | (size_t{b[2]} << 8) | b[3];
      pb::MSync frame;
      frame.ParseFromArray(bytes.data() + at + 4, static_cast<int>(n));
      pb::CommSyncDL page;
      if (frame.compress_algorimth() == 1) {
        uLongf size = area.size();
        uncompress(reinterpret_cast<Bytef*>(area.data()), &size,
                   reinterpret_cast<const Bytef*>(frame.payload().data()), frame.payload().size());
        page.ParseFromArray(area.data(), static_cast<int>(size));
      } else {
        page.ParseFromString(frame.payload());
      }
      metas += page.metas_size();
      at += 4 + n;
    }
    if (metas != kFrames)
      state.SkipWithError("stream did not decode");
    benchmark::DoNotOptimize(metas);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

constexpr bench::RepeatedRuns kRuns;

void repeated(benchmark::internal::Benchmark* b) {
  kRuns.apply(b);
}

BENCHMARK(BM_Parser)->Arg(0)->Arg(1)->Apply(repeated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)->Arg(0)->Arg(1)->Apply(repeated)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Runs of different benchmarks interleave unless the command line says
  // otherwise.
  std::vector<char*> args = bench::withRandomInterleaving(argc, argv);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data()))
    return 1;
  RatioReporter reporter(RatioReporter::Time::kCpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const char* arg : {"0", "1"}) {
    const std::string what = std::string("frame parser, ") +
                             (arg[0] == '0' ? "plain" : "compressed") + " stream, floor bare parse";
    if (const auto c = reporter.compare(kRuns.fastestName(std::string("BM_Parser/") + arg),
                                        kRuns.fastestName(std::string("BM_Floor/") + arg)))
      printResult(what, *c, 1.5);
    else
      printNoResult(what);
  }
  return 0;
}
