#!/usr/bin/python3
"""The CAD drawing bench end to end on one small sheet: the truth written as
the DXF a draftsman would make scores perfectly; answers spoilt in known ways
score worse where they are spoilt; and, given the program, its own DXF of
the sheet lies near the truth (the bench reads the program's coordinates
right).

    check_cad_bench.py SOURCE_DIR [PROGRAM]
"""
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv.pop(1) if len(sys.argv) > 1 else os.getcwd()
PROGRAM = sys.argv.pop(1) if len(sys.argv) > 1 else ""
sys.path.insert(0, os.path.join(SOURCE, "bench", "cad"))
import score  # noqa: E402
import sheets  # noqa: E402
import truth_dxf  # noqa: E402


class CadBench(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        # 18 cells: every motif once
        truth, picture = sheets.make_sheet("small", 7, cols=6, rows=3)
        cls.truth = truth
        cls.picture = os.path.join(cls.dir.name, "small.png")
        picture.save(cls.picture)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def figures(self, **spoil):
        path = os.path.join(self.dir.name, "answer.dxf")
        truth_dxf.write(self.truth, path, **spoil)
        return score.figures(score.merge([score.score(self.truth, path)]))

    def test_the_sheet_holds_every_kind(self):
        kinds = {e["kind"] for e in self.truth["elements"]}
        self.assertEqual(kinds, {"line", "circle", "arc", "dashed", "text"})
        self.assertEqual({e["shape"] for e in self.truth["elements"] if e["kind"] == "dashed"}, {"line", "circle"})
        self.assertEqual({j["type"] for j in self.truth["junctions"]}, {"L", "T", "X", "Y"})
        lines = [e for e in self.truth["elements"] if e["kind"] == "line"]
        self.assertTrue(any(e["near_axis"] for e in lines))
        self.assertTrue(all(e["axis"] is None for e in lines if e["near_axis"]))
        self.assertTrue(any(e["touched"] for e in lines) and any(not e["touched"] for e in lines))

    def test_the_truth_as_entities_scores_perfectly(self):
        f = self.figures()
        self.assertLess(f["dist_p95"], 1e-9)
        self.assertEqual(f["segments_per_element"], 1.0)
        self.assertEqual(f["spurious_pieces"], 0)
        for name in ("line_one", "line_one_free", "line_one_touched", "axis_exact", "circle_one", "arc_one",
                     "dashed_line_one", "dashed_circle_one", "dashed_one_linetype", "junction_L", "junction_T", "junction_X",
                     "junction_Y", "text_on_text_layer"):
            with self.subTest(name):
                self.assertGreater(f[name + "_n"], 0)
                self.assertEqual(f[name], 100.0)
        self.assertEqual(f["near_axis_snapped"], 0.0)
        self.assertEqual(f["geometry_on_text_layer"], 0.0)
        self.assertLess(f["circle_radius_error"], 1e-6)
        self.assertLess(f["arc_centre_error"], 1e-6)

    def test_spoilt_answers_score_worse_where_spoilt(self):
        cases = [  # spoil, figure, expected (exact) or (low, high)
            ({"split": 3}, "line_one", 0.0),
            ({"split": 3}, "segments_per_line", 3.0),
            ({"split": 3}, "axis_exact", 100.0),
            ({"split": 3}, "circle_one", 100.0),
            ({"shift": 2.0}, "dist_mean", (1.0, 2.0)),
            ({"shift": 2.0}, "axis_exact", 100.0),
            ({"text_layer": "0"}, "text_on_text_layer", 0.0),
            ({"text_layer": "0"}, "line_one", 100.0),
            ({"trim": 1.0}, "junction_L", 0.0),
            ({"trim": 1.0}, "junction_T", 0.0),
            ({"trim": 1.0}, "junction_Y", 0.0),
            ({"trim": 1.0}, "junction_X", 100.0),
            ({"trim": 1.0}, "line_one", 100.0),
            ({"linetypes": False}, "dashed_one", 100.0),
            ({"linetypes": False}, "dashed_one_linetype", 0.0),
        ]
        for spoil, name, expected in cases:
            with self.subTest(spoil=spoil, figure=name):
                value = self.figures(**spoil)[name]
                if isinstance(expected, tuple):
                    self.assertGreater(value, expected[0])
                    self.assertLess(value, expected[1])
                else:
                    self.assertAlmostEqual(value, expected)

    @unittest.skipUnless(PROGRAM, "no program given")
    def test_the_programs_midlines_lie_on_the_truth(self):
        out = os.path.join(self.dir.name, "midline.dxf")
        subprocess.run([PROGRAM, self.picture, out, "--scale", "1", "--quiet", "--midline"], check=True)
        f = score.figures(score.merge([score.score(self.truth, out)]))
        # the ink's midlines within a pixel or so: a wrong reading of the
        # program's coordinates (a flip, a shift of a pixel) would show
        self.assertLess(f["dist_mean"], 1.0)
        self.assertLess(f["dist_p95"], 1.6)
        self.assertGreater(f["segments_per_element"], 1.0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
