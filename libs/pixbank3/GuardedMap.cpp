#include "libs/pixbank3/GuardedMap.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace pixbank {
namespace {

// The maps being read, for the handler: it may only look at lock-free
// atomics. More reads at once than this wait for one to end.
constexpr int kSlots = 64;
struct Slot {
    std::atomic<uintptr_t> begin{0}, end{0}; // end: past the last whole page
    std::atomic<bool> cut{false};
};
Slot slots[kSlots];

// Taking and giving back slots, and installing the handler.
std::mutex slotMutex;
std::condition_variable slotFreed;
bool slotTaken[kSlots];
// What SIGBUS did before the handler was installed (last).
struct sigaction before;
uintptr_t pageSize = 4096;

void onBus(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    // si_code > 0: raised by the kernel for this thread's own access, not sent.
    if (info != nullptr && info->si_code > 0) {
        const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
        for (Slot& slot : slots) {
            const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
            const uintptr_t end = slot.end.load(std::memory_order_acquire);
            if (begin == 0 || address < begin || address >= end)
                continue;
            // From the faulting page to the end: the file ends before it, so
            // every later page would fault too.
            const uintptr_t from = address & ~(pageSize - 1);
            if (::mmap(reinterpret_cast<void*>(from), end - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                       -1, 0) != MAP_FAILED) {
                slot.cut.store(true, std::memory_order_release);
                errno = savedErrno;
                return; // the access is made again, and reads zeros
            }
            break;
        }
    }
    // Not a map of a picture: the action that was there before takes this
    // and every later SIGBUS. A fault comes again as the access is made
    // again; a signal sent is sent again (it is held until this returns).
    ::sigaction(SIGBUS, &before, nullptr);
    if (info == nullptr || info->si_code <= 0)
        ::raise(signal);
    errno = savedErrno;
}

// Installs the handler unless it is installed; a host that installed its
// own since (the Python interpreter's fault handler) keeps it for every
// fault that is no map's. Under slotMutex.
void install() {
    struct sigaction current {};
    if (::sigaction(SIGBUS, nullptr, &current) != 0)
        return;
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == onBus)
        return;
    struct sigaction ours {};
    ours.sa_sigaction = onBus;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    before = current;
    ::sigaction(SIGBUS, &ours, nullptr);
}

} // namespace

int GuardedMap::map(int fd, size_t size) {
    int slot = -1;
    {
        std::unique_lock<std::mutex> lock(slotMutex);
        pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        install();
        for (;;) {
            for (int i = 0; i < kSlots && slot < 0; ++i)
                if (!slotTaken[i])
                    slot = i;
            if (slot >= 0)
                break;
            slotFreed.wait(lock);
        }
        slotTaken[slot] = true;
    }
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
        const int error = errno;
        std::lock_guard<std::mutex> lock(slotMutex);
        slotTaken[slot] = false;
        slotFreed.notify_one();
        return error;
    }
    const auto begin = reinterpret_cast<uintptr_t>(map);
    slots[slot].cut.store(false, std::memory_order_relaxed);
    slots[slot].end.store((begin + size + pageSize - 1) & ~(pageSize - 1), std::memory_order_release);
    slots[slot].begin.store(begin, std::memory_order_release);
    data_ = static_cast<const uint8_t*>(map);
    size_ = size;
    slot_ = slot;
    return 0;
}

bool GuardedMap::cut() const { return slot_ >= 0 && slots[slot_].cut.load(std::memory_order_acquire); }

GuardedMap::~GuardedMap() {
    if (slot_ < 0)
        return;
    slots[slot_].begin.store(0, std::memory_order_release);
    slots[slot_].end.store(0, std::memory_order_release);
    ::munmap(const_cast<uint8_t*>(data_), size_);
    std::lock_guard<std::mutex> lock(slotMutex);
    slotTaken[slot_] = false;
    slotFreed.notify_one();
}

} // namespace pixbank
