// PNG through libpng. Palette pictures keep their palette (2-bit ones become
// 4-bit), 1-bit grey stays 1-bit, other grey becomes 8-bit, colour becomes
// 24-bit; 16-bit samples are scaled to 8 and alpha is laid over white paper.
#include "libs/pixbank3/PixBankInternal.h"
#include "libs/pixbank3/PngRowPipeline.h"

#include "libs/pixbank3/CodecLibraries.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace pixbank {
namespace {

// Everything the decoder allocates lives here, outside the frame that calls
// setjmp, so the error path can free it after libpng jumps back.
struct PngJob {
    // The input bytes and the read cursor. readBytes moves the cursor forward; after read_info it
    // marks where libpng stopped, and rowsAlongside hands that spot to the pipeline as the start
    // of the image data.
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint8_t* buffer = nullptr;
    png_bytep* rows = nullptr;
    dib* d = nullptr;
};

// The read callback for libpng. A request for more than size - pos bytes raises libpng's error.
// Because of that check, pos never passes size and the subtraction cannot wrap. A stop request
// also ends the read, and readUpTo is told how far the input has been consumed.
void readBytes(png_structp png, png_bytep out, size_t n) {
    auto* job = static_cast<PngJob*>(pngLib().get_io_ptr(png));
    if (n > job->size - job->pos)
        pngLib().error(png, "truncated");
    if (stopRequested())
        pngLib().error(png, "stopped");
    std::memcpy(out, job->data + job->pos, n);
    job->pos += n;
    readUpTo(job->data + job->pos);
}

// libpng's error handler must not return. It records the message through damaged and jumps back to
// the setjmp in decode, which then returns false.
[[noreturn]] void onError(png_structp png, png_const_charp message) {
    damaged(message);
    pngLib().longjmp(png, 1);
}
// Warnings are dropped, so only a real error ends the decode.
void onWarning(png_structp, png_const_charp) {}

enum class Layout { Packed, Palette2, Grey, GreyAlpha, Rgb, Rgba };

void convertRow(const PngJob& job, Layout layout, int32_t y, const uint8_t* src, size_t rowbytes,
                int64_t width) {
    // Packed copies rows as they are: palette at 1, 4 or 8 bits and 1-bit grey. Palette2 widens
    // each 2-bit index to a 4-bit nibble. For x = 5 it reads source byte 1 shifted by 4 and ORs
    // the result into the low nibble of output byte 2, because x is odd.
    uint8_t* out = rowOf(*job.d, y);
    switch (layout) {
    case Layout::Packed: std::memcpy(out, src, rowbytes); break;
    case Layout::Palette2:
        for (int64_t x = 0; x < width; ++x) {
            const int v = (src[x >> 2] >> (6 - 2 * (x & 3))) & 3;
            out[x >> 1] = static_cast<uint8_t>(out[x >> 1] | ((x & 1) ? v : v << 4));
        }
        break;
    case Layout::Grey: std::memcpy(out, src, static_cast<size_t>(width)); break;
    case Layout::GreyAlpha:
        for (int64_t x = 0; x < width; ++x)
            out[x] = overWhite(src[2 * x], src[2 * x + 1]);
        break;
    // RGB is written in B, G, R order. Rgba does the same, with each channel laid over white by
    // its alpha.
    case Layout::Rgb:
        for (int64_t x = 0; x < width; ++x) {
            out[3 * x] = src[3 * x + 2];
            out[3 * x + 1] = src[3 * x + 1];
            out[3 * x + 2] = src[3 * x];
        }
        break;
    case Layout::Rgba:
        for (int64_t x = 0; x < width; ++x) {
            const uint8_t a = src[4 * x + 3];
            out[3 * x] = overWhite(src[4 * x + 2], a);
            out[3 * x + 1] = overWhite(src[4 * x + 1], a);
            out[3 * x + 2] = overWhite(src[4 * x], a);
        }
        break;
    }
}

// The context that takeRow receives through a void pointer from the pipeline.
struct RowsTaken {
    const PngJob* job;
    Layout layout;
    size_t rowbytes;
    int64_t width;
};

// Returning false when rowDone refuses a row makes the pipeline stop and report the rows it handed
// so far.
bool takeRow(void* context, uint32_t y, const uint8_t* row, const uint8_t* inputPosition) {
    const auto& taken = *static_cast<const RowsTaken*>(context);
    convertRow(*taken.job, taken.layout, static_cast<int32_t>(y), row, taken.rowbytes, taken.width);
    if (!rowDone(*taken.job->d, static_cast<int32_t>(y)))
        return false;
    readUpTo(inputPosition);
    return true;
}

// The rows handed on with the inflating on a second thread, for the layouts
// that need no transformation of libpng's (8-bit samples without a
// transparent colour, palette indices). True when all rows went and the data
// was clean; otherwise *handed rows went, and libpng goes on from the start
// of the image data, where its reading stopped.
__attribute__((noinline)) bool rowsAlongside(const PngJob& job, Layout layout, size_t rowbytes, int colorType,
                                             int bitDepth, uint32_t* handed) {
    *handed = 0;
    const png_uint_32 width = pngLib().get_image_width(job.png, job.info);
    const png_uint_32 height = pngLib().get_image_height(job.png, job.info);
    int channels = 0;
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: channels = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: return false;
    }
    // Only palette data at any depth, or 8-bit samples without tRNS, can be used as libpng would
    // give them. Other formats need set_expand or set_scale_16, which the pipeline does not apply.
    if (colorType != PNG_COLOR_TYPE_PALETTE && (bitDepth != 8 || pngLib().get_valid(job.png, job.info, PNG_INFO_tRNS)))
        return false;
    PngRawRows raw;
    raw.width = width;
    raw.height = height;
    // For example, a 2-bit palette row 100 pixels wide takes (100*2+7)/8 = 25 bytes. If this
    // differs from libpng's rowbytes, libpng is transforming the row and the pipeline is not used.
    raw.rowBytes = (static_cast<size_t>(width) * static_cast<size_t>(channels * bitDepth) + 7) / 8;
    // Sub-byte depths still step back one byte when unfiltering, so the value is at least 1.
    raw.bytesPerPixel = std::max(1, channels * bitDepth / 8);
    if (raw.rowBytes != rowbytes)
        return false;
    // The length libpng allows an image-data chunk of this picture.
    const uint64_t rowFactor = uint64_t{width} * static_cast<uint64_t>(channels) + 1;
    // Traced for width 100 RGB and height 10: rowFactor is 301 and the start is 3010. Then 6 +
    // 5*(3010/301 + 1) = 61 is added, giving 3071, which is finally raised to at least
    // PNG_USER_CHUNK_MALLOC_MAX.
    uint64_t idatLimit = height > UINT32_MAX / rowFactor ? PNG_UINT_31_MAX : uint64_t{height} * rowFactor;
    idatLimit += 6 + 5 * (idatLimit / std::min<uint64_t>(rowFactor, 32566) + 1);
    idatLimit = std::min<uint64_t>(idatLimit, PNG_UINT_31_MAX);
    raw.idatLimit = static_cast<uint32_t>(std::max<uint64_t>(idatLimit, PNG_USER_CHUNK_MALLOC_MAX));
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Matches the quiet CRC action that decode sets for libpng in the same build.
    raw.checkCrc = false;
#ifdef PNG_IGNORE_ADLER32
    raw.checkAdler = false;
#endif
#endif
    RowsTaken taken{&job, layout, rowbytes, width};
    // The pipeline starts at job.pos and goes on only if the four bytes before it spell IDAT.
    return PngRowsAlongside(job.data, job.size, job.pos, raw, takeRow, &taken, handed);
}

