// Linograph's conversion as a library: a picture of a line drawing in, its
// polylines out, and the DXF file written from them. Plain C++ (the standard
// library only): no window, no message box, no global setting. Every failure
// comes back as a value; the program composes its messages from it.
//
//     linograph::ConversionOptions options;       // the program's defaults
//     options.midlines = true;
//     linograph::PictureResult read = linograph::ReadPicture("scan.png", options);
//     if (!read.ok()) ...read.failure...
//     linograph::ConversionResult converted = linograph::Convert(read.picture, options);
//     if (!converted.ok()) ...
//     linograph::WriteResult written = linograph::WriteDxf(converted.drawing, "scan.dxf");
//
// The file written is, byte for byte, the one `linograph [options] scan.png
// scan.dxf` writes with the same options.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// What this header declares is the interface of the shared library
// liblinograph: exported, while the engine's own helpers are built hidden
// (cmake/LinographEngine.cmake) and stay inside it.
#pragma GCC visibility push(default)

namespace linograph {

// ---------------------------------------------------------------------------
// Failures

enum class Failure {
    None,
    // Reading the picture (Problem: systemError, format, detail, width, height,
    // maxPixels, need, available as each one says).
    NoFile,          // the file does not exist
    NoAccess,        // no permission to read it
    NotAFile,        // a folder or another kind that is no regular file
    ReadError,       // the system refused to read it: systemError
    UnknownFormat,   // its first bytes are none of the formats read
    Damaged,         // format, and detail: the decoder's own words (may be empty)
    TooManyPixels,   // width x height above maxPixels
    TooLarge,        // width x height would not fit one block of memory
    NotEnoughMemory, // the conversion would need `need` bytes, `available` there are
    OutOfMemory,     // memory ran out while reading or converting
    FileChanged,     // the file was cut short or written over while it was read
    NoDecoder,       // format, and detail: the library that reads it could not be loaded (the loader's words)
    // Converting.
    UnknownResolution, // real units asked for, and neither options.dpi nor the picture tells the resolution
    Cancelled,         // the run was stopped: Progress::cancel set, or cancelRequested true
    InvalidPicture,    // an empty picture, or a grey or ink buffer that does not fit its size
    // Writing the DXF file (Problem: path, systemError).
    WriteFailed,
};

// Where a failure came: reading the file, cleaning the picture read
// (threshold, despeckle), converting it, writing the DXF file.
enum class Step { Reading, Cleaning, Converting, Writing };

// What went wrong, with the values a message needs. Only the members that
// the failure names are set.
struct Problem {
    Failure failure = Failure::None;
    Step step = Step::Reading;
    int systemError = 0;          // errno of a file operation
    std::string path;             // the file (or folder) concerned
    std::string format;           // "PNG", "JPEG", "TIFF", "GIF", "BMP", "PNM"
    std::string detail;           // the decoder's words about the damage
    std::int64_t width = 0, height = 0; // as the picture's header claims
    std::uint64_t maxPixels = 0;  // the cap that was applied
    std::uint64_t need = 0, available = 0; // bytes
};

// What the decoder's words about a damaged file (Problem::detail, libpng,
// libjpeg, libtiff and giflib in their own English) come to: damaged data
// often reads as an unknown marker or an unsupported variant, so only an end
// of the data and a failed check are told apart.
enum class Damage { EndsEarly, WrongChecksum, FaultyData };
Damage DamageOf(const std::string &detail);

// ---------------------------------------------------------------------------
// Options

enum class Unit { None, Millimetre, Centimetre, Inch };

// The tolerance, in pixels, of a conversion of outlines with keepShapes when
// no tolerance is given: nearer the ink than the plain default of 1, where
// every staircase of a slanted edge becomes chords through its corners.
inline constexpr double kKeptShapesTolerance = 0.9;

// Every option of the command line that concerns the drawing, with the
// program's defaults. Numbers are used as given: the program rounds a
// tolerance to the places its window shows before it hands it on.
// engine/OptionTable.h describes each one (names, range, default, help) and
// makes these options from the values given.
struct ConversionOptions {
    bool midlines = true;             // --midline (true) / --outline (false)
    int thresholdPercent = 50;        // --threshold, 1..99: darker than this is ink
    bool thresholdAuto = false;       // --threshold auto: chosen from the picture (Otsu)
    double tolerance = 1.0;           // --tolerance, pixels: deviation of the simplification
    int outputScalePercent = 100;     // --output-scale
    std::optional<double> scale;      // --scale: drawing units per picture pixel; none: the
                                      // picture's width becomes 10 units at 100 %
    int despeckle = 0;                // --despeckle AREA: ink specks and paper holes below it go
    bool keepShapes = false;          // --keep-shapes (outlines)
    bool connect = false;             // --connect (midlines)
    bool closed = false;              // --closed: rings carry the closed flag
    bool arcs = false;                // --arcs: sampled arc recognition
    double arcTolerance = 0.1;        // --arc-tolerance, drawing units
    int arcSamples = 100;             // --arc-samples
    int lineSamples = 100;            // --line-samples
    bool arcFit = false;              // --arc-fit: fitted arcs and circles (in place of arcs)
    double arcFitTolerance = 1.0;     // --arc-fit-tolerance, picture pixels
    Unit units = Unit::None;          // --units: real units from the resolution
    double dpi = 0;                   // --dpi; 0: the picture's own resolution
    std::uint64_t maxMegapixels = 1000; // --max-megapixels: larger pictures are refused unread
    // The drawing as a draftsman would have drawn it (midlines only): LINE,
    // ARC and CIRCLE entities through junctions, on layers by kind.
    bool cad = false;                 // --cad
    double snapAngle = 2.0;           // --snap-angle, degrees: lines this near horizontal or vertical become so

