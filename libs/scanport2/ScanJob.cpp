#include "libs/scanport2/ScanJob.h"
#include "libs/scanport2/ScanDialogs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QProgressDialog>
#include <QTimer>
#include <chrono>
#include <cstring>

#include "libs/scanport2/ScanPortEvents.h"

namespace scanport2 {

namespace {

// How long a cancelled scan may take to stop at its next read.
constexpr std::chrono::milliseconds kInterruptAfter(10000);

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

QString ProgressText(std::uint64_t done, std::uint64_t total) {
    const double mb = 1024.0 * 1024.0;
    if (total == 0) return ScanText("Scanne... %1 MB").arg(done / mb, 0, 'f', 1);
    return ScanText("Scanne... %1 von %2 MB").arg(done / mb, 0, 'f', 1).arg(total / mb, 0, 'f', 1);
}

ScanJob::ScanJob(QWidget* owner, const ScanSettings& settings) : owner_(owner), settings_(settings) {}

ScanJob::~ScanJob() {
    if (worker_.joinable()) {
        cancel_.Cancel();
        // The scan stops at its next read; a read that does not return is
        // ended by sane_cancel from here.
        const auto deadline = std::chrono::steady_clock::now() + kInterruptAfter;
        while (!finished_.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!finished_.load()) cancel_.Interrupt();
        worker_.join();
    }
    // Pending page events are deleted with this object and free their pages.
    if (dialog_) delete dialog_.data();
}

void ScanJob::Start() {
    if (running_) return;
    running_ = true;
    ShowProgress();
    worker_ = std::thread([this] {
        const ScanReport report = ScanPages(
            settings_, cancel_,
            [this](std::uint64_t done, std::uint64_t total) {
                done_.store(done);
                total_.store(total);
                if (!progressPosted_.exchange(true)) QCoreApplication::postEvent(this, new QEvent(kProgressEvent));
            },
            [this](const dib& page) { QCoreApplication::postEvent(this, new PageEvent(page)); });
        // The last thing the worker does; the GUI thread joins it on arrival.
        finished_.store(true);
        QCoreApplication::postEvent(this, new EndedEvent(report));
    });
}

void ScanJob::Cancel() {
    if (running_ && !cancel_.Requested()) {
        // A read that does not return within this time is ended by
        // sane_cancel from this thread.
        QTimer::singleShot(kInterruptAfter, this, [this] {
            if (running_ && !finished_.load()) cancel_.Interrupt();
        });
    }
    cancel_.Cancel();
    if (dialog_) dialog_->setLabelText(ScanText("Scan wird abgebrochen..."));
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
    if (event->type() == kProgressEvent) {
        progressPosted_.store(false);
        if (!dialog_ || cancel_.Requested()) return;
        const std::uint64_t done = done_.load(), total = total_.load();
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
        running_ = false;
        if (dialog_) {
            dialog_->hide();
            dialog_->deleteLater();
        }
        if (onEnded) onEnded(static_cast<EndedEvent*>(event)->report);
    }
}

} // namespace scanport2
