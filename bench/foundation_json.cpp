// bench-links: ov_foundation qx_runtime qx_storage
// The system's JSON readers beside a bare RapidJSON DOM parse of the same
// text doing the same work (numbers to the nearest double with RapidJSON's
// full-precision conversion where ours take them as text for the one shared
// conversion, UTF-8 validation, iterative parser):
// - ns::JSON::parse of a 10 KB API reply, and of the same kind of reply at
//   1 MiB and at 16 MiB, the reply cap;
// - the IM core's reader (QXJsonReader) of the 10 KB reply;
// - the IM core's message reader (QXMessagePrivate::readJson) of a page of
//   stored message texts, into messages.
// Each is timed in short runs interleaved at random with the others and the
// fastest run of each compared, in processor time of the calling thread:
// single runs swung 1.5-2.05x on the idle machine, the floor alone 45-62 us
// from one process to the next. Prints the ratios (targets: at most 2x for
// the 10 KB reply and the IM readers, 3x at the reply cap). Before the timed
// runs it prints the wall time and peak heap of a first parse (in a process
// of its own, on a heap that has not held a parse) of a 16 MiB reply and of
// two hostile shapes of that size, the stall and the memory a user meets.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "bench/RepeatedRuns.h"
#include "im/runtime/QXJsonReader.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "im/storage/QXMessagePrivate.h"
#include "platform/foundation/JSON.h"

// ---- heap counting, for the memory figures only ----
// Every allocation of the program goes through these; they count only while
// `counting` is on (in the processes of the first parses), so the timed runs
// pay one branch.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {
bool counting = false;
long long liveBytes = 0;
long long peakBytes = 0;

void counted(void* p) {
  if (counting && p) {
    liveBytes += static_cast<long long>(malloc_usable_size(p));
    if (liveBytes > peakBytes)
      peakBytes = liveBytes;
  }
}
void uncounted(void* p) {
  if (counting && p)
    liveBytes -= static_cast<long long>(malloc_usable_size(p));
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  counted(p);
  return p;
}
void* calloc(size_t n, size_t size) {
  void* p = __libc_calloc(n, size);
  counted(p);
  return p;
}
void* realloc(void* old, size_t n) {
  uncounted(old);
  void* p = __libc_realloc(old, n);
  counted(p != nullptr ? p : (n != 0 ? old : nullptr));
  return p;
}
void free(void* p) {
  uncounted(p);
  __libc_free(p);
}
void* memalign(size_t alignment, size_t n) {
  void* p = __libc_memalign(alignment, n);
  counted(p);
  return p;
}
void* aligned_alloc(size_t alignment, size_t n) {
  return memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
  void* p = memalign(alignment, n);
  if (!p)
    return 12;  // ENOMEM
  *out = p;
  return 0;
}
}

namespace {

// A reply shaped like the app's list replies: an envelope, a list of records
// with ids, times, texts (some Chinese), flags, nulls, scores and nested
// arrays; about `size` bytes.
std::string makeReply(size_t size) {
  std::string s = R"({"result":"success","message":"","total":120,"data":{"list":[)";
  for (int i = 0; s.size() < size - 400; ++i) {
    if (i)
      s += ',';
    s += R"({"id":)" + std::to_string(100000 + i) + R"(,"homework_id":"HW_2015_)" +
         std::to_string(i) + R"(","createTime":)" + std::to_string(1441296741000LL + i) +
         R"(,"subject":"数学","title":"第)" + std::to_string(i) + R"(课 练习","finished":)" +
         (i % 2 ? "true" : "false") + R"(,"score":)" + std::to_string(60 + i % 40) +
         R"(.5,"teacher":null,"tags":["a","b"]})";
  }
  s += R"(],"page":1,"img_domain":"https:\/\/img.example.org\/"}})";
  return s;
}

const std::string& reply() {
  static const std::string r = makeReply(10 * 1024);
  return r;
}
const std::string& mediumReply() {
  static const std::string r = makeReply(1 << 20);
  return r;
}
const std::string& largeReply() {
  static const std::string r = makeReply(16 << 20);
  return r;
}

