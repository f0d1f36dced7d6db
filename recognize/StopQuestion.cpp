/*
 * Keeps a per-thread stack of installed questions, each constructor pushing and each destructor
 * popping; StopAsked asks only the innermost one.
 */
#include "recognize/StopQuestion.h"

#include <utility>

namespace {
thread_local const StopQuestion* current = nullptr;
}

StopQuestion::StopQuestion(std::function<bool()> ask) : ask_(std::move(ask)), outer_(current) { current = this; }

StopQuestion::~StopQuestion() { current = outer_; }

bool StopAsked() { return current != nullptr && current->ask_ && current->ask_(); }
