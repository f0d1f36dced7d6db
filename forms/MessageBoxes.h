// The one way the program shows a message box.
//
// In the window it is a QMessageBox. In batch mode nobody can answer: the
// text goes to standard error as one line ("linograph: <text>") and the
// answer is the one that lets the program go on without harm (OK, or No).
// Tests install a handler that records the boxes and answers them.
#pragma once

#include <functional>
#include <string>

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Cancel, Yes, No };

struct MessageBoxCall {
    std::string text;
    std::string title; // empty: the application's title
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
};

MsgAnswer ShowMessageBox(const std::string &text, const std::string &title = std::string(),
                         MsgIcon icon = MsgIcon::None, MsgButtons buttons = MsgButtons::Ok);

// A handler replaces the box (tests); an empty function restores the box.
using MessageBoxHandler = std::function<MsgAnswer(const MessageBoxCall &)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

// Batch mode: boxes become lines on standard error.
void SetMessageBoxBatchMode(bool batch);
bool MessageBoxBatchMode();

// The answer a box gets when nobody can press a button.
MsgAnswer UnattendedAnswer(MsgButtons buttons);

// Lets the record array's out-of-memory reports arrive as error boxes.
void InstallOutOfMemoryReporter();
// How many out-of-memory reports arrived so far (a command that failed for
// memory reports it once, not twice).
int OutOfMemoryReports();
// The picture a conversion from the command line works on: its
// out-of-memory messages name it, as its other messages do, so that among
// many conversions the one that failed can be told. Empty (the window): the
// message alone.
void SetOutOfMemorySubject(const std::string &picture);
// Shows an out-of-memory message as an error, naming the subject.
void ShowOutOfMemory(const std::string &text);
