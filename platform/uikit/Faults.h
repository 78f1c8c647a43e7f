#pragma once
// Faults in the use of the views that the platform notices where the phone
// would only misbehave (a view that asks for layout in every pass, which
// freezes the app), and touches a test makes that no finger could (a tap on a
// covered button). Each is written to stderr, once per text; a handler, when
// one is set, hears every one (the test support fails the running test).

#include <string>

namespace ui {

using FaultHandler = void (*)(const std::string& text);
// Null: stderr only (the default).
void setFaultHandler(FaultHandler handler);
void reportFault(const std::string& text);

}  // namespace ui