    // Scans and photographs as they come (both off: every output as without them).
    bool thresholdAdaptive = false; // --threshold adaptive: ink against the paper's local brightness
                                    // (in place of thresholdPercent and thresholdAuto)
    bool deskew = false;            // --deskew: the drawing turned back by the page's skew

    bool operator==(const ConversionOptions &) const = default;
};

// ---------------------------------------------------------------------------
// The picture

namespace detail {
struct Bitmap;
}

// A two-colour picture ready to convert: ink and paper, at most a light
// border of `border` pixels round what was read.
class Picture {
public:
    Picture();
    ~Picture();
    Picture(Picture &&) noexcept;
    Picture &operator=(Picture &&) noexcept;
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;

    bool empty() const;
    int width() const;  // pixels, the border included
    int height() const;
    // Ink at (x, y), y downward from the top row; false outside.
    bool Ink(int x, int y) const;

    double dpiX = 0, dpiY = 0;   // the resolution the file states; 0: unknown
    int border = 0;              // light pixels added round each side
    int thresholdPercent = 0;    // the threshold it was made with
    std::uint64_t specksRemoved = 0, holesFilled = 0; // by despeckle

    // The library's own picture (engine code only).
    detail::Bitmap *bitmap() const { return bitmap_.get(); }
    void Reset(std::unique_ptr<detail::Bitmap> bitmap);

private:
    std::unique_ptr<detail::Bitmap> bitmap_;
};

struct PictureResult {
    Picture picture;
    Problem problem;
    bool ok() const { return problem.failure == Failure::None; }
    Failure failure() const { return problem.failure; }
};

// Reads a picture file (PNG, JPEG, TIFF, GIF, BMP, PNM), refusing it from its
// header when it is larger than options.maxMegapixels or than the memory its
// conversion will need, and makes it two-colour as it is read (threshold or
// automatic threshold, despeckle): a large picture is never held whole at
// more than one bit per pixel, but by the automatic threshold of midlines or
// of a descriptor (which cannot be read twice). For outlines from a file or
// bytes, the automatic threshold counts the grey values in a first reading
// and reads the file again with the threshold found.
// Progress (may be null): the stages "reading" and "cleaning", and the
// cancel token, polled row by row.
struct Progress;
PictureResult ReadPicture(const std::string &path, const ConversionOptions &options,
                          const Progress *progress = nullptr);
// The same from an open descriptor (standard input: 0), which stays open.
PictureResult ReadPicture(int fd, const ConversionOptions &options, const Progress *progress = nullptr);
// The same from the bytes of a file in memory.
PictureResult ReadPictureFromMemory(const void *bytes, std::size_t size, const ConversionOptions &options,
                                    const Progress *progress = nullptr);
// A picture from 8-bit grey rows (0 black .. 255 white), `stride` bytes
// apart, top row first; threshold and despeckle as for a file.
PictureResult PictureFromGrey(int width, int height, const std::uint8_t *grey, std::size_t stride,
                              const ConversionOptions &options);
// A picture from rows of ink marks (nonzero: ink), one byte per pixel.
PictureResult PictureFromInk(int width, int height, const std::uint8_t *ink, std::size_t stride,
                             const ConversionOptions &options);
// The same marks as a two-colour picture, which the program reads otherwise
// than a grey one (its scale counts no light border): the drawing is the one
// of the two-colour PBM file of these pixels.
PictureResult PictureFromTwoColours(int width, int height, const std::uint8_t *ink, std::size_t stride,
                                    const ConversionOptions &options);

// ---------------------------------------------------------------------------
// The drawing

struct Vertex {
    double x = 0, y = 0; // drawing units, y upward
    // The arc from this vertex to the next one: tan(sweep / 4), positive
    // counter-clockwise; 0 for a straight segment.
    double bulge = 0;
};

struct Polyline {
    std::vector<Vertex> vertices;
    bool closed = false; // the last vertex joins the first (DXF flag 70 = 1)
};

// The CAD drawing (ConversionOptions::cad): entities with a layer and a
// linetype, in drawing units like the polylines. The DXF file names the
// layers and linetypes in its LAYER and LTYPE tables ("LINES", "ARCS",
// "DASHED", "TEXT", "OTHER"; "CONTINUOUS", "DASHED", "DASHDOT").
enum class EntityKind { Line, Arc, Circle, Polyline };
enum class Layer { Lines, Arcs, Dashed, Text, Other };
enum class Linetype { Continuous, Dashed, DashDot };

struct Entity {
    EntityKind kind = EntityKind::Line;
    Layer layer = Layer::Lines;
    Linetype linetype = Linetype::Continuous;
    // LINE: from (x1, y1) to (x2, y2). Ends that meet another entity's end
    // hold exactly the same numbers.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // ARC and CIRCLE: centre and radius; ARC: counter-clockwise from
    // startAngle to endAngle, degrees from the x axis (DXF groups 50, 51).
    double cx = 0, cy = 0, radius = 0;
    double startAngle = 0, endAngle = 0;
    // POLYLINE: a free curve (vertices and closed flag as a polyline's).
    Polyline polyline;
};

// The DXF (and SVG) names of a layer and of a linetype.
const char *LayerName(Layer layer);
const char *LinetypeName(Linetype linetype);

struct Drawing {
    // In the order they are written, each vertex exactly as written.
    std::vector<Polyline> polylines;
    // A CAD drawing (cad true) holds its lines as entities instead, written
    // after the polylines (which it leaves empty), with the tables of the
    // layers and linetypes.
    bool cad = false;
    std::vector<Entity> entities;
    // The LTYPE table's DASHED and DASHDOT: the length of a dash and of a
    // gap, drawing units.
    double dashLength = 0, gapLength = 0;
    Unit units = Unit::None; // Unit::None: drawing units without a unit
    bool midlines = false;   // the kind of lines recognised
    // The rectangle that holds every vertex (all 0 for no vertex).
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // How a pixel became drawing units: x = (px + offsetX) * unitsPerPixelX,
    // y = (height - py + offsetY) * unitsPerPixelY, px and py the pixel
    // corner (outlines) or pixel (midlines) from the top left of the picture.
    double unitsPerPixelX = 0, unitsPerPixelY = 0;
    double offsetX = 0, offsetY = 0;
    double dpi = 0; // the resolution used for real units; 0 without units
    // The picture's own rectangle in drawing units: its outer pixel corners,
    // without the light border added round a grey picture, so that an SVG
    // of this size laid over the picture lines up with its ink. All 0 when
    // the drawing was not recognised from a picture.
    double frameMinX = 0, frameMinY = 0, frameMaxX = 0, frameMaxY = 0;
    // With ConversionOptions::deskew: the page's skew found, in degrees
    // counter-clockwise; the vertices are turned back by it about the
    // frame's centre, unless it is below 0.05 degrees (then left alone).
    double skewDegrees = 0;
};

// A request to stop a run, shared by copies: any thread may set it, and so
// may a signal handler (Cancel is one lock-free atomic store). A run polls it
// at every step of its long loops, the reading of the picture's rows
// included, and ends with Failure::Cancelled, writing nothing. A token once
// set stays set until Reset.
class CancelToken {
public:
    CancelToken();
    void Cancel() const noexcept;
    bool Cancelled() const noexcept;
    void Reset() const noexcept;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The stages a run goes through, as stable English keys that front ends
// word in their own language: "reading" (the file's rows decoded and made
// two-colour), "cleaning" (despeckle, a threshold found from the whole
// picture), "outlines" (traced and joined stripe by stripe), "simplifying",
// "keeping-shapes", "joining-corners", "thinning", "pruning", "tracing"
// (the skeleton traced into pieces), "polylines", "connecting", "drawing"
// (the lines in drawing units), "arcs" (recognised or fitted).
inline constexpr const char *kProgressStages[] = {
    "reading",  "cleaning", "outlines", "simplifying", "keeping-shapes", "joining-corners", "thinning",
    "pruning",  "tracing",  "polylines", "connecting", "drawing",        "arcs"};

// What a caller learns of a run while it goes: every callback may be
// empty. The run calls them on the caller's thread (a picture whose
// outlines are recognised beside its reading included).
struct Progress {
    // Stops the run when set (Failure::Cancelled).
    CancelToken cancel;
    // How far the whole run has got, 0 to 1, never going back, and the key
    // of the stage it is in (kProgressStages). Called at each stage's start
    // and as it goes, at most about a thousand times a run.
    std::function<void(double fraction, const char *stage)> advanced;
    // Asked at every step of the long loops beside the token; true stops
    // the run (Cancelled).
    std::function<bool()> cancelRequested;
    // The stage now begun, as the program's progress message number (8 to 19).
    std::function<void(int message)> stage;
    // A piece of line just found, in pixel corners of the picture.
    std::function<void(int x1, int y1, int x2, int y2)> pieceFound;
    // The picture or the lines changed.
    std::function<void()> repaint;
    // False when nobody looks at the picture during the run (batch): the run
    // may then skip keeping its intermediate pictures up to date.
    bool showsPicture = false;
};

struct ConversionResult {
    Drawing drawing;
    Problem problem;
    bool ok() const { return problem.failure == Failure::None; }
    Failure failure() const { return problem.failure; }
};

// Recognises the lines of the picture and gives them in drawing units, as
// the DXF file holds them: scaled, in real units, closed, with arcs as the
// options say. The picture is as it was afterwards.
ConversionResult Convert(Picture &picture, const ConversionOptions &options, const Progress *progress = nullptr);

// Reading and converting in one call: the picture read as ReadPicture reads
// it and, when that succeeded, converted as Convert converts it (converted
// stays empty otherwise). Outlines of a picture that is made two-colour row by
// row as it is read (a threshold given, no despeckle) are recognised beside
// the reading, on a second thread, stripe by stripe as the rows arrive, so
// that the conversion of a large compressed scan ends soon after its
// decoding. The drawing is the same either way, and a picture found damaged
// after some stripes were recognised fails as ReadPicture fails.
struct ReadConversionResult {
    PictureResult read;
    ConversionResult converted;
    bool ok() const { return read.ok() && converted.ok(); }
};
// Progress (may be null) runs from the reading to the drawing as one
// fraction; a cancel stops the reading and the run beside it.
ReadConversionResult ReadAndConvert(const std::string &path, const ConversionOptions &options,
                                    const Progress *progress = nullptr);
// The same from an open descriptor (standard input: 0), which stays open.
ReadConversionResult ReadAndConvert(int fd, const ConversionOptions &options, const Progress *progress = nullptr);
// The same from the bytes of a file in memory.
ReadConversionResult ReadAndConvertFromMemory(const void *bytes, std::size_t size, const ConversionOptions &options,
                                              const Progress *progress = nullptr);

// ---------------------------------------------------------------------------
// The DXF file

struct WriteResult {
    Problem problem;
    bool ok() const { return problem.failure == Failure::None; }
};

// Writes the drawing as an ASCII DXF file: a temporary file beside path is
// renamed to it only when complete, so that a failure leaves no partial file
// and an existing file untouched. "-" writes to standard output.
WriteResult WriteDxf(const Drawing &drawing, const std::string &path);
// The same text into a stream or a string.
WriteResult WriteDxf(const Drawing &drawing, std::ostream &out);
std::string DxfText(const Drawing &drawing);

// ---------------------------------------------------------------------------
// Version

// The version of the library running, "3.0.0"; the one compiled against is
// LINOGRAPH_VERSION_STRING of <linograph/Version.h>.
const char *Version();

} // namespace linograph

#pragma GCC visibility pop