// A page of stored messages as the database keeps them: texts, images,
// voices and locations, every third with extension values.
const std::vector<std::string>& storedMessages() {
  static const std::vector<std::string> texts = [] {
    using namespace quillon;
    std::vector<std::string> out;
    for (int i = 0; i < 20; ++i) {
      std::shared_ptr<QXMessageBody> body;
      switch (i % 4) {
        case 0:
          body = std::make_shared<QXTextMessageBody>("今天的作业是第" + std::to_string(i) +
                                                     "课的练习，请家长签字。");
          break;
        case 1: {
          auto image = std::make_shared<QXImageMessageBody>();
          image->setRemotePath("https://files.example.org/chatfiles/" + std::to_string(i));
          image->setDisplayName("photo" + std::to_string(i) + ".jpg");
          image->setSecretKey("s3cr3t" + std::to_string(i));
          image->setSize({640.0, 480.0});
          image->setFileLength(123456 + i);
          body = image;
          break;
        }
        case 2: {
          auto voice = std::make_shared<QXVoiceMessageBody>();
          voice->setRemotePath("https://files.example.org/chatfiles/v" + std::to_string(i));
          voice->setDisplayName("voice.amr");
          voice->setDuration(7);
          voice->setFileLength(5432);
          body = voice;
          break;
        }
        default:
          body = std::make_shared<QXLocationMessageBody>(39.9042, 116.4074, "北京市东城区");
      }
      auto m = QXMessage::createSendMessage("ovt60003", "ovp20001", body, QXMessage::CHAT);
      if (i % 3 == 2) {
        m->setAttribute("urgent", i % 2 == 0);
        m->setAttribute("lesson", static_cast<int32_t>(i % 40));
        m->setAttribute("sentAt", static_cast<int64_t>(1700000000000LL + i));
        m->setAttribute("score", 97.5);
        m->setAttribute("teacher", std::string("Ms. Lin"));
      }
      out.push_back(QXMessagePrivate::bodiesToJson(*m, true));
    }
    return out;
  }();
  return texts;
}

constexpr unsigned kFlags = rapidjson::kParseFullPrecisionFlag |
                            rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;

bool bareParse(const std::string& text) {
  rapidjson::Document d;
  d.Parse<kFlags>(text.data(), text.size());
  return !d.HasParseError();
}

constexpr bench::RepeatedRuns kRuns;
// A parse at the reply cap takes a good part of a second: three runs of one
// parse each.
constexpr bench::RepeatedRuns kLargeRuns{3, 0.01};

void repeated(benchmark::internal::Benchmark* b) {
  kRuns.apply(b);
}
void repeatedLarge(benchmark::internal::Benchmark* b) {
  kLargeRuns.apply(b);
}

void BM_RapidJsonDom(benchmark::State& state) {
  const std::string& text = reply();
  for (auto _ : state)
    benchmark::DoNotOptimize(bareParse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RapidJsonDom)->Apply(repeated);

void BM_ValueParse(benchmark::State& state) {
  const std::string& text = reply();
  for (auto _ : state) {
    auto r = ns::JSON::parse(text);
    benchmark::DoNotOptimize(r.ok());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ValueParse)->Apply(repeated);

void BM_ImReader(benchmark::State& state) {
  const std::string& text = reply();
  for (auto _ : state) {
    rapidjson::Document d;
    benchmark::DoNotOptimize(quillon::QXJsonReader::parse(d, text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ImReader)->Apply(repeated);

void BM_RapidJsonDomMessages(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& text : storedMessages())
      benchmark::DoNotOptimize(bareParse(text));
  }
}
BENCHMARK(BM_RapidJsonDomMessages)->Apply(repeated);

void BM_MessageReadJson(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& text : storedMessages()) {
      quillon::QXMessage m(std::string(), quillon::QXMessage::CHAT);
      benchmark::DoNotOptimize(quillon::QXMessagePrivate::readJson(text, m));
    }
  }
}
BENCHMARK(BM_MessageReadJson)->Apply(repeated);

void BM_RapidJsonDomMedium(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(bareParse(mediumReply()));
}
BENCHMARK(BM_RapidJsonDomMedium)->Apply(repeated);

void BM_ValueParseMedium(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(ns::JSON::parse(mediumReply()).ok());
}
BENCHMARK(BM_ValueParseMedium)->Apply(repeated);

void BM_RapidJsonDomLarge(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(bareParse(largeReply()));
}
BENCHMARK(BM_RapidJsonDomLarge)->Apply(repeatedLarge);

void BM_ValueParseLarge(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(ns::JSON::parse(largeReply()).ok());
}
BENCHMARK(BM_ValueParseLarge)->Apply(repeatedLarge);

// One parse in a child process of its own, so it starts on a heap that has
// not held a parse before, as a reply's first parse in the app does: its
// wall time and its peak heap, counted from the heap in use before it.
struct Cold {
  double seconds = -1;
  double megabytes = -1;
};
Cold coldParse(const std::function<void()>& parse) {
  int fds[2];
  if (::pipe(fds) != 0)
    return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    liveBytes = 0;
    peakBytes = 0;
    counting = true;
    const auto start = std::chrono::steady_clock::now();
    parse();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    counting = false;
    const Cold c{seconds, static_cast<double>(peakBytes) / (1 << 20)};
    ssize_t written = ::write(fds[1], &c, sizeof c);
    ::_exit(written == sizeof c ? 0 : 1);
  }
  ::close(fds[1]);
  Cold c;
  if (pid < 0 || ::read(fds[0], &c, sizeof c) != sizeof c)
    c = {};
  ::close(fds[0]);
  if (pid > 0)
    ::waitpid(pid, nullptr, 0);
  return c;
}

