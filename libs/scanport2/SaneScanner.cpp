#include "libs/scanport2/SaneScanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <set>
#include <thread>

namespace scanport2 {

namespace {

// One SANE user at a time in the process.
std::mutex& SaneLock() {
    static std::mutex lock;
    return lock;
}

// sane_init ... sane_exit.
class SaneSession {
public:
    SaneSession() {
        SANE_Int version = 0;
        status_ = sane_init(&version, nullptr);
    }
    ~SaneSession() {
        if (status_ == SANE_STATUS_GOOD) sane_exit();
    }
    SaneSession(const SaneSession&) = delete;
    SaneSession& operator=(const SaneSession&) = delete;
    SANE_Status status() const { return status_; }

private:
    SANE_Status status_;
};

std::string Text(SANE_String_Const s) { return s != nullptr ? std::string(s) : std::string(); }

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- Options -------------------------------------------------------------

class Options {
public:
    explicit Options(SANE_Handle h) : h_(h) {}

    // The index of the active option with this name that can be set (or,
    // with settable false, that can be read at least).
    std::optional<SANE_Int> Find(const char* name, bool settable = true) const {
        SANE_Int count = 0;
        const SANE_Option_Descriptor* first = sane_get_option_descriptor(h_, 0);
        if (first == nullptr || first->type != SANE_TYPE_INT ||
            sane_control_option(h_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
            return std::nullopt;
        for (SANE_Int i = 1; i < count; ++i) {
            const SANE_Option_Descriptor* d = sane_get_option_descriptor(h_, i);
            if (d == nullptr || d->name == nullptr || std::strcmp(d->name, name) != 0) continue;
            if (!SANE_OPTION_IS_ACTIVE(d->cap) || (settable && !SANE_OPTION_IS_SETTABLE(d->cap))) return std::nullopt;
            return i;
        }
        return std::nullopt;
    }

    const SANE_Option_Descriptor* Descriptor(SANE_Int i) const { return sane_get_option_descriptor(h_, i); }

    // The string-list choices of an option (empty for other constraints).
    std::vector<std::string> Choices(SANE_Int i) const {
        std::vector<std::string> result;
        const SANE_Option_Descriptor* d = Descriptor(i);
        if (d != nullptr && d->type == SANE_TYPE_STRING && d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
            for (const SANE_String_Const* s = d->constraint.string_list; s != nullptr && *s != nullptr; ++s)
                result.emplace_back(*s);
        return result;
    }

    std::string GetString(SANE_Int i) const {
        const SANE_Option_Descriptor* d = Descriptor(i);
        if (d == nullptr || d->type != SANE_TYPE_STRING || d->size <= 0) return std::string();
        std::vector<char> buffer(static_cast<std::size_t>(d->size) + 1, '\0');
        if (sane_control_option(h_, i, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD)
            return std::string();
        return std::string(buffer.data());
    }

    bool SetString(SANE_Int i, const std::string& value) {
        const SANE_Option_Descriptor* d = Descriptor(i);
        if (d == nullptr || d->type != SANE_TYPE_STRING || d->size <= 0) return false;
        std::vector<char> buffer(std::max<std::size_t>(static_cast<std::size_t>(d->size), value.size() + 1), '\0');
        std::memcpy(buffer.data(), value.c_str(), value.size());
        return sane_control_option(h_, i, SANE_ACTION_SET_VALUE, buffer.data(), nullptr) == SANE_STATUS_GOOD;
    }

    // Numbers of int or fixed options, in the option's own unit.
    bool SetNumber(SANE_Int i, double value) {
        const SANE_Option_Descriptor* d = Descriptor(i);
        if (d == nullptr || d->size != static_cast<SANE_Int>(sizeof(SANE_Word))) return false;
        SANE_Word w;
        if (d->type == SANE_TYPE_INT) w = static_cast<SANE_Word>(std::lround(value));
        else if (d->type == SANE_TYPE_FIXED) w = SANE_FIX(value);
        else return false;
        return sane_control_option(h_, i, SANE_ACTION_SET_VALUE, &w, nullptr) == SANE_STATUS_GOOD;
    }

    // The current value of an int or fixed option, in its own unit.
    std::optional<double> GetNumber(SANE_Int i) const {
        const SANE_Option_Descriptor* d = Descriptor(i);
        if (d == nullptr || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) ||
            d->size != static_cast<SANE_Int>(sizeof(SANE_Word)))
            return std::nullopt;
        SANE_Word w = 0;
        if (sane_control_option(h_, i, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD) return std::nullopt;
        return Number(d, w);
    }

    double Number(const SANE_Option_Descriptor* d, SANE_Word w) const {
        return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w);
    }

    // The values a numeric option offers that lie nearest to target: the
    // range clamped and stepped by its quantum, or the nearest list entry.
    std::optional<double> Nearest(SANE_Int i, double target) const {
        const SANE_Option_Descriptor* d = Descriptor(i);
        if (d == nullptr || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED)) return std::nullopt;
        if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range != nullptr) {
            const double lo = Number(d, d->constraint.range->min), hi = Number(d, d->constraint.range->max);
            const double q = Number(d, d->constraint.range->quant);
            double v = std::clamp(target, lo, hi);
            if (q > 0) v = std::min(hi, lo + std::round((v - lo) / q) * q);
            return v;
        }
        if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list != nullptr) {
            const SANE_Word* list = d->constraint.word_list;
            std::optional<double> best;
            for (SANE_Word k = 1; k <= list[0]; ++k) {
                const double v = Number(d, list[k]);
                if (!best || std::fabs(v - target) < std::fabs(*best - target)) best = v;
            }
            return best;
        }
        return target;
    }

