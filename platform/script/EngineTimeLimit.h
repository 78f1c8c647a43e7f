#pragma once
// The engine's execution time limit for a context group. The library exports
// it with the rest of its C API, but the development package leaves out the
// header that declares it. Past the limit the engine asks the callback (null:
// stop at once); an answer of true stops the script with an exception the
// script cannot catch. The limit counts the processor time of each outermost
// entry into the engine.

#include <JavaScriptCore/JavaScript.h>

extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group,
                                                   double limit,
                                                   JSShouldTerminateCallback callback,
                                                   void* context);
JS_EXPORT void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef group);
}
