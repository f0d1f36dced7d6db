// Text apart from the geometry: the small blobs of ink that form
// characters and words, found on the two-colour picture without reading
// them.
//
// A character is a connected blob (eight neighbours) a few to some forty
// pixels high that is neither a bar (a dash, a hatching stroke, a short
// straight piece) nor a filled spot (a dot, an arrowhead, a thick short
// dash). Characters that stand side by side on one baseline, as letters of
// a word or line do (similar heights, overlapping on the across axis, gaps
// below their height), are text; so are the bars and dots right beside them
// (the i's dot, an l, a 1, a hyphen, a full stop). A blob alone, or a row of
// bars or dots (a dashed or dotted line), is never text. Lines of text run
// left to right or bottom to top (turned a quarter).
#pragma once

#include <cstdint>
#include <vector>

#include "libs/pixbank3/PixBank3.h"

struct TextParameters {
    int minHeight = 5;          // a character's height, pixels ...
    int maxHeight = 44;         // ... and its largest
    double maxGapShare = 0.9;   // characters of one line lie at most this share of their height apart
    double barThickness = 0.22; // a blob this much thinner than long (or 2 pixels) is a bar
};

// One blob of text ink: its box (pixel positions, inclusive), its pixel
// count, and the line of text it belongs to (numbered from 0).
struct TextBlob {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::uint32_t pixels = 0;
    std::uint32_t line = 0;
};

// A run of ink on one row, x0 to x1 inclusive, of blob blob.
struct TextRun {
    std::int32_t y = 0, x0 = 0, x1 = 0;
    std::uint32_t blob = 0;
};

struct TextInk {
    std::vector<TextBlob> blobs;
    std::vector<TextRun> runs; // every pixel of the blobs, row by row
    std::uint32_t lines = 0;
    bool empty() const { return blobs.empty(); }
};

// The text of picture (two-colour: 1-bit or any depth, 0 = ink; read only).
TextInk FindTextInk(const dib &picture, const TextParameters &parameters = TextParameters());

// Paints the ink of text onto picture: ink (0) or paper (1). Erasing and
// painting back gives the picture as it was.
void PaintTextInk(dib &picture, const TextInk &text, bool ink);

// A new picture of width x height (1-bit, all paper) with text's ink on it;
// the record is empty when memory runs out.
dib PictureOfTextInk(const TextInk &text, std::int32_t width, std::int32_t height);