    // The lowest or highest value of a ranged option.
    std::optional<double> RangeEnd(SANE_Int i, bool high) const {
        const SANE_Option_Descriptor* d = Descriptor(i);
        if (d == nullptr || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED)) return std::nullopt;
        if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range != nullptr)
            return Number(d, high ? d->constraint.range->max : d->constraint.range->min);
        if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list != nullptr &&
            d->constraint.word_list[0] > 0) {
            const SANE_Word* list = d->constraint.word_list;
            double best = Number(d, list[1]);
            for (SANE_Word k = 2; k <= list[0]; ++k)
                best = high ? std::max(best, Number(d, list[k])) : std::min(best, Number(d, list[k]));
            return best;
        }
        return std::nullopt;
    }

private:
    SANE_Handle h_;
};

// The names devices give each mode, the standard one first.
const std::vector<std::string>& ModeNames(ScanMode mode) {
    static const std::vector<std::string> lineart = {"lineart", "binary", "black & white", "black and white", "bw"};
    static const std::vector<std::string> gray = {"gray", "grayscale", "grey", "greyscale", "true gray"};
    static const std::vector<std::string> color = {"color", "colour", "24bit color", "rgb"};
    switch (mode) {
    case ScanMode::Lineart: return lineart;
    case ScanMode::Gray: return gray;
    default: return color;
    }
}

std::optional<std::string> OfferedMode(const std::vector<std::string>& choices, ScanMode mode) {
    for (const std::string& wanted : ModeNames(mode))
        for (const std::string& c : choices)
            if (Lower(c) == wanted) return c;
    return std::nullopt;
}

void SetDepth(Options& options, int depth) {
    if (auto i = options.Find(SANE_NAME_BIT_DEPTH)) {
        const SANE_Option_Descriptor* d = options.Descriptor(*i);
        if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list != nullptr) {
            const SANE_Word* list = d->constraint.word_list;
            for (SANE_Word k = 1; k <= list[0]; ++k)
                if (list[k] == depth) options.SetNumber(*i, depth);
        } else {
            options.SetNumber(*i, depth);
        }
    }
}

