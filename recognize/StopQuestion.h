// The question whether to stop that the passes too long to wait for their
// host's next pump (a thinning sweep over a large sheet takes a few hundred
// milliseconds) ask inside, every few thousand pixels. The host's pumps stay
// where they are, at their defined points; this question never pumps, and
// a pass it stops leaves its picture unfinished, as a break does.
#pragma once

#include <functional>

// Installs ask as this thread's question while it lives (they nest).
class StopQuestion {
public:
    explicit StopQuestion(std::function<bool()> ask);
    ~StopQuestion();
    StopQuestion(const StopQuestion&) = delete;
    StopQuestion& operator=(const StopQuestion&) = delete;

private:
    std::function<bool()> ask_;
    const StopQuestion* outer_;
    friend bool StopAsked();
};

// This thread's question; false when none is installed.
bool StopAsked();
