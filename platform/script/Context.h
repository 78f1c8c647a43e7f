#pragma once
// A script context on the JavaScriptCore engine.
//
// Native objects are exported under a global name; their methods receive every
// argument converted to text exactly as the engine's ToString gives it (a
// number as its decimal text, an object as "[object Object]", null as "null"),
// and arguments the page left out as "undefined" up to the method's declared
// arity. A method answers text (a JSON text for structured answers), a number
// (a method declared to answer one) or nothing (undefined). Methods run
// synchronously on the thread that evaluates the script (any thread may evaluate; the engine
// serialises them); callers that must act on the main queue check
// dispatch::RunLoop::main().isMainThread() and hop there themselves.
//
// No evaluation runs longer than the context's time limit, however often the
// same function is called: past it the engine stops the script (an exception
// the script cannot catch), the evaluation fails with timedOut set, one line
// is logged (see CallEcho.h), and the context stays usable for later
// evaluations and native calls. A getter or toString run by valueForKeyPath
// is held to the same limit. A context whose scripts keep hanging is halted,
// as a browser offers to stop such a page: after kStopsBeforeHalt stops in a
// row (no evaluation ran to its end in between; a key-path read that is not
// stopped neither counts nor breaks the row) it runs no more script: each
// later evaluation fails at once with halted set, each key-path read gives
// nullopt, and one line is logged. A page loaded again gets a new context.
// The first context made in the process sets the engine's options; nothing
// may use the engine before it.
//
// Texts cross in UTF-8 both ways. The engine's strings are UTF-16, so a
// script's text may hold a lone surrogate: it arrives as U+FFFD and the rest
// of the text is kept, as browsers encode text. A text given to the engine
// that is not valid UTF-8 goes in with each invalid part as U+FFFD (see
// ns::toValidUtf8); a NUL inside it is kept.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace js {

struct Result {
  bool ok = false;
  std::string value;      // the result converted to text (when ok)
  std::string exception;  // the exception converted to text (when !ok)
  bool nullish = false;   // the result was undefined or null
  bool timedOut = false;  // stopped for running past the time limit (then !ok)
  bool halted = false;    // not run: the context's scripts are halted (then !ok)
};

class Context {
 public:
  using Args = std::vector<std::string>;
  using Function = std::function<std::optional<std::string>(const Args& args)>;
  struct Method {
    Function fn;
    int arity = 0;               // missing arguments up to this count read "undefined"
    bool answersNumber = false;  // the answer text goes back as a number
  };

  // What a page's script may take at a time before it is stopped: a page
  // cannot hold the thread that runs it (the main thread, for pages).
  static constexpr double kDefaultTimeLimitSeconds = 3.0;
  // Stops at the time limit in a row after which the context's scripts are
  // halted.
  static constexpr int kStopsBeforeHalt = 3;

  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Evaluates `script`; an exception is caught, reported to the exception
  // handler (if any) and returned as text. Never throws.
  Result evaluate(const std::string& script, const std::string& sourceURL = "");

  // Exports an object under `globalName` with the given methods. Replaces an
  // earlier object of that name. The calls of an object that is not
  // `echoed` (a host's own plumbing) are not told to the call echo.
  void setObject(const std::string& globalName,
                 const std::map<std::string, Method>& methods,
                 bool echoed = true);
  // Sets a global to a string value (or a JSON value when `json` is true).
  void setGlobal(const std::string& name, const std::string& value, bool json = false);
  // Text of the value at a dotted key path from the global object
  // ("document.title"); nullopt when any step is undefined or null, or a
  // getter on the way threw or was stopped.
  std::optional<std::string> valueForKeyPath(const std::string& keyPath);

  void setExceptionHandler(std::function<void(const std::string&)> handler);

  // The time limit of each evaluation in seconds; 0 (or less) for none.
  // Contexts start with the default, which tests may shorten (and restore).
  // Lowering a limit (not switching one on) after scripts ran leaves the
  // engine's timer of the higher one due beside the new one, and two firing
  // together while a script runs abort the process (the engine's own
  // assertion): the app sets a context's limit once, as it is made.
  void setTimeLimit(double seconds);
  double timeLimit() const;
  static void setDefaultTimeLimit(double seconds);
  static double defaultTimeLimit();
  // Named in the context's log lines (a page's URL).
  void setName(std::string name);
  // True once the context's scripts are halted for hanging again and again.
  bool halted() const;
  // Name of the native method currently running on the calling thread
  // (empty outside a call).
  const std::string& currentMethod() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace js
