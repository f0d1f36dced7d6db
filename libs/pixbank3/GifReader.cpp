// GIF through giflib: the first frame on its logical screen. The transparent
// colour, and the screen around a smaller frame, become white paper.
#include "libs/pixbank3/PixBankInternal.h"

#include "libs/pixbank3/CodecLibraries.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pixbank {
namespace {

struct MemoryInput {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// giflib's input callback: copies at most the bytes left, so near the end it returns fewer than
// asked, and 0 once all are read. pos only grows by count, so it never passes size.
int readInput(GifFileType* gif, GifByteType* out, int n) {
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    if (n <= 0)
        return 0;
    const size_t count = std::min(static_cast<size_t>(n), in->size - in->pos);
    std::memcpy(out, in->data + in->pos, count);
    in->pos += count;
    return static_cast<int>(count);
}

// Depth 4 keeps an even x in the high nibble: x = 5 goes into byte 2's low nibble, keeping its
// high one. Depth 1 puts the leftmost pixel in bit 7: x = 10 sets mask 0x20 in byte 1, and any
// nonzero v sets the bit.
void putIndex(dib& d, int depth, int32_t x, int32_t y, unsigned v) {
    uint8_t* row = dibrow(&d, y);
    if (depth == 8) {
        row[x] = static_cast<uint8_t>(v);
    } else if (depth == 4) {
        row[x >> 1] = static_cast<uint8_t>((x & 1) ? (row[x >> 1] & 0xF0) | v : (row[x >> 1] & 0x0F) | (v << 4));
    } else {
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<uint8_t>(v ? row[x >> 3] | mask : row[x >> 3] & ~mask);
    }
}

// Closes the GIF and frees the line on every way out of decode, failures included.
struct GifJob {
    GifFileType* gif = nullptr;
    GifPixelType* line = nullptr;
    ~GifJob() {
        int error = 0;
        if (gif)
            gifLib().DGifCloseFile(gif, &error);
        std::free(line);
    }
};

bool decode(GifJob& job, dib& d) {
    GifFileType* gif = job.gif;
    // Set by the last graphics control extension seen before the image.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (gifLib().DGifGetRecordType(gif, &type) == GIF_ERROR)
            return false;
        if (type == TERMINATE_RECORD_TYPE)
            return false; // no picture in the file
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (gifLib().DGifGetExtension(gif, &code, &ext) == GIF_ERROR)
                return false;
            // ext[0] is the block's length; bit 0 of ext[1] flags a transparent colour whose index
            // is ext[4].
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                transparent = (ext[1] & 1) ? ext[4] : -1;
            // The sub-blocks must all be read before the next record can be.
            while (ext)
                if (gifLib().DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
                    return false;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            return false;
        if (gifLib().DGifGetImageDesc(gif) == GIF_ERROR)
            return false;
        break;
    }

    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0 || map->ColorCount > 256 || frame.Width <= 0 || frame.Height <= 0 ||
        frame.Left < 0 || frame.Top < 0)
        return false;
    const int colors = map->ColorCount;
    // 2 colours give depth 1, 16 give 4, and 17 give 8.
    const int depth = colors <= 2 ? 1 : colors <= 16 ? 4 : 8;
    // The screen is grown to fit a frame that reaches past it: a screen 100 wide with a frame at
    // Left 90, Width 20 gives 110.
    const int64_t width = std::max<int64_t>(gif->SWidth, int64_t{frame.Left} + frame.Width);
    const int64_t height = std::max<int64_t>(gif->SHeight, int64_t{frame.Top} + frame.Height);
    if (!admit(width, height, depth))
        return false;
    job.line = static_cast<GifPixelType*>(std::malloc(static_cast<size_t>(frame.Width)));
    if (!job.line)
        return false;
    newdib(&d, static_cast<int32_t>(width), static_cast<int32_t>(height), depth, nullptr, 0);
    if (!d.poi)
        return false;
    for (int i = 0; i < colors; ++i)
        setColor(d, i, map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    // An out-of-range background index falls back to 0; a transparent index replaces it and is
    // painted white.
    unsigned paper = gif->SBackGroundColor < colors ? static_cast<unsigned>(gif->SBackGroundColor) : 0;
    if (transparent >= 0 && transparent < colors) {
        paper = static_cast<unsigned>(transparent);
        setColor(d, transparent, 255, 255, 255);
    }
    const bool frameCoversScreen = frame.Left == 0 && frame.Top == 0 && frame.Width == width && frame.Height == height;
    if (paper != 0 && !frameCoversScreen) {
        // Depth 4 repeats the index in both nibbles (3 gives 0x33); depth 1 sets every bit. The
        // fill is skipped when the frame writes every pixel of the picture.
        const unsigned fill = depth == 8 ? paper : depth == 4 ? paper * 0x11u : 0xFFu;
        std::memset(d.poi, static_cast<int>(fill), static_cast<size_t>(d.bytew) * static_cast<size_t>(height));
    }

    // Interlaced frames store every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
    static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    int64_t decoded = 0;
    for (int pass = 0; pass < passes; ++pass) {
        // Interlaced, a 10-row frame reads rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        for (int r = frame.Interlace ? start[pass] : 0; r < frame.Height; r += frame.Interlace ? step[pass] : 1) {
            // Every so many rows in file order, whatever the interlacing: a
            // sheet of a hundred million pixels takes longer than a stop may wait.
            if ((decoded++ & 63) == 0 && stopRequested())
                return false;
            if (gifLib().DGifGetLine(gif, job.line, frame.Width) == GIF_ERROR)
                return false;
            for (int x = 0; x < frame.Width; ++x) {
                // An index beyond the colour map becomes paper.
                const unsigned v = job.line[x] < colors ? job.line[x] : paper;
                putIndex(d, depth, frame.Left + x, frame.Top + r, v);
            }
        }
    }
    return true;
}

} // namespace

void readGif(dib& d, const uint8_t* data, size_t size) {
    const char* why = nullptr;
    if (!gifCalls(&why)) {
        noDecoder(why);
        return;
    }
    MemoryInput input{data, size, 0};
    bool ok = false;
    {
        GifJob job;
        int error = 0;
        job.gif = gifLib().DGifOpen(&input, readInput, &error);
        ok = job.gif && decode(job, d);
        if (!ok) {
            // When DGifOpen failed only error holds the code. Failures that giflib did not record,
            // such as no image or a stop, report nothing here.
            const int code = job.gif ? job.gif->Error : error;
            const char* message = code != 0 ? gifLib().GifErrorString(code) : nullptr;
            if (message)
                damaged(message);
        }
    }
    if (!ok)
        freedib(&d);
}

} // namespace pixbank
