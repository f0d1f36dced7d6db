// JPEG through libjpeg-turbo: grey pictures become 8-bit grey, colour ones
// 24-bit (decoded straight into blue-green-red rows), CMYK and YCCK are
// converted to RGB. A picture whose data ends early or is corrupt is refused:
// libjpeg reads on over such damage with a warning and fills what it lost
// with grey, which a threshold turns into a block of ink or a hole.
#include "libs/pixbank3/PixBankInternal.h"

#include "libs/pixbank3/CodecLibraries.h"

#include <jerror.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

namespace pixbank {
namespace {

// More scans than any real progressive picture has; beyond it a crafted file
// could keep the decoder busy for minutes.
constexpr int kMaxScans = 1000;

struct JpegJob {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    bool damagedData = false; // libjpeg warned of lost or corrupt data
    uint8_t* buffer = nullptr;
    dib* d = nullptr;
};

JpegJob* jobOf(j_common_ptr c) { return reinterpret_cast<JpegJob*>(c->client_data); }

[[noreturn]] void onError(j_common_ptr c) {
    char message[JMSG_LENGTH_MAX] = {};
    c->err->format_message(c, message);
    damaged(message);
    std::longjmp(jobOf(c)->jump, 1);
}
// The warnings that mean pixels were lost or decoded from corrupt data: the
// end of the data, and every "Corrupt JPEG data" but that of an ICC profile,
// which is not used (not those about an unknown JFIF revision or Adobe
// transform code). The arithmetic decoder's one is not in every jerror.h,
// hence the words.
bool losesData(j_common_ptr c) {
    const int code = c->err->msg_code;
    switch (code) {
    case JWRN_BOGUS_ICC: return false;
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL: return true;
    default: break;
    }
    const char* text = code >= 0 && code <= c->err->last_jpeg_message ? c->err->jpeg_message_table[code] : nullptr;
    return text != nullptr && std::strncmp(text, "Corrupt JPEG data", 17) == 0;
}
void onMessage(j_common_ptr c, int level) {
    if (level < 0 && losesData(c)) {
        char message[JMSG_LENGTH_MAX] = {};
        c->err->format_message(c, message);
        damaged(message);
        jobOf(c)->damagedData = true;
    }
}
void onOutput(j_common_ptr) {}
void onProgress(j_common_ptr c) {
    if (c->is_decompressor) {
        auto* cinfo = reinterpret_cast<j_decompress_ptr>(c);
        if (cinfo->input_scan_number > kMaxScans)
            std::longjmp(jobOf(c)->jump, 1);
    }
}

// Only trivially destructible locals here: errors leave this frame by longjmp.
bool decode(JpegJob& job, const uint8_t* data, size_t size) {
    if (setjmp(job.jump))
        return false;
    jpegLib().CreateDecompress(&job.cinfo, JPEG_LIB_VERSION, sizeof(job.cinfo));
    job.cinfo.client_data = &job;
    job.cinfo.progress = &job.progress;
    jpegLib().mem_src(&job.cinfo, data, static_cast<unsigned long>(size));
    if (jpegLib().read_header(&job.cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    int depth = 24;
    bool cmyk = false;
    switch (job.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        job.cinfo.out_color_space = JCS_GRAYSCALE;
        depth = 8;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        job.cinfo.out_color_space = JCS_CMYK;
        cmyk = true;
        break;
    default: job.cinfo.out_color_space = JCS_EXT_BGR; break;
    }
    // The decoder's own buffers (whole-picture coefficients of progressive
    // files) are held to the size of the picture's pixel block.
    job.cinfo.mem->max_memory_to_use = static_cast<long>(blockLimit());
    jpegLib().calc_output_dimensions(&job.cinfo);
    const JDIMENSION width = job.cinfo.output_width, height = job.cinfo.output_height;
    if (!admit(width, height, depth))
        return false;
    if (!beginPicture(*job.d, width, height, depth))
        return false;
    jpegLib().start_decompress(&job.cinfo);
    if (cmyk) {
        job.buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * 4));
        if (!job.buffer)
            return false;
    }
    // Adobe writes CMYK inverted (0 is full ink); other writers do not.
    const bool inverted = job.cinfo.saw_Adobe_marker;
    while (job.cinfo.output_scanline < height) {
        const int32_t y = static_cast<int32_t>(job.cinfo.output_scanline);
        uint8_t* out = rowOf(*job.d, y);
        JSAMPROW row = cmyk ? job.buffer : out;
        if (jpegLib().read_scanlines(&job.cinfo, &row, 1) != 1)
            return false;
        if (cmyk) {
            for (JDIMENSION x = 0; x < width; ++x) {
                const uint8_t* s = job.buffer + 4 * x;
                const unsigned k = inverted ? s[3] : 255u - s[3];
                for (int ch = 0; ch < 3; ++ch) {
                    const unsigned v = inverted ? s[2 - ch] : 255u - s[2 - ch];
                    out[3 * x + ch] = static_cast<uint8_t>((v * k + 127) / 255);
                }
            }
        }
        if (job.damagedData)
            return false;
        if (!rowDone(*job.d, y))
            return false;
        readUpTo(job.cinfo.src->next_input_byte);
    }
    // The end of the scan is read here: data beyond the last row and before
    // the end marker are told of only now.
    jpegLib().finish_decompress(&job.cinfo);
    return !job.damagedData;
}

} // namespace

void readJpeg(dib& d, const uint8_t* data, size_t size) {
    const char* why = nullptr;
    if (!jpegCalls(&why)) {
        noDecoder(why);
        return;
    }
    auto* job = new (std::nothrow) JpegJob();
    if (!job)
        return;
    job->d = &d;
    job->cinfo.client_data = job;
    job->cinfo.err = jpegLib().std_error(&job->err);
    job->err.error_exit = onError;
    job->err.emit_message = onMessage;
    job->err.output_message = onOutput;
    job->progress.progress_monitor = onProgress;
    const bool ok = decode(*job, data, size);
    jpegLib().destroy_decompress(&job->cinfo);
    std::free(job->buffer);
    delete job;
    if (!ok)
        freedib(&d);
}

} // namespace pixbank
