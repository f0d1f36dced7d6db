// The codec libraries (libtiff, libpng with zlib, libjpeg, giflib; ISA-L
// where the build has it), loaded by their SONAMEs the first time a picture
// of their format is read, not when the program starts: loading and binding
// them cost a conversion of a small picture in any other format about half
// of what potrace takes for the whole (bench/startup, docs/benchmarks.md);
// libtiff alone brings seven libraries with it. Each table holds the calls
// its reader makes, named as in the library's header without its prefix.
#pragma once

#include <zlib.h>
#ifdef LINOGRAPH_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif
#include <cstdio> // jpeglib.h needs FILE
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace pixbank {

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

struct PngCalls {
    decltype(&::png_create_read_struct) create_read_struct;
    decltype(&::png_create_info_struct) create_info_struct;
    decltype(&::png_destroy_read_struct) destroy_read_struct;
    decltype(&::png_set_longjmp_fn) set_longjmp_fn;
    decltype(&::png_longjmp) longjmp;
    decltype(&::png_error) error;
    decltype(&::png_get_io_ptr) get_io_ptr;
    decltype(&::png_set_read_fn) set_read_fn;
    decltype(&::png_set_crc_action) set_crc_action;
    decltype(&::png_set_option) set_option;
    decltype(&::png_read_info) read_info;
    decltype(&::png_get_image_width) get_image_width;
    decltype(&::png_get_image_height) get_image_height;
    decltype(&::png_get_bit_depth) get_bit_depth;
    decltype(&::png_get_color_type) get_color_type;
    decltype(&::png_get_PLTE) get_PLTE;
    decltype(&::png_get_valid) get_valid;
    decltype(&::png_get_tRNS) get_tRNS;
    decltype(&::png_set_expand) set_expand;
    decltype(&::png_set_scale_16) set_scale_16;
    decltype(&::png_set_interlace_handling) set_interlace_handling;
    decltype(&::png_read_update_info) read_update_info;
    decltype(&::png_get_channels) get_channels;
    decltype(&::png_get_rowbytes) get_rowbytes;
    decltype(&::png_read_image) read_image;
    decltype(&::png_read_row) read_row;
    // zlib, for the inflating beside libpng (PngRowPipeline.cpp).
    decltype(&::inflateInit_) inflateInit_;
    decltype(&::inflate) inflate;
    decltype(&::inflateEnd) inflateEnd;
    decltype(&::inflateValidate) inflateValidate;
    decltype(&::crc32) crc32;
#ifdef LINOGRAPH_HAVE_ISAL
    // ISA-L's inflater; null where libisal cannot be loaded (zlib inflates then).
    decltype(&::isal_inflate_init) isal_inflate_init;
    decltype(&::isal_inflate) isal_inflate;
#endif
};

struct JpegCalls {
    decltype(&::jpeg_std_error) std_error;
    decltype(&::jpeg_CreateDecompress) CreateDecompress;
    decltype(&::jpeg_destroy_decompress) destroy_decompress;
    decltype(&::jpeg_mem_src) mem_src;
    decltype(&::jpeg_read_header) read_header;
    decltype(&::jpeg_calc_output_dimensions) calc_output_dimensions;
    decltype(&::jpeg_start_decompress) start_decompress;
    decltype(&::jpeg_read_scanlines) read_scanlines;
    decltype(&::jpeg_finish_decompress) finish_decompress;
};

struct GifCalls {
    decltype(&::DGifOpen) DGifOpen;
    decltype(&::DGifCloseFile) DGifCloseFile;
    decltype(&::DGifGetRecordType) DGifGetRecordType;
    decltype(&::DGifGetExtension) DGifGetExtension;
    decltype(&::DGifGetExtensionNext) DGifGetExtensionNext;
    decltype(&::DGifGetImageDesc) DGifGetImageDesc;
    decltype(&::DGifGetLine) DGifGetLine;
    decltype(&::GifErrorString) GifErrorString;
};

// Each: the library's calls, loaded on the first call (once per process,
// safe from any thread); null when the library cannot be loaded or lacks a
// call, and then *why (when why is given) holds the loader's words, e.g.
// "libtiff.so.6: cannot open shared object file: No such file or
// directory", for as long as the process runs. A loaded library stays
// loaded until the process ends.
const TiffCalls* tiffCalls(const char** why);
const PngCalls* pngCalls(const char** why);
const JpegCalls* jpegCalls(const char** why);
const GifCalls* gifCalls(const char** why);

// The calls of a library whose reader found it loaded (the call above
// returned its table); for the reader's helpers.
inline const TiffCalls& tiffLib() { return *tiffCalls(nullptr); }
inline const PngCalls& pngLib() { return *pngCalls(nullptr); }
inline const JpegCalls& jpegLib() { return *jpegCalls(nullptr); }
inline const GifCalls& gifLib() { return *gifCalls(nullptr); }

} // namespace pixbank
