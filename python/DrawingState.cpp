#include "python/DrawingState.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Raised in the reader when the bytes end early or hold nonsense.
struct BadState {};

// The records of a drawing, each with its list of fields below (declared
// here, before the writer and reader that call them: a new record of the
// engine's drawing is declared here too).
template <class Io> void Fields(Io &io, linograph::Vertex &v);
template <class Io> void Fields(Io &io, linograph::Polyline &line);
template <class Io> void Fields(Io &io, linograph::Entity &e);
template <class Io> void Fields(Io &io, linograph::Drawing &d);

// Writes each field it is given.
class Writer {
  public:
    template <class T> void operator()(const T &value) { Put(value); }
    std::string bytes;

  private:
    void Word(std::uint64_t word, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
    }
    void Put(bool value) { Word(value ? 1 : 0, 1); }
    void Put(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        Word(bits, 8);
    }
    template <class T> std::enable_if_t<std::is_integral_v<T>> Put(T value) {
        Word(static_cast<std::uint64_t>(value), 8);
    }
    template <class T> std::enable_if_t<std::is_enum_v<T>> Put(T value) {
        Word(static_cast<std::uint64_t>(value), 8);
    }
    void Put(const std::string &text) {
        Word(text.size(), 8);
        bytes += text;
    }
    template <class T> void Put(const std::vector<T> &items) {
        Word(items.size(), 8);
        for (const T &item : items)
            Fields(*this, const_cast<T &>(item));
    }
    template <class T> std::enable_if_t<std::is_class_v<T>> Put(const T &record) {
        Fields(*this, const_cast<T &>(record));
    }
};

// Reads each field it is given, in the same order.
class Reader {
  public:
    explicit Reader(std::string bytes) : bytes_(std::move(bytes)) {}
    template <class T> void operator()(T &value) { Get(value); }
    bool AtEnd() const { return at_ == bytes_.size(); }

  private:
    std::uint64_t Word(int size) {
        if (bytes_.size() - at_ < static_cast<std::size_t>(size))
            throw BadState{};
        std::uint64_t word = 0;
        for (int i = 0; i < size; ++i)
            word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[at_++])) << (8 * i);
        return word;
    }
    // A count of items of at least `least` bytes each that the rest can hold.
    std::size_t Count(std::size_t least) {
        const std::uint64_t n = Word(8);
        if (n > (bytes_.size() - at_) / (least == 0 ? 1 : least))
            throw BadState{};
        return static_cast<std::size_t>(n);
    }
    void Get(bool &value) {
        const std::uint64_t word = Word(1);
        if (word > 1)
            throw BadState{};
        value = word == 1;
    }
    void Get(double &value) {
        const std::uint64_t bits = Word(8);
        std::memcpy(&value, &bits, sizeof bits);
    }
    template <class T> std::enable_if_t<std::is_integral_v<T>> Get(T &value) {
        value = static_cast<T>(Word(8));
    }
    template <class T> std::enable_if_t<std::is_enum_v<T>> Get(T &value) { value = static_cast<T>(Word(8)); }
    void Get(std::string &text) {
        text.assign(bytes_, at_, Count(1));
        at_ += text.size();
    }
    template <class T> void Get(std::vector<T> &items) {
        items.resize(Count(1));
        for (T &item : items)
            Fields(*this, item);
    }
    template <class T> std::enable_if_t<std::is_class_v<T>> Get(T &record) { Fields(*this, record); }

    std::string bytes_;
    std::size_t at_ = 0;
};

// The fields of each record of a drawing, in the order they are stored; one
// list serves the writer and the reader. A new field of the engine's drawing
// is one more io(...) here (and a new record one more Fields).
template <class Io> void Fields(Io &io, linograph::Vertex &v) {
    io(v.x);
    io(v.y);
    io(v.bulge);
}

template <class Io> void Fields(Io &io, linograph::Polyline &line) {
    io(line.vertices);
    io(line.closed);
}

template <class Io> void Fields(Io &io, linograph::Entity &e) {
    io(e.kind);
    io(e.layer);
    io(e.linetype);
    for (double *number : {&e.x1, &e.y1, &e.x2, &e.y2, &e.cx, &e.cy, &e.radius, &e.startAngle, &e.endAngle})
        io(*number);
    io(e.polyline);
}

template <class Io> void Fields(Io &io, linograph::Drawing &d) {
    io(d.polylines);
    io(d.cad);
    io(d.entities);
    io(d.dashLength);
    io(d.gapLength);
    io(d.units);
    io(d.midlines);
    for (double *number :
         {&d.minX, &d.minY, &d.maxX, &d.maxY, &d.unitsPerPixelX, &d.unitsPerPixelY, &d.offsetX, &d.offsetY,
          &d.dpi, &d.frameMinX, &d.frameMinY, &d.frameMaxX, &d.frameMaxY})
        io(*number);
}

// Bytes of another layout are refused rather than misread.
constexpr char kTag[] = "linograph drawing 2";

} // namespace

std::string DrawingState(const linograph::Drawing &drawing) {
    Writer writer;
    writer.bytes = kTag;
    Fields(writer, const_cast<linograph::Drawing &>(drawing));
    return std::move(writer.bytes);
}

std::optional<linograph::Drawing> DrawingFromState(const std::string &state) {
    const std::size_t tag = sizeof kTag - 1;
    if (state.compare(0, tag, kTag) != 0)
        return std::nullopt;
    try {
        Reader reader(state.substr(tag));
        linograph::Drawing drawing;
        Fields(reader, drawing);
        if (!reader.AtEnd())
            return std::nullopt;
        return drawing;
    } catch (const BadState &) {
        return std::nullopt;
    }
}
