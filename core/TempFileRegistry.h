// The temporary files this process has made and not yet removed or renamed,
// kept where a signal handler can reach them: SIGTERM, SIGINT or SIGHUP
// remove them, then end the process with status 128 + the signal's number.
// (After SIGKILL nothing can run; stale temporaries are never reused, since
// every temporary name is created exclusively.)
#pragma once

// Returns a slot number, or -1 when every slot is taken (the file is then
// simply not removed on a signal).
int RegisterTempFile(const char* path);
void UnregisterTempFile(int slot);

// Installs the handlers for SIGTERM, SIGINT and SIGHUP.
void InstallTempFileCleanup();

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
