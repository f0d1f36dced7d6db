// The CAD drawing's dashed lines and text: the dashes that the CAD stage
// fitted one entity each joined into one dashed or dash-dot entity, and the
// text's ink kept out of the line fitting and put on the text layer as its
// midlines.
#pragma once

#include "libs/pixbank3/PixBank3.h"
#include "recognize/CadPieces.h"
#include "recognize/DashedLines.h"
#include "recognize/RecognitionHost.h"
#include "recognize/TextInk.h"

// Joins the dashes among drawing.pieces (lines, arcs, and free curves that
// run nearly straight or are no more than a dot) into one piece per dashed
// or dash-dot line (FindDashedLines): a line, arc or circle on layer Dashed
// with its linetype, reaching from the ink's end of the first dash to that
// of the last, in place of the line's first dash; the other dashes go. Sets
// drawing.dashLength and gapLength to the median dash and gap of the ink
// when it found any. The stroke's width is the pieces' own where they know
// it, else measured across the dashes on picture (two-colour, 0 = ink, the
// picture the midlines were traced on).
void JoinDashedLines(CadDrawing &drawing, const dib &picture,
                     const DashParameters &parameters = DashParameters());

// The text of a picture kept apart while this lives: made, it takes the
// text's ink (FindTextInk) off picture, so that the stages after it see
// only the geometry; gone, it paints the ink back.
class TextApart {
  public:
    explicit TextApart(dib &picture, const TextParameters &parameters = TextParameters());
    ~TextApart();
    TextApart(const TextApart &) = delete;
    TextApart &operator=(const TextApart &) = delete;

    // The midlines of the text's ink (recognised on a picture of its own,
    // traced at tolerance, spurs pruned, connected), added to drawing as
    // free curves on layer Text. host is asked whether to stop, nothing
    // else: the text is a small part of the run.
    StageResult AddText(CadDrawing &drawing, double tolerance, RecognitionHost &host) const;

    const TextInk &Ink() const { return text_; }

  private:
    dib &picture_;
    TextInk text_;
};
