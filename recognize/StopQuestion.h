// The question whether to stop that the passes too long to wait for their
// host's next pump (a thinning sweep over a large sheet takes a few hundred
// milliseconds) ask inside, every few thousand pixels. The host's pumps stay
// where they are, at their defined points; this question never pumps, and
// a pass it stops leaves its picture unfinished, as a break does.
#pragma once

#include <cstddef>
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

// The question asked by the amount of work done rather than by the item: a
// pass over polylines asks once it has done about every units since it last
// asked (a few vertices' worth of a long polyline, or many short ones), so
// that neither a huge polyline nor a flood of tiny ones keeps the question
// waiting, and a cheap item does not pay for a question each. Once it has
// said stop it stays stopped.
class StopPacer {
public:
    explicit StopPacer(std::size_t every) : every_(every) {}
    // True when the pass should stop, work units done since the last call.
    bool Stop(std::size_t work) {
        if (stopped_)
            return true;
        done_ += work;
        if (done_ < every_)
            return false;
        done_ = 0;
        stopped_ = StopAsked();
        return stopped_;
    }
    bool Stopped() const { return stopped_; }

private:
    std::size_t every_;
    std::size_t done_ = 0;
    bool stopped_ = false;
};