// Mode, depth, resolution and scan area, as far as the device has them. A
// value the device refuses leaves its own.
void ApplySettings(SANE_Handle h, const ScanSettings& settings) {
    Options options(h);
    if (!settings.source.empty())
        if (auto i = options.Find(SANE_NAME_SCAN_SOURCE)) options.SetString(*i, settings.source);
    if (auto i = options.Find(SANE_NAME_SCAN_MODE)) {
        const std::vector<std::string> choices = options.Choices(*i);
        std::optional<std::string> mode = OfferedMode(choices, settings.mode);
        int depth = settings.depth != 0 ? settings.depth : settings.mode == ScanMode::Lineart ? 0 : 8;
        // Without a line-art mode, line art is grey at one bit.
        if (!mode && settings.mode == ScanMode::Lineart) {
            mode = OfferedMode(choices, ScanMode::Gray);
            depth = 1;
        }
        if (mode) options.SetString(*i, *mode);
        if (depth != 0) SetDepth(options, depth);
    } else if (settings.mode != ScanMode::Lineart || settings.depth != 0) {
        SetDepth(options, settings.depth != 0 ? settings.depth : 8);
    }
    if (auto i = options.Find(SANE_NAME_SCAN_RESOLUTION))
        if (auto v = options.Nearest(*i, settings.resolution)) options.SetNumber(*i, *v);
    // The whole area: top-left at its lowest, bottom-right at its highest.
    const std::pair<const char*, bool> corners[] = {
        {SANE_NAME_SCAN_TL_X, false}, {SANE_NAME_SCAN_TL_Y, false}, {SANE_NAME_SCAN_BR_X, true}, {SANE_NAME_SCAN_BR_Y, true}};
    for (const auto& [name, high] : corners)
        if (auto i = options.Find(name))
            if (auto v = options.RangeEnd(*i, high)) options.SetNumber(*i, *v);
}

// The resolution the device scans at, as it says after the settings: its
// separate horizontal and vertical resolutions where it has them, else the
// one for both. 0 where it says none (a device without the option, a value
// that is no resolution).
struct ScanResolution {
    double x = 0, y = 0;
};

ScanResolution DeviceResolution(SANE_Handle h) {
    const Options options(h);
    auto value = [&options](const char* name) -> std::optional<double> {
        const std::optional<SANE_Int> i = options.Find(name, false);
        if (!i || options.Descriptor(*i)->unit != SANE_UNIT_DPI) return std::nullopt;
        const std::optional<double> v = options.GetNumber(*i);
        if (v && std::isfinite(*v) && *v > 0) return v;
        return std::nullopt;
    };
    ScanResolution r;
    const std::optional<double> both = value(SANE_NAME_SCAN_RESOLUTION);
    const std::optional<double> x = value(SANE_NAME_SCAN_X_RESOLUTION);
    const std::optional<double> y = value(SANE_NAME_SCAN_Y_RESOLUTION);
    r.x = x ? *x : both ? *both : 0;
    r.y = y ? *y : both ? *both : r.x;
    if (!(r.x > 0) || !(r.y > 0)) r = ScanResolution();
    return r;
}

// A feeder scans page after page; a flatbed one page.
bool FromFeeder(SANE_Handle h) {
    Options options(h);
    auto i = options.Find(SANE_NAME_SCAN_SOURCE);
    if (!i) return false;
    const std::string source = Lower(options.GetString(*i));
    return source.find("adf") != std::string::npos || source.find("feeder") != std::string::npos;
}

ScanStatus StatusOf(SANE_Status s) {
    switch (s) {
    case SANE_STATUS_GOOD:
    case SANE_STATUS_EOF: return ScanStatus::Done;
    case SANE_STATUS_CANCELLED: return ScanStatus::Cancelled;
    case SANE_STATUS_DEVICE_BUSY: return ScanStatus::Busy;
    case SANE_STATUS_NO_MEM: return ScanStatus::OutOfMemory;
    default: return ScanStatus::DeviceError;
    }
}

// ---- Reader threads ----------------------------------------------------------

// The threads of this process, by id.
std::set<long> ProcessThreads() {
    std::set<long> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(dir)) {
            char* end = nullptr;
            const long id = std::strtol(e->d_name, &end, 10);
            if (end != e->d_name && *end == '\0') ids.insert(id);
        }
        closedir(dir);
    }
    return ids;
}