void printCold(const char* what, const std::string& text) {
  const double size = static_cast<double>(text.size()) / (1 << 20);
  const Cold ours = coldParse([&] { benchmark::DoNotOptimize(ns::JSON::parse(text).ok()); });
  const Cold floor = coldParse([&] { benchmark::DoNotOptimize(bareParse(text)); });
  std::printf(
      "first parse: %s, %.1f MiB | ours %.3f s, peak heap %.1f MiB (%.1fx the text) | floor %.3f "
      "s, %.1f MiB (%.1fx)\n",
      what, size, ours.seconds, ours.megabytes, ours.megabytes / size, floor.seconds,
      floor.megabytes, floor.megabytes / size);
}

// A 16 MiB array of one item over and over.
std::string filled(const char* item, const char* last) {
  std::string s = "[";
  while (s.size() < (16u << 20) - std::strlen(item) - std::strlen(last))
    s += item;
  return s + last;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = bench::withRandomInterleaving(argc, argv);
  int count = static_cast<int>(args.size());
  std::printf("reply size: %zu bytes; %zu stored messages of %zu bytes in all\n", reply().size(),
              storedMessages().size(), [] {
                size_t n = 0;
                for (const auto& t : storedMessages())
                  n += t.size();
                return n;
              }());
  // First parses, each in a process of its own, before the timed runs grow
  // this process's heap.
  printCold("a reply", largeReply());
  printCold("an array of one-digit numbers", filled("1,", "1]"));
  printCold("an array of empty objects", filled("{},", "{}]"));
  // The timed runs compare the work of each side, not how fast the system
  // hands out fresh pages: freed memory stays with the process for the next
  // run on both sides (the floor's few large blocks stay anyway; our many
  // small ones would go back to the system after each 16 MiB parse).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);

  RatioReporter reporter(RatioReporter::Time::kCpu);
  if (!runBenchmarks(count, args.data(), reporter))
    return 1;
  struct Pair {
    const char* what;
    const char* ours;
    const char* floor;
    const bench::RepeatedRuns& runs;
    double target;
  };
  const Pair pairs[] = {
      {"ns::JSON::parse of a reply, floor RapidJSON DOM parse", "BM_ValueParse", "BM_RapidJsonDom",
       kRuns, 2.0},
      {"QXJsonReader::parse of a reply, floor RapidJSON DOM parse", "BM_ImReader",
       "BM_RapidJsonDom", kRuns, 2.0},
      {"QXMessagePrivate::readJson of 20 stored messages, floor RapidJSON DOM parse",
       "BM_MessageReadJson", "BM_RapidJsonDomMessages", kRuns, 2.0},
      {"ns::JSON::parse of a 1 MiB reply, floor RapidJSON DOM parse", "BM_ValueParseMedium",
       "BM_RapidJsonDomMedium", kRuns, 3.0},
      {"ns::JSON::parse of a 16 MiB reply, floor RapidJSON DOM parse", "BM_ValueParseLarge",
       "BM_RapidJsonDomLarge", kLargeRuns, 3.0},
  };
  for (const Pair& p : pairs) {
    if (const auto c = reporter.compare(p.runs.fastestName(p.ours), p.runs.fastestName(p.floor)))
      printResult(p.what, *c, p.target);
    else
      printNoResult(p.what);
  }
  return 0;
}
