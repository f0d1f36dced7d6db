#include "libs/scanport2/ScanJob.h"
#include "libs/scanport2/ScanDialogs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <mutex>

#include "libs/scanport2/ScanPortEvents.h"

namespace scanport2 {

namespace {

const QEvent::Type kProgressEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kPageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kEndedEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A finished page on its way to the GUI thread; freed if never delivered.
class PageEvent : public QEvent {
public:
    explicit PageEvent(const dib& d) : QEvent(kPageEvent), page(d) {}
    ~PageEvent() override { freedib(&page); }
    dib Take() {
        dib d = page;
        std::memset(&page, 0, sizeof page);
        return d;
    }
    dib page;
};

class EndedEvent : public QEvent {
public:
    explicit EndedEvent(const ScanReport& r) : QEvent(kEndedEvent), report(r) {}
    ScanReport report;
};

} // namespace

// What the worker and the job share. The worker holds it to its end, which
// may come after the job is gone.
struct ScanJob::Shared {
    ScanCancel cancel;
    std::atomic<std::uint64_t> done{0}, total{0};
    // Set by the worker when the scan has ended.
    std::atomic<bool> finished{false};
    // Set while a progress event is on its way: one at a time is enough.
    std::atomic<bool> progressPosted{false};

    // Hands an event to the job while it listens; otherwise the event is
    // dropped (a page in it freed).
    void Post(QEvent* event) {
        std::lock_guard<std::mutex> guard(mutex);
        if (receiver != nullptr) QCoreApplication::postEvent(receiver, event);
        else delete event;
    }
    void Listen(QObject* job) {
        std::lock_guard<std::mutex> guard(mutex);
        receiver = job;
    }

    // Waits until the worker has ended, at most limit.
    bool WaitFinished(std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!finished.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return finished.load();
    }

private:
    std::mutex mutex;
    QObject* receiver = nullptr;
};

QString ProgressText(std::uint64_t done, std::uint64_t total) {
    const double mb = 1024.0 * 1024.0;
    if (total == 0) return ScanText("Scanne... %1 MB").arg(done / mb, 0, 'f', 1);
    return ScanText("Scanne... %1 von %2 MB").arg(done / mb, 0, 'f', 1).arg(total / mb, 0, 'f', 1);
}

ScanJob::ScanJob(QWidget* owner, const ScanSettings& settings, ScanFunction scan)
    : owner_(owner), settings_(settings), scan_(std::move(scan)), shared_(std::make_shared<Shared>()) {}

ScanJob::~ScanJob() {
    shared_->Listen(nullptr);
    if (worker_.joinable()) {
        shared_->cancel.Cancel();
        if (!shared_->WaitFinished(interruptAfter)) {
            Interrupt();
            shared_->WaitFinished(giveUpAfter);
        }
        if (shared_->finished.load()) worker_.join();
        else worker_.detach();
    }
    // Pending page events are deleted with this object and free their pages.
    if (dialog_) delete dialog_.data();
}

void ScanJob::Start() {
    if (running_) return;
    running_ = true;
    ShowProgress();
    shared_->Listen(this);
    // The worker keeps its own copies: it never touches the job.
    worker_ = std::thread([shared = shared_, scan = scan_, settings = settings_] {
        const ScanReport report = scan(
            settings, shared->cancel,
            [&shared](std::uint64_t done, std::uint64_t total) {
                shared->done.store(done);
                shared->total.store(total);
                if (!shared->progressPosted.exchange(true)) shared->Post(new QEvent(kProgressEvent));
            },
            [&shared](const dib& page) { shared->Post(new PageEvent(page)); });
        // The last thing the worker does; the GUI thread joins it on arrival.
        shared->finished.store(true);
        shared->Post(new EndedEvent(report));
    });
}

void ScanJob::Cancel() {
    shared_->cancel.Cancel();
    if (running_ && !cancelTimed_) {
        cancelTimed_ = true;
        QTimer::singleShot(interruptAfter, this, [this] {
            if (!running_ || shared_->finished.load()) return;
            Interrupt();
            QTimer::singleShot(giveUpAfter, this, [this] {
                if (running_ && !shared_->finished.load()) GiveUp();
            });
        });
    }
    if (dialog_ && running_) dialog_->setLabelText(ScanText("Scan wird abgebrochen..."));
}

// sane_cancel on a thread of its own: a driver that hangs in it must not
// take the window with it.
void ScanJob::Interrupt() {
    std::thread([shared = shared_] { shared->cancel.Interrupt(); }).detach();
}

void ScanJob::GiveUp() {
    shared_->Listen(nullptr);
    worker_.detach();
    ScanReport report;
    report.status = ScanStatus::Cancelled;
    report.device = settings_.device;
    End(report);
}

void ScanJob::End(const ScanReport& report) {
    running_ = false;
    if (dialog_) {
        dialog_->hide();
        dialog_->deleteLater();
    }
    if (onEnded) onEnded(report);
}

void ScanJob::ShowProgress() {
    dialog_ = new QProgressDialog(owner_);
    dialog_->setObjectName("ScanProgress");
    dialog_->setWindowTitle(ScanText("Scannen"));
    dialog_->setLabelText(ProgressText(0, 0));
    dialog_->setCancelButtonText(ScanText("Abbrechen"));
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setMinimumDuration(0);
    dialog_->setRange(0, 0);
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setMinimumWidth(360);
    connect(dialog_, &QProgressDialog::canceled, this, [this] { Cancel(); });
    dialog_->show();
}

void ScanJob::customEvent(QEvent* event) {
    // A job that has ended (or given its worker up) takes nothing more; a
    // page left in its event is freed with the event.
    if (!running_) return;
    if (event->type() == kProgressEvent) {
        shared_->progressPosted.store(false);
        if (!dialog_ || shared_->cancel.Requested()) return;
        const std::uint64_t done = shared_->done.load(), total = shared_->total.load();
        if (total == 0) {
            dialog_->setRange(0, 0);
        } else {
            dialog_->setRange(0, 1000);
            dialog_->setValue(static_cast<int>(std::min<std::uint64_t>(1000, done * 1000 / total)));
        }
        dialog_->setLabelText(ProgressText(done, total));
    } else if (event->type() == kPageEvent) {
        dib page = static_cast<PageEvent*>(event)->Take();
        if (onPage) onPage(page);
        else freedib(&page);
    } else if (event->type() == kEndedEvent) {
        if (worker_.joinable()) worker_.join();
        End(static_cast<EndedEvent*>(event)->report);
    }
}

} // namespace scanport2
