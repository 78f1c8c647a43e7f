#include "platform/script/Context.h"

#include "platform/foundation/QuotedText.h"
#include "platform/foundation/Utf16.h"
#include "platform/script/CallEcho.h"
#include "platform/script/EngineTimeLimit.h"

#include <JavaScriptCore/JavaScript.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace js {
namespace {

// The UTF-8 text of an engine string. The engine's strings are UTF-16 and
// may hold lone surrogates (a page's '\ud800'): each becomes U+FFFD and the
// text goes on, as browsers encode text (the engine's own UTF-8 conversion
// ends the text there).
std::string toStdString(JSStringRef s) {
  const size_t n = JSStringGetLength(s);
  const JSChar* p = JSStringGetCharactersPtr(s);
  if (n == 0 || !p)
    return std::string();
  std::u16string units(n, u'\0');
  std::copy(p, p + n, units.begin());
  return ns::fromUtf16(units);
}

// A retained engine string of UTF-8 text (the caller releases it). Text that
// is not valid UTF-8, or that holds a NUL, goes in whole: each invalid part
// as U+FFFD (the engine's own conversion would give an empty string, or end
// the text at the NUL).
JSStringRef makeString(const std::string& text) {
  if (text.find('\0') == std::string::npos && ns::isValidUtf8(text))
    return JSStringCreateWithUTF8CString(text.c_str());
  const std::u16string units = ns::toUtf16(ns::toValidUtf8(text));
  std::vector<JSChar> chars(units.begin(), units.end());
  return JSStringCreateWithCharacters(chars.data(), chars.size());
}

struct JSStr {
  explicit JSStr(const std::string& s) : ref(makeString(s)) {}
  ~JSStr() { JSStringRelease(ref); }
  JSStr(const JSStr&) = delete;
  JSStr& operator=(const JSStr&) = delete;
  JSStringRef ref;
};

// The last script evaluated on this thread as an engine string: the same
// script often goes to several pages in a row (an audio progress tick to every
// screen that listens), and each conversion from UTF-8 costs about as much as
// a short script's run.
struct LastScript {
  static constexpr size_t kMaxBytes = 4096;  // longer scripts are not kept
  std::string text;
  JSStringRef ref = nullptr;
  ~LastScript() {
    if (ref)
      JSStringRelease(ref);
  }
};

// A retained engine string of `script` (the caller releases it).
JSStringRef scriptString(const std::string& script) {
  if (script.size() > LastScript::kMaxBytes)
    return makeString(script);
  thread_local LastScript last;
  if (!last.ref || last.text != script) {
    if (last.ref)
      JSStringRelease(last.ref);
    last.ref = makeString(script);
    last.text = script;
  }
  return JSStringRetain(last.ref);
}

// Engine ToString of any value; a throwing toString() yields its exception text.
std::string valueText(JSContextRef ctx, JSValueRef v) {
  JSValueRef exc = nullptr;
  JSStringRef s = JSValueToStringCopy(ctx, v, &exc);
  if (!s) {
    if (exc) {
      JSStringRef es = JSValueToStringCopy(ctx, exc, nullptr);
      if (es) {
        std::string t = toStdString(es);
        JSStringRelease(es);
        return t;
      }
    }
    return "";
  }
  std::string t = toStdString(s);
  JSStringRelease(s);
  return t;
}

// The native method running on this thread, per context.
thread_local const void* tlsOwner = nullptr;
thread_local std::string tlsCurrent;
// The contexts evaluating on this thread, innermost last (a native method
// may evaluate again), and the last one whose script the engine stopped.
thread_local std::vector<const void*> tlsEvaluating;
thread_local const void* tlsStopped = nullptr;

std::mutex gEchoMu;
std::function<void(const std::string&)>& callEcho() {
  static auto* echo = new std::function<void(const std::string&)>();  // never destroyed
  return *echo;
}
std::function<void(const std::string&)>& scriptLog() {
  static auto* log = new std::function<void(const std::string&)>();  // never destroyed
  return *log;
}

void logLine(const std::string& line) {
  std::function<void(const std::string&)> log;
  {
    std::lock_guard<std::mutex> lk(gEchoMu);
    log = scriptLog();
  }
  if (log)
    log(line);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::atomic<double> gDefaultTimeLimit{Context::kDefaultTimeLimitSeconds};

// The engine's option that makes its compiled code check for a stop request
// at every loop back-edge and function entry. Without it the engine stops a
// script by signalling the thread, which reaches a loop only while it still
// runs in the interpreter: once the engine has compiled a looping function,
// a later call to it runs past the time limit for good.
constexpr const char* kPollingTrapsOption = "usePollingTraps";
// The same option as the environment names it; a setting there is left alone
// (an engine developer's choice).
constexpr const char* kPollingTrapsVariable = "JSC_usePollingTraps";

// Sets the engine's options before its first use in the process: the engine
// reads them once, when it starts, and changing one later is not allowed.
// Every use of the engine goes through a Context, whose constructor calls this
// first.
void prepareEngine() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!std::getenv(kPollingTrapsVariable))
      jsc_options_set_boolean(kPollingTrapsOption, TRUE);
  });
}

