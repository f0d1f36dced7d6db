/*
 * Opens each codec library with dlopen the first time its table is asked for, and fills a table of
 * its function pointers with dlsym. A Loading object takes one library through its lookups in
 * order, stops at the first failure and writes the reason into a buffer it was lent. Each load
 * function returns a Loaded record holding the table, an ok flag and that reason. Each public
 * accessor keeps its record in a function-local static, so loading runs at most once per process
 * and every later call gets the same table, or null with the same reason. libpng's table also
 * needs zlib's calls, and ISA-L's calls, where built in, may be left null.
 */
#include "libs/pixbank3/CodecLibraries.h"

#include <dlfcn.h>

#include <cstdio>

namespace pixbank {
namespace {

// The SONAMEs: the major versions whose interfaces the headers describe.
constexpr const char* kTiff = "libtiff.so.6";
constexpr const char* kPng = "libpng16.so.16";
constexpr const char* kZlib = "libz.so.1";
constexpr const char* kJpeg = "libjpeg.so.62";
constexpr const char* kGif = "libgif.so.7";
#ifdef LINOGRAPH_HAVE_ISAL
constexpr const char* kIsal = "libisal.so.2";
#endif

// One library being loaded: its calls taken one by one, the first failure
// kept in words.
class Loading {
  public:
    // RTLD_NOW resolves all of the library's symbols at open, so a missing dependency fails here
    // and not at the first call; RTLD_LOCAL keeps its symbols out of the lookup of libraries
    // loaded later. dlerror can return null, and then the soname alone is written; snprintf cuts a
    // longer message to whySize.
    Loading(const char* soname, char* why, size_t whySize) : soname_(soname), why_(why), whySize_(whySize) {
        library_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!library_) {
            const char* error = ::dlerror();
            std::snprintf(why_, whySize_, "%s", error ? error : soname);
        }
    }
    // Both must hold: the library opened and no lookup has failed.
    bool ok() const { return ok_ && library_ != nullptr; }
    // Once anything has failed, later takes do nothing, so why keeps the first failure and the
    // remaining pointers stay as they were.
    template <typename Call> Loading& take(const char* name, Call& call) {
        if (!ok())
            return *this;
        // dlsym returns null for a name the library lacks, which is caught below.
        call = reinterpret_cast<Call>(::dlsym(library_, name));
        if (!call) {
            std::snprintf(why_, whySize_, "%s has no %s", soname_, name);
            ok_ = false;
        }
        return *this;
    }

