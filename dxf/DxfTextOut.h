// The DXF text a writer composes, built in a buffer and handed to the file in
// large blocks: an A0 outline drawing gives some 100 MB of DXF, far too many
// lines for a call per line, and too much to hold twice. Both writers (the
// plain one, DxfWriter.h, and the one with bulges, BulgeWriter.h) write
// through it.
#pragma once

#include <cstddef>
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
    explicit DxfTextOut(AtomicFile &file) : file_(file) { text_.reserve(kFlushSize + 4096); }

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

    // Hands what is buffered to the file (AtomicFile remembers a failure for
    // its Commit).
    void Flush() {
        file_.Write(text_);
        text_.clear();
    }

  private:
    static constexpr std::size_t kFlushSize = 1 << 22;

    AtomicFile &file_;
    std::string text_;
};
