// One scan on a worker thread, watched from the GUI thread through a
// progress dialog with a cancel button. Internal to the scanning library.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <thread>

#include "libs/scanport2/SaneScanner.h"

#include <QProgressDialog>

namespace scanport2 {

class ScanJob : public QObject {
public:
    // The progress dialog is shown over owner (window-modal), which stays
    // painted and responsive while the worker reads.
    ScanJob(QWidget* owner, const ScanSettings& settings);
    // Cancels a scan still running and waits for the worker; pages not yet
    // handed to onPage are freed.
    ~ScanJob() override;

    // Both run on the GUI thread. onPage owns the page it gets.
    std::function<void(const dib&)> onPage;
    std::function<void(const ScanReport&)> onEnded;

    void Start();
    void Cancel();
    bool Running() const { return running_; }
    QProgressDialog* Progress() const { return dialog_; }

protected:
    void customEvent(QEvent* event) override;

private:
    void ShowProgress();

    QPointer<QWidget> owner_;
    ScanSettings settings_;
    ScanCancel cancel_;
    std::thread worker_;
    bool running_ = false;
    QPointer<QProgressDialog> dialog_;
    std::atomic<std::uint64_t> done_{0}, total_{0};
    // Set by the worker when the scan has ended.
    std::atomic<bool> finished_{false};
    // Set while a progress event is on its way: one at a time is enough.
    std::atomic<bool> progressPosted_{false};
};

} // namespace scanport2