// Whether a thread of this process has ended or waits in a call where an
// asynchronous cancel is harmless: a read, write, poll or sleep on the
// device, its pipe or the clock. A thread that runs, or sits in any other
// call (a futex of a lock, the munmap of a free), may hold a lock that a
// cancel would leave locked.
bool QuietForCancel(long tid) {
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::FILE* f = std::fopen((task + "/syscall").c_str(), "r");
    if (f == nullptr && errno != ENOENT && errno != ESRCH) {
        // Where the call cannot be read, a thread that sleeps will do.
        f = std::fopen((task + "/stat").c_str(), "r");
        if (f == nullptr) return true;
        char state = 0;
        const bool read = std::fscanf(f, "%*d (%*[^)]) %c", &state) == 1;
        std::fclose(f);
        return !read || state == 'S' || state == 'D';
    }
    if (f == nullptr) return true; // ended
    char word[32] = {};
    const bool read = std::fscanf(f, "%31s", word) == 1;
    std::fclose(f);
    if (!read) return true; // ended while being read
    char* end = nullptr;
    const long nr = std::strtol(word, &end, 10);
    if (end == word || *end != '\0') return false; // "running"
    switch (nr) {
    case SYS_read: case SYS_write: case SYS_readv: case SYS_writev: case SYS_pread64: case SYS_pwrite64:
    case SYS_poll: case SYS_ppoll: case SYS_select: case SYS_pselect6: case SYS_epoll_wait: case SYS_epoll_pwait:
    case SYS_nanosleep: case SYS_clock_nanosleep: case SYS_ioctl: case SYS_recvfrom: case SYS_sendto:
        return true;
    default:
        return false;
    }
}

// The reader threads a backend starts with sane_start. Backends built on
// sanei_thread (SANE's test backend among them) read the device in a thread
// of this process and end it with an asynchronous pthread_cancel: in
// sane_cancel, and in the sane_read that returns the frame's last bytes. A
// reader caught that way inside malloc or free leaves the allocator locked;
// it then hangs on its way out and the backend's join with it never
// returns. So before either call the scan waits until every reader has
// ended or waits for its device or pipe (QuietForCancel). A reader that is
// done with its work ends within moments; one that is busy comes to its
// next wait soon. The wait is bounded all the same: a backend whose reader
// neither ends nor waits is cancelled after the limit.
class ReaderThreads {
public:
    // Around sane_start: the threads it started.
    void BeforeStart() { before_ = ProcessThreads(); }
    void AfterStart() {
        readers_.clear();
        for (long id : ProcessThreads())
            if (before_.count(id) == 0) readers_.insert(id);
    }

