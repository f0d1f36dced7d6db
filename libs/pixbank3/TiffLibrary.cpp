/*
 * Loads libtiff once by its SONAME and looks up each call the TIFF reader makes, keeping the table
 * and any failure text until the process ends. load opens the library and fills TiffCalls through
 * dlsym. tiffCalls keeps load's result in a function-local static, so the loading happens on its
 * first call, and every later call returns the same table or null.
 */
#include "libs/pixbank3/TiffLibrary.h"

#include <dlfcn.h>

#include <cstdio>

namespace pixbank {
namespace {

struct Loaded {
    TiffCalls calls{};
    bool ok = false;
    // Stays empty on success; on failure it holds dlerror's text or the missing symbol, cut to fit
    // 200 bytes.
    char why[200] = "";
};

template <typename Call>
bool take(void* library, const char* name, Call& call, Loaded& loaded) {
    // Casts dlsym's result to the exact pointer type the header declares for that call.
    call = reinterpret_cast<Call>(::dlsym(library, name));
    if (!call)
        std::snprintf(loaded.why, sizeof loaded.why, "%s has no %s", kTiffLibraryName, name);
    return call != nullptr;
}

Loaded load() {
    Loaded l;
    // Kept for the rest of the process: the calls are used until it ends.
    void* library = ::dlopen(kTiffLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* error = ::dlerror();
        std::snprintf(l.why, sizeof l.why, "%s", error ? error : kTiffLibraryName);
        return l;
    }
    TiffCalls& c = l.calls;
    // The && chain stops at the first missing call, so why names that one and ok is true only when
    // every call resolved.
    l.ok = take(library, "TIFFClientOpenExt", c.ClientOpenExt, l) && take(library, "TIFFClose", c.Close, l) &&
           take(library, "TIFFOpenOptionsAlloc", c.OpenOptionsAlloc, l) &&
           take(library, "TIFFOpenOptionsFree", c.OpenOptionsFree, l) &&
           take(library, "TIFFOpenOptionsSetErrorHandlerExtR", c.OpenOptionsSetErrorHandlerExtR, l) &&
           take(library, "TIFFOpenOptionsSetWarningHandlerExtR", c.OpenOptionsSetWarningHandlerExtR, l) &&
           take(library, "TIFFOpenOptionsSetMaxSingleMemAlloc", c.OpenOptionsSetMaxSingleMemAlloc, l) &&
           take(library, "TIFFGetField", c.GetField, l) &&
           take(library, "TIFFGetFieldDefaulted", c.GetFieldDefaulted, l) &&
           take(library, "TIFFIsTiled", c.IsTiled, l) && take(library, "TIFFScanlineSize", c.ScanlineSize, l) &&
           take(library, "TIFFReadScanline", c.ReadScanline, l) &&
           take(library, "TIFFNumberOfStrips", c.NumberOfStrips, l) &&
           take(library, "TIFFComputeStrip", c.ComputeStrip, l) &&
           take(library, "TIFFGetStrileOffset", c.GetStrileOffset, l) &&
           take(library, "TIFFTileSize", c.TileSize, l) && take(library, "TIFFTileRowSize", c.TileRowSize, l) &&
           take(library, "TIFFReadTile", c.ReadTile, l) && take(library, "TIFFRGBAImageOK", c.RGBAImageOK, l) &&
           take(library, "TIFFRGBAImageBegin", c.RGBAImageBegin, l) &&
           take(library, "TIFFRGBAImageGet", c.RGBAImageGet, l) &&
           take(library, "TIFFRGBAImageEnd", c.RGBAImageEnd, l);
    return l;
}

} // namespace

const TiffCalls* tiffCalls(const char** why) {
    // The static is initialised once, and C++ makes that safe across threads; a failed load is
    // never retried.
    static const Loaded loaded = load();
    if (why)
        *why = loaded.why;
    return loaded.ok ? &loaded.calls : nullptr;
}

} // namespace pixbank