std::string secondsText(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

// Tells the call echo, if one is set: `object.method("a", "b")` with the
// arguments the page passed.
void echoCall(const std::string& method, const std::vector<std::string>& args, size_t argc) {
  std::function<void(const std::string&)> echo;
  {
    std::lock_guard<std::mutex> lk(gEchoMu);
    echo = callEcho();
  }
  if (!echo)
    return;
  std::string line = method + "(";
  for (size_t i = 0; i < argc && i < args.size(); ++i) {
    if (i)
      line += ", ";
    ns::appendQuotedText(line, args[i]);
  }
  echo(line + ")");
}

}  // namespace

struct Context::Impl {
  JSGlobalContextRef ctx = nullptr;
  JSClassRef methodClass = nullptr;
  std::function<void(const std::string&)> onException;
  double timeLimit = 0;
  std::string name;

  // Called by the engine on the thread that runs the script once it is past
  // the limit: the script is stopped.
  static bool shouldTerminate(JSContextRef, void* self) {
    tlsStopped = self;
    return true;
  }
  void applyTimeLimit(double seconds) {
    timeLimit = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    JSContextGroupRef group = JSContextGetGroup(ctx);
    if (timeLimit > 0)
      JSContextGroupSetExecutionTimeLimit(group, timeLimit, &Impl::shouldTerminate, this);
    else
      JSContextGroupClearExecutionTimeLimit(group);
  }

  // Stops at the time limit since the last evaluation that ran to its end,
  // and whether the scripts are halted for it (for good: a page loaded again
  // gets a new context).
  std::atomic<int> stopsInARow{0};
  std::atomic<bool> isHalted{false};

  std::string nameSuffix() const { return name.empty() ? std::string() : " (" + name + ")"; }
  void logStop() const {
    logLine("script stopped: it ran past the time limit of " + secondsText(timeLimit) + " s" +
            nameSuffix());
  }
  // Counts the end of one outermost entry into the engine; halts the scripts
  // at the stop that completes the row.
  void countEntry(bool stopped, bool evaluation) {
    if (!stopped) {
      if (evaluation)
        stopsInARow = 0;
      return;
    }
    if (++stopsInARow < kStopsBeforeHalt || isHalted.exchange(true))
      return;
    logLine("scripts halted: stopped at the time limit " + std::to_string(kStopsBeforeHalt) +
            " times in a row, none runs until the page is loaded again" + nameSuffix());
  }

  // One entry of this context into the engine on the calling thread (an
  // evaluation, a property read): tells whether the engine stopped a script
  // of this context during it. An entry made inside another of the same
  // context (a native method that evaluates again) is part of the outer one,
  // which logs the stop.
  class Entry {
   public:
    enum class Kind { Evaluation, Read };
    Entry(Impl& owner, Kind kind)
        : owner_(owner),
          kind_(kind),
          nested_(std::find(tlsEvaluating.begin(), tlsEvaluating.end(), &owner) !=
                  tlsEvaluating.end()) {
      if (!nested_ && tlsStopped == &owner_)
        tlsStopped = nullptr;
      tlsEvaluating.push_back(&owner_);
    }
    ~Entry() { leave(); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    // Ends the entry (once); true when a script was stopped during it.
    bool leave() {
      if (left_)
        return stopped_;
      left_ = true;
      tlsEvaluating.pop_back();
      stopped_ = tlsStopped == &owner_;
      if (!nested_) {
        if (stopped_) {
          tlsStopped = nullptr;
          owner_.logStop();
        }
        owner_.countEntry(stopped_, kind_ == Kind::Evaluation);
      }
      return stopped_;
    }

   private:
    Impl& owner_;
    const Kind kind_;
    const bool nested_;
    bool left_ = false;
    bool stopped_ = false;
  };

