// libtiff, loaded by its SONAME the first time a TIFF is read, not when the
// program starts: libtiff brings seven libraries with it (among them a C++
// one), and loading them cost about a third of a conversion of a small
// picture in any other format (bench/startup, docs/benchmarks.md).
#pragma once

#include <tiffio.h>

namespace pixbank {

// The calls of libtiff the TIFF reader makes, named as in tiffio.h without
// the TIFF prefix.
struct TiffCalls {
    decltype(&::TIFFClientOpenExt) ClientOpenExt;
    decltype(&::TIFFClose) Close;
    decltype(&::TIFFOpenOptionsAlloc) OpenOptionsAlloc;
    decltype(&::TIFFOpenOptionsFree) OpenOptionsFree;
    decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) OpenOptionsSetErrorHandlerExtR;
    decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) OpenOptionsSetWarningHandlerExtR;
    decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) OpenOptionsSetMaxSingleMemAlloc;
    decltype(&::TIFFGetField) GetField;
    decltype(&::TIFFGetFieldDefaulted) GetFieldDefaulted;
    decltype(&::TIFFIsTiled) IsTiled;
    decltype(&::TIFFScanlineSize) ScanlineSize;
    decltype(&::TIFFReadScanline) ReadScanline;
    decltype(&::TIFFNumberOfStrips) NumberOfStrips;
    decltype(&::TIFFComputeStrip) ComputeStrip;
    decltype(&::TIFFGetStrileOffset) GetStrileOffset;
    decltype(&::TIFFTileSize) TileSize;
    decltype(&::TIFFTileRowSize) TileRowSize;
    decltype(&::TIFFReadTile) ReadTile;
    decltype(&::TIFFRGBAImageOK) RGBAImageOK;
    decltype(&::TIFFRGBAImageBegin) RGBAImageBegin;
    decltype(&::TIFFRGBAImageGet) RGBAImageGet;
    decltype(&::TIFFRGBAImageEnd) RGBAImageEnd;
};

// The SONAME loaded: the major version whose interface tiffio.h describes.
inline constexpr const char* kTiffLibraryName = "libtiff.so.6";

// libtiff's calls, loaded on the first call (once per process, safe from
// any thread); null when it cannot be loaded or lacks one of them, and then
// *why says so (the loader's words, e.g. "libtiff.so.6: cannot open shared
// object file: No such file or directory"), for as long as the process runs.
const TiffCalls* tiffCalls(const char** why);

} // namespace pixbank