    // Waits until the readers are quiet, at most limit.
    void Settle(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        if (readers_.empty()) return;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const std::set<long> now = ProcessThreads();
            for (auto it = readers_.begin(); it != readers_.end();)
                it = now.count(*it) == 0 ? readers_.erase(it) : std::next(it);
            const bool quiet = std::all_of(readers_.begin(), readers_.end(), QuietForCancel);
            if (quiet || std::chrono::steady_clock::now() >= deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    std::set<long> before_, readers_;
};

// ---- Pictures --------------------------------------------------------------

bool IsColourFrame(SANE_Frame f) {
    return f == SANE_FRAME_RGB || f == SANE_FRAME_RED || f == SANE_FRAME_GREEN || f == SANE_FRAME_BLUE;
}

// The byte of a 16-bit sample (native byte order) that keeps its top 8 bits.
inline std::uint8_t High(const std::uint8_t* sample) {
    std::uint16_t v;
    std::memcpy(&v, sample, 2);
    return static_cast<std::uint8_t>(v >> 8);
}

// Builds one page from the frames of a scan. With a known height each line
// goes straight into the picture; a device that does not know its height
// (lines < 0) has its lines kept raw until the frame ends.
class PageAssembler {
public:
    explicit PageAssembler(ScanResolution resolution) : resolution_(resolution) {}
    ~PageAssembler() { freedib(&page_); }

    // The parameters of a frame that starts. Returns false and sets the
    // report for a format that cannot be read or no memory.
    // Grey at 1, 8 or 16 bits, colour at 8 or 16.
    static bool ReadableFormat(const SANE_Parameters& p) {
        return (p.format == SANE_FRAME_GRAY && (p.depth == 1 || p.depth == 8 || p.depth == 16)) ||
               (IsColourFrame(p.format) && (p.depth == 8 || p.depth == 16));
    }

    bool StartFrame(const SANE_Parameters& p, ScanReport& report) {
        const bool colour = IsColourFrame(p.format);
        const bool readable = ReadableFormat(p);
        if (!readable || p.pixels_per_line <= 0 || p.bytes_per_line <= 0 ||
            static_cast<std::int64_t>(p.bytes_per_line) < MinBytesPerLine(p)) {
            report.status = ScanStatus::Unsupported;
            report.frameFormat = static_cast<int>(p.format);
            report.depth = p.depth;
            return false;
        }
        if (frames_ > 0 && (p.pixels_per_line != params_.pixels_per_line || colour != IsColourFrame(params_.format))) {
            report.status = ScanStatus::Unsupported;
            report.frameFormat = static_cast<int>(p.format);
            report.depth = p.depth;
            return false;
        }
        params_ = p;
        line_.assign(static_cast<std::size_t>(p.bytes_per_line), 0);
        filled_ = 0;
        row_ = 0;
        raw_.clear();
        ++frames_;
        if (p.lines > 0 && page_.poi == nullptr) {
            if (!Allocate(p.lines)) {
                report.status = ScanStatus::OutOfMemory;
                return false;
            }
        }
        return true;
    }

    // Bytes as read; false when memory ran out.
    bool Feed(const std::uint8_t* data, std::size_t n) {
        while (n > 0) {
            const std::size_t take = std::min(n, line_.size() - filled_);
            std::memcpy(line_.data() + filled_, data, take);
            filled_ += take;
            data += take;
            n -= take;
            if (filled_ == line_.size()) {
                filled_ = 0;
                if (params_.lines > 0) {
                    if (row_ < params_.lines) ConvertLine(line_.data(), row_);
                } else {
                    try {
                        raw_.insert(raw_.end(), line_.begin(), line_.end());
                    } catch (const std::bad_alloc&) {
                        return false;
                    }
                }
                ++row_;
            }
        }
        return true;
    }

    // The frame's last byte came. False when memory ran out.
    bool EndFrame() {
        if (params_.lines > 0) {
            rows_ = std::max(rows_, std::min(row_, params_.lines));
            return true;
        }
        if (page_.poi == nullptr && row_ > 0 && !Allocate(row_)) return false;
        const int rows = std::min(row_, page_.poi != nullptr ? dibheight(page_) : 0);
        for (int y = 0; y < rows; ++y)
            ConvertLine(raw_.data() + static_cast<std::size_t>(y) * line_.size(), y);
        rows_ = std::max(rows_, rows);
        raw_.clear();
        raw_.shrink_to_fit();
        return true;
    }

    // The finished page, cut to the rows that came; empty when none came.
    // Sets OutOfMemory when the cut copy cannot be made.
    dib TakePage(ScanReport& report) {
        dib result{};
        if (page_.poi == nullptr || rows_ <= 0) return result;
        if (rows_ < dibheight(page_)) {
            // Fewer lines than announced (a short page from a feeder): only
            // what was scanned becomes the picture, not a black remainder.
            dib cut{};
            newdib(&cut, dibwidth(page_), rows_, dibbitcount(page_), page_.pmi, dibcolorcount(page_));
            if (cut.poi == nullptr) {
                report.status = ScanStatus::OutOfMemory;
                return result;
            }
            const std::size_t rowBytes = static_cast<std::size_t>(std::min(cut.bytew, page_.bytew));
            for (int y = 0; y < rows_; ++y) std::memcpy(dibrow(&cut, y), dibrow(&page_, y), rowBytes);
            freedib(&page_);
            page_ = cut;
        }
        result = page_;
        std::memset(&page_, 0, sizeof page_);
        // The page keeps the scale it was scanned at, as a picture file would.
        if (resolution_.x > 0 && resolution_.y > 0) {
            result.pmi->bmiHeader.biXPelsPerMeter = static_cast<std::int32_t>(std::lround(resolution_.x / 0.0254));
            result.pmi->bmiHeader.biYPelsPerMeter = static_cast<std::int32_t>(std::lround(resolution_.y / 0.0254));
        }
        return result;
    }

    int Frames() const { return frames_; }

private:
    static std::int64_t MinBytesPerLine(const SANE_Parameters& p) {
        const std::int64_t samples = static_cast<std::int64_t>(p.pixels_per_line) * (p.format == SANE_FRAME_RGB ? 3 : 1);
        return (samples * p.depth + 7) / 8;
    }

    bool Allocate(int height) {
        const bool colour = IsColourFrame(params_.format);
        const int bits = colour ? 24 : (params_.depth == 1 ? 1 : 8);
        newdib(&page_, params_.pixels_per_line, height, bits, nullptr, 0);
        return page_.poi != nullptr;
    }

    void ConvertLine(const std::uint8_t* src, int y) {
        std::uint8_t* dst = dibrow(&page_, y);
        const int w = params_.pixels_per_line;
        const int d = params_.depth;
        switch (params_.format) {
        case SANE_FRAME_GRAY:
            if (d == 1) {
                // SANE line art: a set bit is black; here 0 is black.
                const int bytes = (w + 7) / 8;
                for (int i = 0; i < bytes; ++i) dst[i] = static_cast<std::uint8_t>(~src[i]);
                if (w % 8 != 0) dst[bytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - w % 8));
            } else if (d == 8) {
                std::memcpy(dst, src, static_cast<std::size_t>(w));
            } else {
                for (int x = 0; x < w; ++x) dst[x] = High(src + 2 * x);
            }
            break;
        case SANE_FRAME_RGB:
            if (d == 8) {
                for (int x = 0; x < w; ++x) {
                    dst[3 * x] = src[3 * x + 2];
                    dst[3 * x + 1] = src[3 * x + 1];
                    dst[3 * x + 2] = src[3 * x];
                }
            } else {
                for (int x = 0; x < w; ++x) {
                    dst[3 * x] = High(src + 6 * x + 4);
                    dst[3 * x + 1] = High(src + 6 * x + 2);
                    dst[3 * x + 2] = High(src + 6 * x);
                }
            }
            break;
        default: {
            // One colour of a three-pass scan; the dib stores blue, green, red.
            const int offset = params_.format == SANE_FRAME_RED ? 2 : params_.format == SANE_FRAME_GREEN ? 1 : 0;
            for (int x = 0; x < w; ++x) dst[3 * x + offset] = d == 8 ? src[x] : High(src + 2 * x);
            break;
        }
        }
    }

    ScanResolution resolution_;
    SANE_Parameters params_{};
    dib page_{};
    std::vector<std::uint8_t> line_;
    std::size_t filled_ = 0;
    int row_ = 0;
    int rows_ = 0;
    int frames_ = 0;
    std::vector<std::uint8_t> raw_;
};

// The whole of one device session: open, set, scan pages, close.
class DeviceScan {
public:
    DeviceScan(const ScanSettings& settings, ScanCancel& cancel, const ProgressSink& progress, const PageSink& page)
        : settings_(settings), cancel_(cancel), progress_(progress), page_(page) {}

