// One scan on a worker thread, watched from the GUI thread through a
// progress dialog with a cancel button. Internal to the scanning library.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "libs/scanport2/SaneScanner.h"

#include <QProgressDialog>

namespace scanport2 {

// What the worker runs: ScanPages, or a stand-in in tests.
using ScanFunction =
    std::function<ScanReport(const ScanSettings&, ScanCancel&, const ProgressSink&, const PageSink&)>;

class ScanJob : public QObject {
public:
    // The progress dialog is shown over owner (window-modal), which stays
    // painted and responsive while the worker reads.
    ScanJob(QWidget* owner, const ScanSettings& settings, ScanFunction scan = ScanPages);
    // Cancels a scan still running and waits for the worker (at most as long
    // as a cancel may take, see Cancel); pages not yet handed to onPage are
    // freed.
    ~ScanJob() override;

    // Both run on the GUI thread. onPage owns the page it gets.
    std::function<void(const dib&)> onPage;
    std::function<void(const ScanReport&)> onEnded;

    void Start();
    // Asks the worker to stop at its next read. A read that has not returned
    // after interruptAfter is ended by sane_cancel; a worker that still has
    // not ended giveUpAfter later is left behind (a driver that hangs in its
    // own cancel): the job ends as cancelled at once, and what that worker
    // may still deliver goes nowhere. SANE stays busy for this run then.
    void Cancel();
    bool Running() const { return running_; }
    QProgressDialog* Progress() const { return dialog_; }

    // How long Cancel waits at each of its two steps.
    std::chrono::milliseconds interruptAfter{10000};
    std::chrono::milliseconds giveUpAfter{5000};

protected:
    void customEvent(QEvent* event) override;

private:
    struct Shared;

    void ShowProgress();
    void Interrupt();
    void GiveUp();
    void End(const ScanReport& report);

    QPointer<QWidget> owner_;
    ScanSettings settings_;
    ScanFunction scan_;
    // Shared with the worker, which may outlive the job.
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
    bool running_ = false;
    bool cancelTimed_ = false;
    QPointer<QProgressDialog> dialog_;
};

} // namespace scanport2
