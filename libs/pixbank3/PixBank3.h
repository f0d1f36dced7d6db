/* Raster-image library: device-independent bitmaps in memory, reading picture
 * files, single-pixel access.
 *
 * A `dib` describes one bitmap. Rows are 4-byte aligned and stored bottom-up:
 * the picture row y counted from the top starts at
 *     poi + (height - 1 - y) * bytew.
 * A 24-bit pixel is the bytes blue, green, red; as a value it is
 * red + 256 * green + 65536 * blue. A 4-bit row holds two pixels per byte, the
 * left one in the high nibble; a 1-bit row eight, the left one in bit 7.
 * In pictures of 8 bits or fewer a pixel value is a colour-table index.
 *
 * Memory: the header with its colour table is one block (pmih), the pixels
 * another (poih); both come zero-filled from the allocator that freedib and
 * deldib return them to. One pixel block holds at most PIXBANK_MAX_BLOCK
 * bytes, so that every row offset fits a signed 32-bit integer.
 */
#ifndef LINOGRAPH_PIXBANK3_H
#define LINOGRAPH_PIXBANK3_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PIXBANK_MAX_BLOCK 0x7FFFFFFFu

typedef struct BitmapInfoHeader {
    uint32_t biSize;          /* 40 */
    int32_t biWidth;
    int32_t biHeight;         /* positive: bottom-up */
    uint16_t biPlanes;        /* 1 */
    uint16_t biBitCount;      /* 1, 4, 8 or 24 */
    uint32_t biCompression;   /* 0: uncompressed */
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} BitmapInfoHeader;

typedef struct RgbQuad {
    uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
} RgbQuad;

/* The header followed by the colour table (2^depth entries up to 8 bits). */
typedef struct DibInfo {
    BitmapInfoHeader bmiHeader;
    RgbQuad bmiColors[256];
} DibInfo;

typedef struct PaletteEntry {
    uint8_t peRed, peGreen, peBlue, peFlags;
} PaletteEntry;

/* Logical palette: the same colours as the colour table behind pmi. */
typedef struct LPAL {
    uint16_t ver;
    uint16_t num;
    PaletteEntry rgb0[256];
} LPAL;

typedef struct dib {
    DibInfo* pmi;       /* header and colour table; null: no picture */
    uintptr_t poih;      /* handle of the pixel block, 0 after a failure */
    uintptr_t pmih;      /* handle of the header block; equal to poih when shared */
    uint8_t* poi;        /* first byte of pixel memory; null: the record holds no picture */
    int32_t bytew;       /* bytes per stored row */
    uint8_t ispal;       /* set by the library, not read by the program */
    LPAL pal;            /* logical palette for depths up to 8 */
    void* NOTUSEDINFIXEDMEMlp;
    int32_t zoom;
    int32_t scx, scy;
    int32_t mx1, my1, mx2, my2;
} dib;

/* Fills *d with a new zero-filled bitmap of 1, 2, 4, 8, 16, 24 or 32 bits per
 * pixel (the readers deliver only 1, 4, 8 and 24). With palsrc, the first
 * palcount colour-table entries are taken from it; without, 1-bit pictures
 * get black (0) and white (1), 2-, 4- and 8-bit pictures a grey ramp. On
 * failure (bad size or depth, pixel block above the block limit, no memory)
 * the record is all zero: poi, poih, pmih and pmi empty, nothing held. */
void newdib(dib* d, int32_t width, int32_t height, int32_t bitsPerPixel, const DibInfo* palsrc,
            int32_t palcount);
/* Frees a bitmap made by newdib, OpenDib or copydib. */
void deldib(dib d);
/* Pixel value at (x, y), y from the top; -1 outside the picture or without one.
 * 16-bit pixels are the stored little-endian value; 32-bit ones read like
 * 24-bit ones (the fourth byte is ignored). */
int32_t getpixel(dib d, int32_t x, int32_t y);
/* Stores a value (index, or 24-bit colour); nothing happens outside the picture. */
void setpixel(dib d, int32_t x, int32_t y, int32_t value);

/* Reads the picture file fname (PNG, JPEG, TIFF, GIF, BMP, PNM) into *d at
 * depth 1, 4, 8 or 24. A 1-bit picture comes with index 0 as the darker
 * colour. A file that cannot be read gives a record with poi empty. */
void OpenDib(dib* d, const char* fname, int32_t flags, void* owner);
/* The same from bytes in memory (the fuzzer and tests use it). */
void OpenDibFromMemory(dib* d, const uint8_t* data, size_t size);

/* Why a picture could not be opened. */
typedef enum DibOpenStatus {
    DIBOPEN_OK = 0,
    DIBOPEN_NO_FILE,          /* the file does not exist */
    DIBOPEN_NO_ACCESS,        /* no permission to read it */
    DIBOPEN_NOT_A_FILE,       /* a folder or another kind that is no regular file */
    DIBOPEN_READ_ERROR,       /* the system refused to read it: systemError */
    DIBOPEN_UNKNOWN_FORMAT,   /* its first bytes are none of the formats read here */
    DIBOPEN_DAMAGED,          /* format: the format, detail: what the decoder found */
    DIBOPEN_TOO_MANY_PIXELS,  /* width x height above maxPixels */
    DIBOPEN_TOO_LARGE_BLOCK,  /* the pixels would not fit one pixel block */
    DIBOPEN_NOT_ENOUGH_MEMORY,/* need above available, found from the header */
    DIBOPEN_OUT_OF_MEMORY,    /* memory ran out while reading */
    DIBOPEN_CHANGED,          /* the file was cut short or written over while it was read */
    DIBOPEN_CANCELLED,        /* limits->stop asked the read to stop */
    DIBOPEN_NO_DECODER        /* format: the format, whose decoding library could not be
                                 loaded; detail: the loader's words */
} DibOpenStatus;

