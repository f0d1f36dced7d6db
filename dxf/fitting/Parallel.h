// The polylines' searches on all cores (see Geometry.h for how the fitting
// is laid out).
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace arcfit {

// Polylines worked on together (what the cores prepare before the arcs of
// those polylines are put in), and the fewest for which more cores help.
inline constexpr int kBlock = 4096;
inline constexpr int kPolylinesForCores = 512;

// The cores to work on, at most 8.
inline int Cores() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

// Calls work(pi, worker) once for every pi in from .. to - 1, on workers
// threads (worker 0 .. workers - 1, this thread being 0). An exception in
// any of them is thrown here once all have stopped.
//
// This thread, and it alone, calls stop(pi) after each of its own pi (the
// run's stop question is this thread's, StopQuestion.h); when it says true,
// no polyline is begun after that, the others' work in hand is finished,
// and OnCores returns true with some pi left undone.
template <class Work, class Stop> bool OnCores(int from, int to, int workers, Work work, Stop stop) {
    std::atomic<int> next{from};
    std::atomic<bool> stopped{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto run = [&](int worker) {
        try {
            for (int pi; (pi = next.fetch_add(16)) < to;)
                for (int k = pi; k < std::min(to, pi + 16); ++k) {
                    if (stopped.load(std::memory_order_relaxed))
                        return;
                    work(k, worker);
                    if (worker == 0 && stop(k)) {
                        stopped = true;
                        next = to;
                        return;
                    }
                }
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure)
                failure = std::current_exception();
            next = to; // the others stop too
        }
    };
    std::vector<std::thread> threads;
    try {
        for (int w = 1; w < workers && to - from > 16 * w; ++w)
            threads.emplace_back(run, w);
    } catch (...) {
        // No thread to be had: the ones started and this one do the work.
    }
    run(0);
    for (std::thread &t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
    return stopped;
}

template <class Work> void OnCores(int from, int to, int workers, Work work) {
    OnCores(from, to, workers, work, [](int) { return false; });
}

} // namespace arcfit
