// The three calls of the scanning library on SANE (see ScanPort2.h).
#include "libs/scanport2/ScanPort2.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <map>
#include <mutex>

#include "libs/scanport2/ScanDialogs.h"
#include "libs/scanport2/ScanJob.h"
#include "libs/scanport2/ScanPortEvents.h"

namespace scanport2 {

namespace {

// Library state for the whole run, guarded by mutex: the chosen settings, and pages announced to a
// window but not yet fetched, keyed by id. nextId starts at 1 and only grows, so each announced
// page gets an id not used before. job turns null once the job is deleted, by deleteLater in
// onEnded or with its window.
struct LibraryState {
    std::mutex mutex;
    ScanSettings chosen;
    struct Page {
        dib picture;
        // The window the page was announced to; when it is destroyed this turns null and
        // DropOrphanPages frees the page.
        QPointer<QObject> owner;
    };
    std::map<std::uintptr_t, Page> pages;
    std::uintptr_t nextId = 1;
    QPointer<ScanJob> job;
};

// Function-local static, built on first use.
LibraryState& State() {
    static LibraryState state;
    return state;
}

// Pages whose window went away before fetching them are nobody's: freed.
// Called with the state locked, on the GUI thread.
void DropOrphanPages(LibraryState& state) {
    for (auto it = state.pages.begin(); it != state.pages.end();) {
        if (!it->second.owner) {
            freedib(&it->second.picture);
            it = state.pages.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

ScanSettings ChosenSettings() {
    std::lock_guard<std::mutex> guard(State().mutex);
    return State().chosen;
}

void SetChosenSettings(const ScanSettings& settings) {
    std::lock_guard<std::mutex> guard(State().mutex);
    State().chosen = settings;
}

// job is read without the mutex; these calls run on the GUI thread, as the header requires.
bool TWAIN_Scanning() { return State().job && State().job->Running(); }

void TWAIN_CancelScan() {
    if (State().job) State().job->Cancel();
}

int PendingPages() {
    std::lock_guard<std::mutex> guard(State().mutex);
    // Orphans are dropped first, so the count holds only pages a window can still fetch.
    DropOrphanPages(State());
    return static_cast<int>(State().pages.size());
}

} // namespace scanport2

using namespace scanport2;

extern "C" int TWAIN_SelectScanner(void* owner) {
    std::vector<ScanDevice> devices;
    std::string message;
    const ScanStatus status = ListScanDevices(devices, message);
    const ScanSettings current = ChosenSettings();
    const std::optional<DeviceChoice> choice = ChooseDevice(static_cast<QWidget*>(owner), devices, status, message,
                                                            DeviceChoice{current.device, current.mode}, true);
    if (!choice) return 0;
    // Starting from current keeps every other setting; only device and mode change.
    ScanSettings next = current;
    next.device = choice->device;
    next.mode = choice->mode;
    SetChosenSettings(next);
    return 1;
}

extern "C" int TWAIN_ScanImage(void* owner) {
    LibraryState& state = State();
    // An ended job not yet deleted is still in state.job, but Running() is false, so a new scan
    // may start.
    if (state.job && state.job->Running()) return 0;
    auto* window = static_cast<QWidget*>(owner);
    QPointer<QWidget> target(window);
    // The job lives with the window: a window that goes away cancels its scan.
    auto* job = new ScanJob(window, ChosenSettings());
    // With the window as parent, deleting the window deletes the job, whose destructor cancels and
    // waits for the worker.
    job->setParent(window);
    job->onPage = [target](const dib& page) {
        if (!target) {
            // Nobody is left to take it.
            dib d = page;
            freedib(&d);
            return;
        }
        std::uintptr_t id;
        {
            std::lock_guard<std::mutex> guard(State().mutex);
            DropOrphanPages(State());
            id = State().nextId++;
            // The page now belongs to the table until GetScanedDib hands it over; the event is
            // posted after the lock is released.
            State().pages[id] = {page, QPointer<QObject>(target.data())};
        }
        QCoreApplication::postEvent(target.data(), new ScanPictureEvent(id));
    };
    job->onEnded = [target, job](const ScanReport& report) {
        if (target) QCoreApplication::postEvent(target.data(), new ScanEndedEvent(report));
        // deleteLater, since onEnded is called from inside the job's own event handling and the
        // job must outlive that call.
        job->deleteLater();
    };
    state.job = job;
    job->Start();
    return 1;
}

extern "C" void GetScanedDib(dib* d, uintptr_t id) {
    if (d == nullptr) return;
    *d = dib{};
    std::lock_guard<std::mutex> guard(State().mutex);
    auto it = State().pages.find(id);
    if (it == State().pages.end()) return;
    *d = it->second.picture;
    // Erased once handed over, so a second fetch of the same id finds nothing.
    State().pages.erase(it);
    DropOrphanPages(State());
}