/* A taker of rows as they are decoded, so that a picture need not be held
 * whole. The PNG (not interlaced), JPEG and TIFF (one sample per pixel, in
 * strips or tiles) readers hand their rows on; the others, interlaced PNG,
 * 1-bit pictures (whose colours may be swapped once all is read) and any
 * picture begin() declines are read whole as without a taker. */
typedef struct DibRowSink {
    /* The picture's size and depth, once its header was admitted. Nonzero:
     * the rows are handed to row() and the record the open fills holds one
     * row only (with the colour table and the resolution); zero: the picture
     * is read whole. */
    int32_t (*begin)(void* context, int32_t width, int32_t height, int32_t bitsPerPixel);
    /* Row y (0 the top) is complete as the only row of *row, whose colour
     * table is complete too. Each row comes once, from the top down, on the
     * thread that called the open (the PNG and TIFF readers decode on a
     * second thread meanwhile). A read that fails after some rows still
     * fails as a whole. */
    void (*row)(void* context, const dib* row, int32_t y);
    void* context;
} DibRowSink;

/* Limits checked from the picture's header, before its pixels are allocated. */
typedef struct DibOpenLimits {
    uint64_t maxPixels; /* width x height allowed; 0: no cap */
    /* The memory everything done with a picture of this size will take
     * (null: the check of memory is skipped), and what there is. */
    uint64_t (*memoryNeed)(int32_t width, int32_t height, int32_t bitsPerPixel, void* context);
    void* context;
    uint64_t memoryAvailable;
    /* Where the rows go as they are decoded (null: the picture is read whole). */
    const struct DibRowSink* rowSink;
    /* Asked row by row (and by the PNG reader at each block of its data)
     * on the thread that called the open; nonzero stops the read, which
     * then fails with DIBOPEN_CANCELLED (null: never). */
    int32_t (*stop)(void* stopContext);
    void* stopContext;
} DibOpenLimits;

typedef struct DibOpenResult {
    int32_t status;      /* a DibOpenStatus */
    int32_t systemError; /* errno for the file errors, else 0 */
    int32_t width, height, bitsPerPixel; /* as the header claims, once it was read */
    uint64_t maxPixels;  /* the cap that was applied */
    uint64_t need, available; /* bytes, for DIBOPEN_NOT_ENOUGH_MEMORY */
    char format[8];      /* "PNG", "JPEG", "TIFF", "GIF", "BMP", "PNM" once told */
    char detail[120];    /* the decoder's own words about the damage, may be empty */
} DibOpenResult;

/* OpenDib with limits (may be null) and the reason of a failure (result may
 * be null). Only the first bytes are read before the format and the header
 * are checked; the rest of the file is mapped, not read whole. A file cut
 * short or written over while it is read (its size or its modification or
 * change time differ after the read) gives DIBOPEN_CHANGED, never a SIGBUS:
 * the library installs a SIGBUS handler for the pages of its maps, and
 * hands every other SIGBUS to the handler that was there before. Returns the
 * status, DIBOPEN_OK when *d holds the picture. */
int32_t OpenDibChecked(dib* d, const char* fname, const DibOpenLimits* limits, DibOpenResult* result);
/* The same from an open descriptor (standard input, 0). A regular file read
 * from its start is mapped as above. A stream (a pipe, a terminal, a device)
 * is read into memory: its header is checked against the limits as soon as it
 * has arrived, and what is held stays within them (the bytes a file of a
 * picture under maxPixels can have, and, counted with the conversion's need,
 * memoryAvailable). The descriptor stays open. */
int32_t OpenDibFromDescriptorChecked(dib* d, int fd, const DibOpenLimits* limits, DibOpenResult* result);
/* The same from bytes in memory. */
int32_t OpenDibFromMemoryChecked(dib* d, const uint8_t* data, size_t size, const DibOpenLimits* limits,
                                 DibOpenResult* result);

/* Lowers the pixel-block limit for every later allocation (tests and the
 * fuzzer use it to keep memory small); 0 or a value above PIXBANK_MAX_BLOCK
 * restores PIXBANK_MAX_BLOCK. Returns the limit that was in force. */
size_t PixBankSetMaxBlock(size_t limit);

/* Filter of the open dialog: description|patterns|description|patterns... */
const char* GetDIBOpenFilter(void);

/* Helpers of the program side. */
void freedib(dib* d);
int32_t dibwidth(dib d);
int32_t dibheight(dib d);
int32_t dibbitcount(dib d);
int32_t dibcolorcount(dib d);
/* An independent copy; poi empty when memory runs out (the caller reports it). */
dib copydib(dib src);

/* Address of row y (counted from the top) of a picture. */
static inline uint8_t* dibrow(const dib* d, int32_t y) {
    return d->poi + (int64_t)(d->pmi->bmiHeader.biHeight - 1 - y) * d->bytew;
}

#ifdef __cplusplus
}
#endif

#endif
