// The temporary files this process has made and not yet removed or renamed,
// kept where a signal handler can reach them: SIGTERM, SIGINT or SIGHUP
// remove them, then end the process with status 128 + the signal's number
// (those the process was started with ignored stay ignored).
// (After SIGKILL nothing can run; stale temporaries are never reused, since
// every temporary name is created exclusively.)
#pragma once

// Returns a slot number, or -1 when every slot is taken (the file is then
// simply not removed on a signal).
int RegisterTempFile(const char* path);
void UnregisterTempFile(int slot);

// Installs the handlers for SIGTERM, SIGINT and SIGHUP, each one that was
// not ignored when the process started: a run under nohup, or a background
// job of a script (SIGINT ignored), goes on as it was asked to, as gzip and
// sort do.
void InstallTempFileCleanup();

// Installs the same handler for one further signal.
void RemoveTempFilesOn(int signal);

// Whether signal was ignored when the process started (SIG_IGN inherited
// through exec). Told by the first call, made before any handler of ours
// is installed (the program's start makes it); a forked child keeps the
// answer of its parent.
bool IgnoredAtStart(int signal);

// Removes every registered file now (what the handlers do before exiting).
void RemoveRegisteredTempFiles();

// Holds SIGTERM, SIGINT and SIGHUP back while it lives, so that a file can
// be made and registered with no moment in between (a signal that comes
// meanwhile is handled when the block ends).
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked();
    ~CleanupSignalsBlocked();
    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

private:
    unsigned char old_[128]; // the previous signal mask (a sigset_t)
};
