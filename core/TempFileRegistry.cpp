/*
 * Keeps a fixed table of 32 path slots that a signal handler can read without locking or
 * allocating. Each slot's atomic state moves 0 to 1 to 2 as RegisterTempFile claims it, copies the
 * path in and then publishes it; UnregisterTempFile sets it back to 0. The handler unlinks only
 * published slots and exits. Handlers are installed only for signals not ignored at start, and
 * CleanupSignalsBlocked lets a caller create and register a file with those signals held back.
 */
#include "core/TempFileRegistry.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int kSlots = 32;

struct Slot {
    // 0 free, 1 being written, 2 holds a path.
    std::atomic<int> state{0};
    char path[PATH_MAX]{};
};

// Constant-initialised: in the zero-filled data, so that a run that writes
// no temporary file never touches its pages.
constinit Slot slots[kSlots];

void OnSignal(int signal) {
    RemoveRegisteredTempFiles();
    // _exit, not exit, since exit would run atexit handlers and flush stdio, which a signal
    // handler must not do; SIGTERM (15) gives status 143.
    _exit(128 + signal);
}

} // namespace

int RegisterTempFile(const char* path) {
    if (path == nullptr || std::strlen(path) >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        // The compare-exchange lets only one thread claim a free slot; state 1 keeps the handler
        // off a path that is still being copied.
        if (slots[i].state.compare_exchange_strong(expected, 1)) {
            std::strcpy(slots[i].path, path);
            // Set to 2 only after the copy, so the handler always sees a complete path.
            slots[i].state.store(2);
            return i;
        }
    }
    return -1;
}

void UnregisterTempFile(int slot) {
    if (slot >= 0 && slot < kSlots) slots[slot].state.store(0);
}

void RemoveRegisteredTempFiles() {
    // Only async-signal-safe calls: unlink on paths already in place.
    for (Slot& slot : slots)
        if (slot.state.load() == 2) ::unlink(slot.path);
}

bool IgnoredAtStart(int signal) {
    // Computed once, at the first call; later calls return this saved set even after our handlers
    // have replaced SIG_IGN.
    static const sigset_t ignored = [] {
        sigset_t set;
        sigemptyset(&set);
        for (int s : {SIGTERM, SIGINT, SIGHUP}) {
            struct sigaction now {};
            if (sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) sigaddset(&set, s);
        }
        return set;
    }();
    return sigismember(&ignored, signal) == 1;
}

void RemoveTempFilesOn(int signal) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // While the handler runs, all three cleanup signals and this one are blocked, so a second
    // signal cannot interrupt the unlink loop.
    for (int s : {SIGTERM, SIGINT, SIGHUP, signal}) sigaddset(&action.sa_mask, s);
    sigaction(signal, &action, nullptr);
}

void InstallTempFileCleanup() {
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        if (!IgnoredAtStart(s)) RemoveTempFilesOn(s);
}

static_assert(sizeof(sigset_t) <= 128, "the saved mask fits");

CleanupSignalsBlocked::CleanupSignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&blocked, s);
    // The previous mask goes into old_, and the destructor restores exactly that mask, so nested
    // blocks unwind correctly.
    pthread_sigmask(SIG_BLOCK, &blocked, reinterpret_cast<sigset_t*>(old_));
}

CleanupSignalsBlocked::~CleanupSignalsBlocked() { pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(old_), nullptr); }
