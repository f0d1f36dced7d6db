// WriteDxf and DxfText: a drawing as the ASCII DXF file the program writes.
#include "engine/EngineStages.h"

#include <cerrno>
#include <ostream>
#include <string>

#include "core/AtomicFile.h"
#include "dxf/DxfNumber.h"
#include "dxf/DxfTextOut.h"
#include "dxf/DxfUnits.h"
#include "dxf/DxfWriter.h"

namespace linograph {


namespace {

// Composes the file in a buffer and hands it on in large blocks.
template <class Sink> bool Compose(const Drawing &drawing, Sink &&sink) {
    using namespace dxftext;
    constexpr std::size_t kFlushSize = 1 << 20;
    std::string text;
    text.reserve(kFlushSize + 4096);
    auto number = [&text](double v) { AppendDxfNumber(text, v); };
    const std::optional<DrawingUnit> unit = UnitOf(drawing.units);
    text += UnitsHeader(unit ? InsUnitsCode(*unit) : 0);
    text += kHeader;
    for (const Polyline &line : drawing.polylines) {
        text += kPolylineHead;
        if (line.closed)
            text += kClosedFlag;
        for (const Vertex &v : line.vertices) {
            text += kVertexHead;
            number(v.x);
            text += kVertexY;
            number(v.y);
            if (v.bulge != 0) {
                text += kBulge;
                number(v.bulge);
            }
            text += "\r\n";
            if (text.size() >= kFlushSize) {
                if (!sink(std::string_view(text)))
                    return false;
                text.clear();
            }
        }
        text += kSeqend;
    }
    text += kTrailer;
    return sink(std::string_view(text));
}

} // namespace

WriteResult WriteDxf(const Drawing &drawing, const std::string &path) {
    WriteResult out;
    AtomicFile file(path);
    if (!file.Open()) {
        out.problem = ProblemOf(Failure::WriteFailed, Step::Writing, file.error(), path);
        return out;
    }
    Compose(drawing, [&file](std::string_view bytes) {
        // The file remembers a failure for its Commit.
        file.Write(bytes);
        return true;
    });
    if (!file.Commit())
        out.problem = ProblemOf(Failure::WriteFailed, Step::Writing, file.error(), path);
    return out;
}

WriteResult WriteDxf(const Drawing &drawing, std::ostream &stream) {
    WriteResult out;
    const bool written = Compose(drawing, [&stream](std::string_view bytes) {
        stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(stream);
    });
    if (!written || !stream.flush())
        out.problem = ProblemOf(Failure::WriteFailed, Step::Writing, EIO);
    return out;
}

std::string DxfText(const Drawing &drawing) {
    std::string all;
    Compose(drawing, [&all](std::string_view bytes) {
        all.append(bytes);
        return true;
    });
    return all;
}

} // namespace linograph