    ScanReport Run() {
        std::string name = settings_.device;
        if (name.empty()) {
            const SANE_Device** list = nullptr;
            const SANE_Status s = sane_get_devices(&list, SANE_FALSE);
            if (s != SANE_STATUS_GOOD) return Fail(StatusOf(s), s);
            if (list == nullptr || list[0] == nullptr) {
                report_.status = ScanStatus::NoDevice;
                return report_;
            }
            name = Text(list[0]->name);
        }
        report_.device = name;
        SANE_Handle h = nullptr;
        const SANE_Status opened = sane_open(name.c_str(), &h);
        if (opened != SANE_STATUS_GOOD || h == nullptr) {
            // An unknown name is a device that went away since it was chosen.
            if (opened == SANE_STATUS_INVAL) {
                report_.status = ScanStatus::NoDevice;
                report_.saneMessage = Text(sane_strstatus(opened));
                return report_;
            }
            return Fail(StatusOf(opened), opened);
        }
        cancel_.Attach(h);
        ApplySettings(h, settings_);
        resolution_ = DeviceResolution(h);
        const bool feeder = FromFeeder(h);
        while (!cancel_.Requested()) {
            const bool more = ScanOnePage(h, report_.pages > 0);
            if (!more || !feeder) break;
        }
        if (cancel_.Requested() && report_.status == ScanStatus::Done) report_.status = ScanStatus::Cancelled;
        cancel_.Detach();
        readers_.Settle();
        sane_cancel(h);
        sane_close(h);
        return report_;
    }

private:
    ScanReport Fail(ScanStatus status, SANE_Status s) {
        report_.status = status;
        report_.saneMessage = Text(sane_strstatus(s));
        return report_;
    }

