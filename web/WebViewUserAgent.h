#pragma once
// The web views' user agent: the app appends its product code and version to
// the system's agent once at start-up, and every web view then sends it.

#include <string>

// Joins the current web-view user agent and `suffix` with one space and
// registers the result as the default of user defaults "UserAgent".
void appendUseragent(const std::string& suffix);

// Registers `agent` as the complete user agent (the default of user defaults
// "UserAgent"; not persisted).
void setUseragent(const std::string& agent);
