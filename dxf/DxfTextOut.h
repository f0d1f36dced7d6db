// The DXF text a writer composes, built in a buffer and handed to the file
// (or any other sink) in large blocks: an A0 outline drawing gives some
// 100 MB of DXF, far too many lines for a call per line, and too much to
// hold twice. The composer of new files (DxfComposer, DxfWriter.h) and the
// copier that puts bulges into a file (BulgeWriter.h) write through it.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <string>
#include <string_view>

#include "core/AtomicFile.h"
#include "dxf/DxfNumber.h"
#include "dxf/DxfReader.h"

// A coordinate as the DXF text holds it: the general format (FormatGeneral),
// through CommaToPoint (the format is locale-free and makes no comma, but
// the rule stands for every coordinate).
inline void AppendDxfNumber(std::string &text, double v) {
    char buf[kGeneralNumberMaxLength];
    const std::size_t n = FormatGeneralTo(buf, v);
    for (std::size_t i = 0; i < n; ++i)
        if (buf[i] == ',')
            buf[i] = '.';
    text.append(buf, n);
}

class DxfTextOut {
  public:
    // Where the blocks go; false stops further blocks (a stream that failed).
    using Sink = std::function<bool(std::string_view)>;

    // Into a file; AtomicFile remembers a failure for its Commit.
    explicit DxfTextOut(AtomicFile &file)
        : DxfTextOut([&file](std::string_view bytes) {
              file.Write(bytes);
              return true;
          }) {}
    explicit DxfTextOut(Sink sink) : sink_(std::move(sink)) { text_.reserve(kFlushSize + 4096); }

    // Text as it is; the caller ends lines and calls FlushIfFull.
    void Put(std::string_view s) { text_.append(s); }

    // A coordinate (AppendDxfNumber).
    void PutNumber(double v) { AppendDxfNumber(text_, v); }

    // One line, ended by CR LF.
    void Line(std::string_view line) {
        text_.append(line);
        text_.append("\r\n");
        FlushIfFull();
    }

    // A pair's lines as read.
    void Pair(const DxfPair &p) {
        Line(p.codeLine);
        Line(p.valueLine);
    }

    void FlushIfFull() {
        if (text_.size() >= kFlushSize)
            Flush();
    }

    // Hands what is buffered to the sink; false once the sink has failed.
    bool Flush() {
        if (ok_)
            ok_ = sink_(std::string_view(text_));
        text_.clear();
        return ok_;
    }

    // Whether every block went.
    bool ok() const { return ok_; }

  private:
    static constexpr std::size_t kFlushSize = 1 << 22;

    Sink sink_;
    std::string text_;
    bool ok_ = true;
};
