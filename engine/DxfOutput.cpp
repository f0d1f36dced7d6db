// WriteDxf and DxfText: a drawing as the ASCII DXF file the program writes.
#include "engine/EngineStages.h"

#include <cerrno>
#include <ostream>
#include <string>

#include "core/AtomicFile.h"
#include "dxf/DxfTextOut.h"
#include "dxf/DxfUnits.h"
#include "dxf/DxfWriter.h"

namespace linograph {

namespace {

// The drawing through the program's one DXF composer (dxf/DxfWriter.h).
bool Compose(const Drawing &drawing, DxfTextOut::Sink sink) {
    DxfTextOut out(std::move(sink));
    DxfComposer dxf(out);
    const std::optional<DrawingUnit> unit = UnitOf(drawing.units);
    dxf.Begin(unit ? InsUnitsCode(*unit) : 0);
    for (const Polyline &line : drawing.polylines) {
        dxf.BeginPolyline(line.closed);
        for (const Vertex &v : line.vertices)
            dxf.Vertex(v.x, v.y, v.bulge);
        dxf.EndPolyline();
    }
    return dxf.End();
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