// Only trivially destructible locals here: libpng leaves this frame by longjmp.
bool decode(PngJob& job) {
    // A nonzero return means onError jumped back here. readPng then frees whatever job holds.
    if (setjmp((*pngLib().set_longjmp_fn(job.png, longjmp, sizeof(jmp_buf)))))
        return false;
    pngLib().set_read_fn(job.png, &job, readBytes);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Let the fuzzer reach the decoder instead of stopping at every checksum.
    pngLib().set_crc_action(job.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    pngLib().set_option(job.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
#endif
    pngLib().read_info(job.png, job.info);
    const png_uint_32 width = pngLib().get_image_width(job.png, job.info);
    const png_uint_32 height = pngLib().get_image_height(job.png, job.info);
    const int bitDepth = pngLib().get_bit_depth(job.png, job.info);
    const int colorType = pngLib().get_color_type(job.png, job.info);

    Layout layout = Layout::Packed;
    int depth = 0;
    png_colorp plte = nullptr;
    int plteCount = 0;
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    // A palette picture without PLTE fails. Any tRNS alpha is fetched so that palette entries can
    // be laid over white.
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        if (!pngLib().get_PLTE(job.png, job.info, &plte, &plteCount))
            return false;
        if (pngLib().get_valid(job.png, job.info, PNG_INFO_tRNS))
            pngLib().get_tRNS(job.png, job.info, &alpha, &alphaCount, nullptr);
        // Depths 2 and 4 both become 4-bit, and only the 2-bit case needs its indices widened.
        depth = bitDepth == 1 ? 1 : bitDepth <= 4 ? 4 : 8;
        layout = bitDepth == 2 ? Layout::Palette2 : Layout::Packed;
    } else if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth == 1 &&
               !pngLib().get_valid(job.png, job.info, PNG_INFO_tRNS)) {
        // 1-bit grey without transparency is copied bit for bit.
        depth = 1;
    } else {
        // Low-depth grey is expanded to 8 bits, tRNS becomes an alpha channel and 16-bit samples
        // are scaled to 8. The colour bit of the type decides between 24-bit and 8-bit output.
        pngLib().set_expand(job.png);
        pngLib().set_scale_16(job.png);
        depth = (colorType & PNG_COLOR_MASK_COLOR) ? 24 : 8;
    }
    // More than one pass means the picture is interlaced. read_image must then assemble the whole
    // picture before any row is final.
    const int passes = pngLib().set_interlace_handling(job.png);
    pngLib().read_update_info(job.png, job.info);
    // The channel count after the transforms picks the layout. Grey with tRNS, for instance, comes
    // out with 2 channels and takes the GreyAlpha layout.
    if (depth == 8 || depth == 24) {
        switch (pngLib().get_channels(job.png, job.info)) {
        case 1: layout = Layout::Grey; break;
        case 2: layout = Layout::GreyAlpha; break;
        case 3: layout = Layout::Rgb; break;
        case 4: layout = Layout::Rgba; break;
        default: return false;
        }
    }
    if (!admit(width, height, depth))
        return false;
    const size_t rowbytes = pngLib().get_rowbytes(job.png, job.info);
    // Dividing instead of multiplying keeps the rowbytes*height check for the interlaced buffer
    // from overflowing.
    if (rowbytes == 0 || (passes > 1 && height > blockLimit() / rowbytes))
        return false;

    // Interlaced pictures get a whole dib at once, while the others start one that is filled row
    // by row. Both paths are checked through poi.
    if (passes > 1)
        newdib(job.d, static_cast<int32_t>(width), static_cast<int32_t>(height), depth, nullptr, 0);
    else
        beginPicture(*job.d, width, height, depth);
    if (!job.d->poi)
        return false;
    // Palette entries come in at most 256. An entry beyond the tRNS count is opaque.
    for (int i = 0; i < plteCount && i < 256; ++i) {
        const unsigned a = i < alphaCount ? alpha[i] : 255;
        setColor(*job.d, i, overWhite(plte[i].red, a), overWhite(plte[i].green, a), overWhite(plte[i].blue, a));
    }
    if (passes > 1) {
        // Interlaced rows arrive in passes: collect the whole picture first.
        job.buffer = static_cast<uint8_t*>(std::malloc(rowbytes * height));
        job.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
        if (!job.buffer || !job.rows)
            return false;
        for (png_uint_32 y = 0; y < height; ++y)
            job.rows[y] = job.buffer + rowbytes * y;
        pngLib().read_image(job.png, job.rows);
        for (png_uint_32 y = 0; y < height; ++y)
            convertRow(job, layout, static_cast<int32_t>(y), job.rows[y], rowbytes, width);
    } else {
        uint32_t handed = 0;
        // If the pipeline finished cleanly the picture is done. Otherwise its first handed rows
        // already sit in the dib.
        if (rowsHandedOn() && rowsAlongside(job, layout, rowbytes, colorType, bitDepth, &handed))
            return true;
        job.buffer = static_cast<uint8_t*>(std::malloc(rowbytes));
        if (!job.buffer)
            return false;
        // Rows handed on already are decoded again only to reach the fault.
        for (png_uint_32 y = 0; y < height; ++y) {
            // Every row is still read, so libpng's state follows the data up to any fault. Only
            // rows past the handed ones are converted.
            pngLib().read_row(job.png, job.buffer, nullptr);
            if (y < handed)
                continue;
            convertRow(job, layout, static_cast<int32_t>(y), job.buffer, rowbytes, width);
            if (!rowDone(*job.d, static_cast<int32_t>(y)))
                return false;
        }
    }
    return true;
}

} // namespace

void readPng(dib& d, const uint8_t* data, size_t size) {
    const char* why = nullptr;
    // Without a usable libpng the decoder reports why through noDecoder and leaves d untouched.
    if (!pngCalls(&why)) {
        noDecoder(why);
        return;
    }
    PngJob job;
    job.data = data;
    job.size = size;
    job.d = &d;
    job.png = pngLib().create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    // If the read struct cannot be made, the function returns without touching d.
    if (!job.png)
        return;
    job.info = pngLib().create_info_struct(job.png);
    const bool ok = job.info && decode(job);
    // Cleanup runs after decode whether it returned normally or by longjmp, because everything
    // lives in job. Passing null for info covers the case where create_info_struct failed.
    pngLib().destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
    std::free(job.buffer);
    std::free(job.rows);
    // A failed decode frees the partly built dib.
    if (!ok)
        freedib(&d);
}

} // namespace pixbank
