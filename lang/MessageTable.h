// The numbered messages of the program (1 to 20) and their lookup in the
// translation store (lang/translateunit.h), which knows nothing of them.
#pragma once

#include <string>

// The German text of message n as designed; empty for unused numbers and
// numbers outside 1..20.
const std::string& MessageTableText(int n);

// Message n in the interface language, looked up in the translation store.
// For n outside 1..20 it returns `current` unchanged (callers pass the text
// they would otherwise keep).
std::string MessageText(int n, const std::string& current = std::string());

// Passes the 20 numbered messages through the store once.
void RegisterMessages();

// The maker's web address (message 6).
inline constexpr const char* kMakerWebAddress = "https://www.brovik.com";
