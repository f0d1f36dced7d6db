/*
 * Routes every message box through ShowMessageBox, which takes one of three paths in a fixed
 * order. An installed handler gets the call and its answer is returned. In batch mode, or with no
 * QApplication, the text is printed and the unattended answer is returned. Otherwise a modal
 * QMessageBox opens over the active window. The handler and the batch flag are file-level state
 * set only through their setters. Out-of-memory reports are counted and then shown as error boxes,
 * prefixed by the subject when one is set.
 */
#include "forms/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

#include "app/ConversionMessages.h"
#include "core/brovik.h"

namespace {

// A function-local static exists from first use, whatever the order of static initialisation;
// while it holds an empty std::function it tests false and the real box is used.
MessageBoxHandler &Handler() {
    static MessageBoxHandler handler;
    return handler;
}

bool g_batch = false;

QMessageBox::Icon ToQt(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::Error:
        return QMessageBox::Critical;
    case MsgIcon::Question:
        return QMessageBox::Question;
    case MsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQt(MsgButtons buttons) {
    switch (buttons) {
    case MsgButtons::Ok:
        return QMessageBox::Ok;
    case MsgButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

int g_outOfMemoryReports = 0;
std::string g_outOfMemorySubject;

// The count rises before the box path is chosen, so reports answered by a handler or printed in
// batch mode are counted too.
void ReportOutOfMemory(const std::string &text) {
    ++g_outOfMemoryReports;
    ShowOutOfMemory(text);
}

} // namespace

// YesNoCancel answers No here, not Cancel.
MsgAnswer UnattendedAnswer(MsgButtons buttons) {
    return buttons == MsgButtons::Ok || buttons == MsgButtons::OkCancel ? MsgAnswer::Ok : MsgAnswer::No;
}

MsgAnswer ShowMessageBox(const std::string &text, const std::string &title, MsgIcon icon,
                         MsgButtons buttons) {
    // The handler wins even over batch mode.
    if (Handler())
        return Handler()(MessageBoxCall{text, title, icon, buttons});
    if (g_batch || qApp == nullptr) {
        PrintMessage(text);
        return UnattendedAnswer(buttons);
    }
    QMessageBox box(ToQt(icon),
                    title.empty() ? QApplication::applicationName() : QString::fromStdString(title),
                    QString::fromStdString(text), ToQt(buttons), QApplication::activeWindow());
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return MsgAnswer::Cancel;
    case QMessageBox::Yes:
        return MsgAnswer::Yes;
    case QMessageBox::No:
        return MsgAnswer::No;
    // Ok, or any result outside the three cases above, is read as Cancel for the yes/no button
    // sets and as Ok otherwise.
    default:
        return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel ? MsgAnswer::Cancel
                                                                                  : MsgAnswer::Ok;
    }
}

void SetMessageBoxHandler(MessageBoxHandler handler) { Handler() = std::move(handler); }

void SetMessageBoxBatchMode(bool batch) { g_batch = batch; }

bool MessageBoxBatchMode() { return g_batch; }

void InstallOutOfMemoryReporter() { SetDynaArrayOutOfMemoryReporter(&ReportOutOfMemory); }

int OutOfMemoryReports() { return g_outOfMemoryReports; }

void SetOutOfMemorySubject(const std::string &picture) { g_outOfMemorySubject = picture; }

// Subject "a.png" and text "no memory" give "a.png: no memory"; the empty title makes the box use
// the application name.
void ShowOutOfMemory(const std::string &text) {
    ShowMessageBox(g_outOfMemorySubject.empty() ? text : g_outOfMemorySubject + ": " + text, std::string(),
                   MsgIcon::Error);
}
