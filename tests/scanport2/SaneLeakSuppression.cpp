// SANE's test backend leaks its reader buffer when a scan is cancelled while
// its reader still writes (sane_cancel from another thread). The leak is
// the backend's, not ours: the leak checker of the sanitizer build is told
// so. The backend is kept mapped, so that the leak's stack names it even
// after SANE unloads the backend.
#include <dlfcn.h>

#include <initializer_list>

extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace {

const bool kBackendKept = [] {
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", "/usr/lib/sane/libsane-test.so.1",
                             "/usr/lib64/sane/libsane-test.so.1"})
        if (dlopen(path, RTLD_NOW | RTLD_NODELETE) != nullptr) return true;
    return false;
}();

} // namespace