    // Scans one page, all its frames. Returns whether another page may follow.
    bool ScanOnePage(SANE_Handle h, bool afterFirstPage) {
        PageAssembler assembler(resolution_);
        std::uint64_t done = 0;
        for (;;) {
            // A format that cannot be read is refused before the scan starts
            // when the device says so in advance: cancelling a scan whose
            // reader has just started can hang some backends (the test
            // backend cancels its reader thread asynchronously).
            if (assembler.Frames() == 0) {
                SANE_Parameters expected{};
                if (sane_get_parameters(h, &expected) == SANE_STATUS_GOOD && !PageAssembler::ReadableFormat(expected)) {
                    PageAssembler probe(resolution_);
                    probe.StartFrame(expected, report_);
                    return false;
                }
            }
            readers_.BeforeStart();
            const SANE_Status started = sane_start(h);
            readers_.AfterStart();
            if (started != SANE_STATUS_GOOD) {
                // An empty feeder after the first page is the normal end.
                if (!(afterFirstPage && started == SANE_STATUS_NO_DOCS && assembler.Frames() == 0))
                    Fail(cancel_.Requested() ? ScanStatus::Cancelled : StatusOf(started), started);
                return false;
            }
            SANE_Parameters p{};
            const SANE_Status got = sane_get_parameters(h, &p);
            if (got != SANE_STATUS_GOOD) {
                Fail(StatusOf(got), got);
                return false;
            }
            if (!assembler.StartFrame(p, report_)) return false;
            std::uint64_t total = 0, frameBytes = 0;
            if (p.lines > 0) {
                const int frames = p.format == SANE_FRAME_GRAY || p.format == SANE_FRAME_RGB ? 1 : 3;
                frameBytes = static_cast<std::uint64_t>(p.bytes_per_line) * static_cast<std::uint64_t>(p.lines);
                total = frameBytes * static_cast<std::uint64_t>(frames);
            }
            if (!ReadFrame(h, assembler, done, total, frameBytes)) return false;
            // A cancelled device may end its data early with a plain EOF: what
            // came is no page.
            if (cancel_.Requested()) {
                report_.status = ScanStatus::Cancelled;
                return false;
            }
            if (!assembler.EndFrame()) {
                report_.status = ScanStatus::OutOfMemory;
                return false;
            }
            if (p.last_frame) break;
        }
        dib page = assembler.TakePage(report_);
        if (page.poi == nullptr) {
            if (report_.status == ScanStatus::Done) {
                report_.status = ScanStatus::DeviceError;
                report_.saneMessage = "the device delivered no picture";
            }
            return false;
        }
        ++report_.pages;
        page_(page);
        return true;
    }

