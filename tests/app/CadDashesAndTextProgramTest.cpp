// The CAD drawing of the program (--midline --cad) on a drawing painted
// with a real font: each dashed and dash-dot line is one LINE on layer
// DASHED with its linetype, reaching from its first dash to its last; the
// words' midlines are on layer TEXT, and nothing of the geometry is. The
// file is read by ezdxf (Debian python3-ezdxf).
#include <QImage>
#include <cmath>
#include <sstream>

#include "AppTestSupport.h"
#include "CadTextScene.h"
#include "tests/dxf/EzdxfReport.h"

using namespace apptest;

namespace {

// Per entity "E <type> <layer> <linetype>", then its points "V <x> <y>"
// (a LINE's two ends, a polyline's vertices, an arc's or circle's centre).
const char *kEntityScript = R"PY(
import sys, ezdxf
doc = ezdxf.readfile(sys.argv[1])
print("errors", len(doc.audit().errors))
for e in doc.modelspace():
    t = e.dxftype()
    print("E", t, e.dxf.layer, e.dxf.get("linetype", "BYLAYER"))
    if t == "LINE":
        pts = [e.dxf.start, e.dxf.end]
    elif t == "POLYLINE":
        pts = [v.dxf.location for v in e.vertices]
    elif t in ("ARC", "CIRCLE"):
        pts = [e.dxf.center]
    else:
        pts = []
    for p in pts:
        print("V", repr(p.x), repr(p.y))
)PY";

struct Entity {
    std::string type, layer, linetype;
    std::vector<QPointF> points; // picture pixels
};

class CadDashesAndTextProgramTest : public AppTest {
  protected:
    // The scene converted at 254 dpi in millimetres: a pixel is 0.1 mm, and
    // a midline vertex at pixel (px, py) is written at ((px + 0.5) / 10,
    // (height - py - 0.5) / 10).
    std::vector<Entity> Convert(int &errors) {
        const std::string picture = Work("scene.png"), dxf = Work("scene.dxf");
        EXPECT_TRUE(cadscene::Render(cadscene::Content::Both).save(QString::fromStdString(picture)));
        const RunResult run = RunProgram({"--midline", "--cad", "--units", "mm", "--dpi", "254",
                                          QString::fromStdString(picture), QString::fromStdString(dxf)});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string python = ezdxftest::PythonWithEzdxf();
        EXPECT_FALSE(python.empty()) << ezdxftest::kNoEzdxf;
        const std::string script = Work("entities.py");
        std::ofstream(script) << kEntityScript;
        std::istringstream in(ezdxftest::RunCommand(python + " " + script + " " + dxf));
        std::vector<Entity> entities;
        errors = -1;
        std::string word;
        while (in >> word) {
            if (word == "errors") {
                in >> errors;
            } else if (word == "E") {
                Entity &e = entities.emplace_back();
                in >> e.type >> e.layer >> e.linetype;
            } else if (word == "V" && !entities.empty()) {
                double x = 0, y = 0;
                in >> x >> y;
                entities.back().points.emplace_back(x * 10 - 0.5, cadscene::kHeight - y * 10 - 0.5);
            }
        }
        return entities;
    }
};

bool InAWord(const QPointF &p) {
    for (const cadscene::Word &w : cadscene::Words())
        if (cadscene::WordBox(w).adjusted(-2, -2, 2, 2).contains(p))
            return true;
    return false;
}

TEST_F(CadDashesAndTextProgramTest, DashedLinesAreOneEntityEach) {
    int errors = 0;
    const std::vector<Entity> entities = Convert(errors);
    EXPECT_EQ(errors, 0);
    // The dashed lines of the scene: ends, linetype.
    struct Drawn {
        QPointF a, b;
        const char *linetype;
    };
    const Drawn drawn[] = {{{300, 70}, {740, 70}, "DASHED"},
                           {{300, 100}, {720, 200}, "DASHED"},
                           {{300, 230}, {740, 230}, "DASHDOT"},
                           {{720, 250}, {720, 400}, "DASHED"}};
    std::vector<const Entity *> dashed;
    for (const Entity &e : entities)
        if (e.layer == "DASHED")
            dashed.push_back(&e);
    EXPECT_EQ(dashed.size(), std::size(drawn));
    for (const Drawn &d : drawn) {
        SCOPED_TRACE(d.linetype);
        const auto near = [](QPointF p, QPointF q) {
            return std::hypot(p.x() - q.x(), p.y() - q.y()) <= 2.5;
        };
        const Entity *found = nullptr;
        for (const Entity *e : dashed)
            if (e->points.size() == 2 && ((near(e->points[0], d.a) && near(e->points[1], d.b)) ||
                                          (near(e->points[0], d.b) && near(e->points[1], d.a))))
                found = e;
        ASSERT_NE(found, nullptr) << "no dashed entity from (" << d.a.x() << ", " << d.a.y() << ") to ("
                                  << d.b.x() << ", " << d.b.y() << ")";
        EXPECT_EQ(found->type, "LINE");
        EXPECT_EQ(found->linetype, d.linetype);
    }
}

TEST_F(CadDashesAndTextProgramTest, WordsAreOnTheTextLayerAndNothingElseIs) {
    int errors = 0;
    const std::vector<Entity> entities = Convert(errors);
    EXPECT_EQ(errors, 0);
    std::vector<int> wordPoints(cadscene::Words().size(), 0);
    int textPoints = 0, textOutside = 0, otherPoints = 0, otherInside = 0;
    for (const Entity &e : entities)
        for (const QPointF &p : e.points) {
            if (e.layer == "TEXT") {
                ++textPoints;
                textOutside += !InAWord(p);
                for (std::size_t k = 0; k < cadscene::Words().size(); ++k)
                    wordPoints[k] += cadscene::WordBox(cadscene::Words()[k]).contains(p);
            } else {
                ++otherPoints;
                otherInside += InAWord(p);
            }
        }
    ASSERT_GT(textPoints, 0) << "nothing on layer TEXT";
    for (std::size_t k = 0; k < wordPoints.size(); ++k)
        EXPECT_GT(wordPoints[k], 3 * static_cast<int>(std::strlen(cadscene::Words()[k].text)) / 2)
            << cadscene::Words()[k].text;
    EXPECT_EQ(textOutside, 0);
    EXPECT_EQ(otherInside, 0);
    EXPECT_GT(otherPoints, 0);
}

} // namespace