  // The text at a dotted key path from the global object; nullopt when any
  // step is undefined or null, or a getter threw.
  std::optional<std::string> readKeyPath(const std::string& keyPath) const {
    JSValueRef v = JSContextGetGlobalObject(ctx);
    size_t start = 0;
    while (start <= keyPath.size()) {
      size_t dot = keyPath.find('.', start);
      std::string key =
          keyPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      if (!JSValueIsObject(ctx, v))
        return std::nullopt;
      JSObjectRef o = JSValueToObject(ctx, v, nullptr);
      if (!o)
        return std::nullopt;
      JSStr k(key);
      JSValueRef exc = nullptr;
      v = JSObjectGetProperty(ctx, o, k.ref, &exc);
      if (exc || !v || JSValueIsUndefined(ctx, v) || JSValueIsNull(ctx, v))
        return std::nullopt;
      if (dot == std::string::npos)
        break;
      start = dot + 1;
    }
    return valueText(ctx, v);
  }

  struct Bound {
    Impl* owner;
    std::string name;
    Method method;
    std::string object;  // the global the method hangs on
    bool echoed = true;  // calls are told to the call echo
  };
  std::vector<std::unique_ptr<Bound>> bound;

  static JSValueRef call(JSContextRef ctx,
                         JSObjectRef function,
                         JSObjectRef,
                         size_t argc,
                         const JSValueRef argv[],
                         JSValueRef* exception) {
    auto* b = static_cast<Bound*>(JSObjectGetPrivate(function));
    if (!b || !b->method.fn)
      return JSValueMakeUndefined(ctx);
    Args args;
    size_t n = std::max(argc, static_cast<size_t>(std::max(b->method.arity, 0)));
    args.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      args.push_back(i < argc ? valueText(ctx, argv[i]) : std::string("undefined"));
    }
    if (b->echoed)
      echoCall(b->object + "." + b->name, args, argc);
    const void* savedOwner = tlsOwner;
    std::string saved = tlsCurrent;
    tlsOwner = b->owner;
    tlsCurrent = b->name;
    std::optional<std::string> answer;
    bool threw = false;
    std::string failure;
    // A C++ exception must not unwind through the engine: it becomes a
    // script exception of the calling page instead.
    try {
      answer = b->method.fn(args);
    } catch (const std::exception& e) {
      threw = true;
      failure = e.what();
    } catch (...) {
      threw = true;
      failure = "unknown error";
    }
    tlsOwner = savedOwner;
    tlsCurrent = std::move(saved);
    if (threw) {
      JSStr msg("native method " + b->name + " failed: " + failure);
      JSValueRef text = JSValueMakeString(ctx, msg.ref);
      if (exception)
        *exception = JSObjectMakeError(ctx, 1, &text, nullptr);
      return JSValueMakeUndefined(ctx);
    }
    if (!answer)
      return JSValueMakeUndefined(ctx);
    JSStr s(*answer);
    if (b->method.answersNumber)
      return JSValueMakeNumber(ctx, JSValueToNumber(ctx, JSValueMakeString(ctx, s.ref), nullptr));
    return JSValueMakeString(ctx, s.ref);
  }
};

Context::Context() : impl_(std::make_unique<Impl>()) {
  prepareEngine();
  impl_->ctx = JSGlobalContextCreate(nullptr);
  JSClassDefinition def = kJSClassDefinitionEmpty;
  def.className = "NativeMethod";
  def.callAsFunction = &Impl::call;
  impl_->methodClass = JSClassCreate(&def);
  // Every context is made in a group of its own, so the limit is its own.
  impl_->applyTimeLimit(gDefaultTimeLimit.load());
}

Context::~Context() {
  JSGlobalContextRelease(impl_->ctx);
  JSClassRelease(impl_->methodClass);
}