    // frameBytes: the frame's size when the device knows it, else 0.
    bool ReadFrame(SANE_Handle h, PageAssembler& assembler, std::uint64_t& done, std::uint64_t total,
                   std::uint64_t frameBytes) {
        std::vector<std::uint8_t> buffer(1 << 16);
        std::uint64_t frameDone = 0;
        if (progress_) progress_(done, total);
        for (;;) {
            if (cancel_.Requested()) {
                report_.status = ScanStatus::Cancelled;
                return false;
            }
            // The read that returns the frame's last bytes ends the backend's
            // reader: it is asked for them alone, once the reader has had
            // the moment it needs to finish (see ReaderThreads).
            std::uint64_t ask = buffer.size();
            if (frameBytes > 0) {
                if (frameDone + 1 < frameBytes) ask = std::min(ask, frameBytes - 1 - frameDone);
                else readers_.Settle();
            }
            SANE_Int len = 0;
            const SANE_Status s = sane_read(h, buffer.data(), static_cast<SANE_Int>(ask), &len);
            if (s == SANE_STATUS_EOF) return true;
            if (s != SANE_STATUS_GOOD) {
                Fail(cancel_.Requested() ? ScanStatus::Cancelled : StatusOf(s), s);
                return false;
            }
            if (len > 0) {
                if (!assembler.Feed(buffer.data(), static_cast<std::size_t>(len))) {
                    report_.status = ScanStatus::OutOfMemory;
                    return false;
                }
                done += static_cast<std::uint64_t>(len);
                frameDone += static_cast<std::uint64_t>(len);
                if (progress_) progress_(done, total);
            }
        }
    }

    const ScanSettings& settings_;
    ScanCancel& cancel_;
    const ProgressSink& progress_;
    const PageSink& page_;
    ScanReport report_;
    ScanResolution resolution_;
    ReaderThreads readers_;
};

} // namespace

void ScanCancel::Cancel() { requested_.store(true); }

void ScanCancel::Interrupt() {
    requested_.store(true);
    std::lock_guard<std::mutex> guard(mutex_);
    if (handle_ != nullptr) sane_cancel(static_cast<SANE_Handle>(handle_));
}

void ScanCancel::Attach(void* handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    handle_ = handle;
}

void ScanCancel::Detach() {
    std::lock_guard<std::mutex> guard(mutex_);
    handle_ = nullptr;
}

ScanStatus ListScanDevices(std::vector<ScanDevice>& devices, std::string& saneMessage) {
    devices.clear();
    saneMessage.clear();
    std::unique_lock<std::mutex> lock(SaneLock(), std::try_to_lock);
    if (!lock.owns_lock()) return ScanStatus::Busy;
    SaneSession session;
    if (session.status() != SANE_STATUS_GOOD) {
        saneMessage = Text(sane_strstatus(session.status()));
        return ScanStatus::DeviceError;
    }
    const SANE_Device** list = nullptr;
    const SANE_Status s = sane_get_devices(&list, SANE_FALSE);
    if (s != SANE_STATUS_GOOD) {
        saneMessage = Text(sane_strstatus(s));
        return StatusOf(s);
    }
    for (const SANE_Device** d = list; d != nullptr && *d != nullptr; ++d)
        devices.push_back({Text((*d)->name), Text((*d)->vendor), Text((*d)->model), Text((*d)->type)});
    return ScanStatus::Done;
}

ScanReport ScanPages(const ScanSettings& settings, ScanCancel& cancel, const ProgressSink& progress,
                     const PageSink& page) {
    ScanReport report;
    report.device = settings.device;
    std::unique_lock<std::mutex> lock(SaneLock(), std::try_to_lock);
    if (!lock.owns_lock()) {
        report.status = ScanStatus::Busy;
        return report;
    }
    SaneSession session;
    if (session.status() != SANE_STATUS_GOOD) {
        report.status = ScanStatus::DeviceError;
        report.saneMessage = Text(sane_strstatus(session.status()));
        return report;
    }
    return DeviceScan(settings, cancel, progress, page).Run();
}

std::string FrameFormatName(int frameFormat) {
    switch (frameFormat) {
    case SANE_FRAME_GRAY: return "gray";
    case SANE_FRAME_RGB: return "RGB";
    case SANE_FRAME_RED: return "red";
    case SANE_FRAME_GREEN: return "green";
    case SANE_FRAME_BLUE: return "blue";
    default: return "frame format " + std::to_string(frameFormat);
    }
}

} // namespace scanport2