  private:
    const char* soname_;
    char* why_;
    size_t whySize_;
    // No destructor closes this handle, so the library stays loaded after Loading goes out of
    // scope, as the pointers it handed out need.
    void* library_ = nullptr;
    bool ok_ = true;
};

// calls is value-initialised, so every pointer is null until taken; why stays empty unless a load
// fails.
template <typename Calls> struct Loaded {
    Calls calls{};
    bool ok = false;
    char why[200] = "";
};

Loaded<TiffCalls> loadTiff() {
    Loaded<TiffCalls> l;
    TiffCalls& c = l.calls;
    Loading t(kTiff, l.why, sizeof l.why);
    t.take("TIFFClientOpenExt", c.ClientOpenExt)
        .take("TIFFClose", c.Close)
        .take("TIFFOpenOptionsAlloc", c.OpenOptionsAlloc)
        .take("TIFFOpenOptionsFree", c.OpenOptionsFree)
        .take("TIFFOpenOptionsSetErrorHandlerExtR", c.OpenOptionsSetErrorHandlerExtR)
        .take("TIFFOpenOptionsSetWarningHandlerExtR", c.OpenOptionsSetWarningHandlerExtR)
        .take("TIFFOpenOptionsSetMaxSingleMemAlloc", c.OpenOptionsSetMaxSingleMemAlloc)
        .take("TIFFGetField", c.GetField)
        .take("TIFFGetFieldDefaulted", c.GetFieldDefaulted)
        .take("TIFFIsTiled", c.IsTiled)
        .take("TIFFScanlineSize", c.ScanlineSize)
        .take("TIFFReadScanline", c.ReadScanline)
        .take("TIFFNumberOfStrips", c.NumberOfStrips)
        .take("TIFFComputeStrip", c.ComputeStrip)
        .take("TIFFGetStrileOffset", c.GetStrileOffset)
        .take("TIFFTileSize", c.TileSize)
        .take("TIFFTileRowSize", c.TileRowSize)
        .take("TIFFReadTile", c.ReadTile)
        .take("TIFFRGBAImageOK", c.RGBAImageOK)
        .take("TIFFRGBAImageBegin", c.RGBAImageBegin)
        .take("TIFFRGBAImageGet", c.RGBAImageGet)
        .take("TIFFRGBAImageEnd", c.RGBAImageEnd);
    l.ok = t.ok();
    return l;
}

Loaded<PngCalls> loadPng() {
    Loaded<PngCalls> l;
    PngCalls& c = l.calls;
    Loading p(kPng, l.why, sizeof l.why);
    p.take("png_create_read_struct", c.create_read_struct)
        .take("png_create_info_struct", c.create_info_struct)
        .take("png_destroy_read_struct", c.destroy_read_struct)
        .take("png_set_longjmp_fn", c.set_longjmp_fn)
        .take("png_longjmp", c.longjmp)
        .take("png_error", c.error)
        .take("png_get_io_ptr", c.get_io_ptr)
        .take("png_set_read_fn", c.set_read_fn)
        .take("png_set_crc_action", c.set_crc_action)
        .take("png_set_option", c.set_option)
        .take("png_read_info", c.read_info)
        .take("png_get_image_width", c.get_image_width)
        .take("png_get_image_height", c.get_image_height)
        .take("png_get_bit_depth", c.get_bit_depth)
        .take("png_get_color_type", c.get_color_type)
        .take("png_get_PLTE", c.get_PLTE)
        .take("png_get_valid", c.get_valid)
        .take("png_get_tRNS", c.get_tRNS)
        .take("png_set_expand", c.set_expand)
        .take("png_set_scale_16", c.set_scale_16)
        .take("png_set_interlace_handling", c.set_interlace_handling)
        .take("png_read_update_info", c.read_update_info)
        .take("png_get_channels", c.get_channels)
        .take("png_get_rowbytes", c.get_rowbytes)
        .take("png_read_image", c.read_image)
        .take("png_read_row", c.read_row);
    l.ok = p.ok();
    // zlib is tried only after libpng loaded; its failure then writes into the still empty why,
    // and the whole PNG table is refused.
    if (l.ok) {
        Loading z(kZlib, l.why, sizeof l.why);
        z.take("inflateInit_", c.inflateInit_)
            .take("inflate", c.inflate)
            .take("inflateEnd", c.inflateEnd)
            .take("inflateValidate", c.inflateValidate)
            .take("crc32", c.crc32);
        l.ok = z.ok();
    }
#ifdef LINOGRAPH_HAVE_ISAL
    if (l.ok) {
        // ISA-L's failure goes into a scratch buffer, so l.why stays empty and l.ok stays true.
        char ignored[200];
        Loading i(kIsal, ignored, sizeof ignored);
        i.take("isal_inflate_init", c.isal_inflate_init).take("isal_inflate", c.isal_inflate);
        // Both are cleared, because init may have been found before inflate was missed.
        if (!i.ok())
            c.isal_inflate_init = nullptr, c.isal_inflate = nullptr;
    }
#endif
    return l;
}

Loaded<JpegCalls> loadJpeg() {
    Loaded<JpegCalls> l;
    JpegCalls& c = l.calls;
    Loading j(kJpeg, l.why, sizeof l.why);
    j.take("jpeg_std_error", c.std_error)
        .take("jpeg_CreateDecompress", c.CreateDecompress)
        .take("jpeg_destroy_decompress", c.destroy_decompress)
        .take("jpeg_mem_src", c.mem_src)
        .take("jpeg_read_header", c.read_header)
        .take("jpeg_calc_output_dimensions", c.calc_output_dimensions)
        .take("jpeg_start_decompress", c.start_decompress)
        .take("jpeg_read_scanlines", c.read_scanlines)
        .take("jpeg_finish_decompress", c.finish_decompress);
    l.ok = j.ok();
    return l;
}

Loaded<GifCalls> loadGif() {
    Loaded<GifCalls> l;
    GifCalls& c = l.calls;
    Loading g(kGif, l.why, sizeof l.why);
    g.take("DGifOpen", c.DGifOpen)
        .take("DGifCloseFile", c.DGifCloseFile)
        .take("DGifGetRecordType", c.DGifGetRecordType)
        .take("DGifGetExtension", c.DGifGetExtension)
        .take("DGifGetExtensionNext", c.DGifGetExtensionNext)
        .take("DGifGetImageDesc", c.DGifGetImageDesc)
        .take("DGifGetLine", c.DGifGetLine)
        .take("GifErrorString", c.GifErrorString);
    l.ok = g.ok();
    return l;
}

// why points into the static record even on success, where it is the empty string, and stays valid
// for the life of the process.
template <typename Calls> const Calls* answer(const Loaded<Calls>& loaded, const char** why) {
    if (why)
        *why = loaded.why;
    return loaded.ok ? &loaded.calls : nullptr;
}

} // namespace

const TiffCalls* tiffCalls(const char** why) {
    // Initialised once even when several threads call at once; a failed load is never tried again.
    static const Loaded<TiffCalls> loaded = loadTiff();
    return answer(loaded, why);
}
const PngCalls* pngCalls(const char** why) {
    static const Loaded<PngCalls> loaded = loadPng();
    return answer(loaded, why);
}
const JpegCalls* jpegCalls(const char** why) {
    static const Loaded<JpegCalls> loaded = loadJpeg();
    return answer(loaded, why);
}
const GifCalls* gifCalls(const char** why) {
    static const Loaded<GifCalls> loaded = loadGif();
    return answer(loaded, why);
}

} // namespace pixbank