Result Context::evaluate(const std::string& script, const std::string& sourceURL) {
  Result r;
  if (impl_->isHalted) {
    r.halted = true;
    r.exception =
        "scripts halted: they hung " + std::to_string(kStopsBeforeHalt) + " times in a row";
    return r;
  }
  JSStringRef body = scriptString(script);
  JSStringRef url = sourceURL.empty() ? nullptr : makeString(sourceURL);
  JSValueRef exc = nullptr;
  Impl::Entry entry(*impl_, Impl::Entry::Kind::Evaluation);
  JSValueRef v = JSEvaluateScript(impl_->ctx, body, nullptr, url, 1, &exc);
  const bool stopped = entry.leave();
  JSStringRelease(body);
  if (url)
    JSStringRelease(url);
  if (exc || !v) {
    r.ok = false;
    r.exception = exc ? valueText(impl_->ctx, exc) : std::string("evaluation failed");
    r.timedOut = stopped;
    if (impl_->onException)
      impl_->onException(r.exception);
    return r;
  }
  r.ok = true;
  // undefined and null read as their names without a trip through the engine
  // (most scripts a page is sent answer undefined).
  if (JSValueIsUndefined(impl_->ctx, v)) {
    r.nullish = true;
    r.value = "undefined";
  } else if (JSValueIsNull(impl_->ctx, v)) {
    r.nullish = true;
    r.value = "null";
  } else {
    r.value = valueText(impl_->ctx, v);
  }
  return r;
}

void Context::setObject(const std::string& globalName,
                        const std::map<std::string, Method>& methods,
                        bool echoed) {
  JSContextRef ctx = impl_->ctx;
  JSObjectRef obj = JSObjectMake(ctx, nullptr, nullptr);
  for (const auto& [name, m] : methods) {
    auto b = std::make_unique<Impl::Bound>(Impl::Bound{impl_.get(), name, m, globalName, echoed});
    JSObjectRef fn = JSObjectMake(ctx, impl_->methodClass, b.get());
    impl_->bound.push_back(std::move(b));
    JSStr key(name);
    JSObjectSetProperty(ctx, obj, key.ref, fn, kJSPropertyAttributeNone, nullptr);
  }
  JSStr gname(globalName);
  JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), gname.ref, obj, kJSPropertyAttributeNone,
                      nullptr);
}

void Context::setGlobal(const std::string& name, const std::string& value, bool json) {
  JSContextRef ctx = impl_->ctx;
  JSStr s(value);
  JSValueRef v = json ? JSValueMakeFromJSONString(ctx, s.ref) : JSValueMakeString(ctx, s.ref);
  if (!v)
    v = JSValueMakeUndefined(ctx);
  JSStr key(name);
  JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), key.ref, v, kJSPropertyAttributeNone,
                      nullptr);
}

std::optional<std::string> Context::valueForKeyPath(const std::string& keyPath) {
  // A step may run a getter of the page's, and the text its toString: each
  // runs under the time limit like any script.
  if (impl_->isHalted)
    return std::nullopt;
  Impl::Entry entry(*impl_, Impl::Entry::Kind::Read);
  std::optional<std::string> text = impl_->readKeyPath(keyPath);
  if (entry.leave())
    return std::nullopt;
  return text;
}

void Context::setExceptionHandler(std::function<void(const std::string&)> handler) {
  impl_->onException = std::move(handler);
}

void Context::setTimeLimit(double seconds) {
  impl_->applyTimeLimit(seconds);
}

double Context::timeLimit() const {
  return impl_->timeLimit;
}

void Context::setDefaultTimeLimit(double seconds) {
  gDefaultTimeLimit = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

double Context::defaultTimeLimit() {
  return gDefaultTimeLimit.load();
}

void Context::setName(std::string name) {
  impl_->name = std::move(name);
}

bool Context::halted() const {
  return impl_->isHalted;
}

const std::string& Context::currentMethod() const {
  static const std::string kNone;
  return tlsOwner == impl_.get() ? tlsCurrent : kNone;
}

void setCallEcho(std::function<void(const std::string& line)> echo) {
  std::lock_guard<std::mutex> lk(gEchoMu);
  callEcho() = std::move(echo);
}

void setScriptLog(std::function<void(const std::string& line)> log) {
  std::lock_guard<std::mutex> lk(gEchoMu);
  scriptLog() = std::move(log);
}

}  // namespace js
