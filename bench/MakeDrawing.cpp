// Writes the test drawing of DrawingGenerator.h as a binary PBM (P4).
//
//   make-drawing WIDTH HEIGHT OUT.pbm [SEED]
#include <cstdio>
#include <cstdlib>

#include "DrawingGenerator.h"

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: make-drawing WIDTH HEIGHT OUT.pbm [SEED]\n");
        return 2;
    }
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
    const unsigned seed = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 1u;
    if (w < 200 || h < 200) {
        std::fprintf(stderr, "make-drawing: the sheet must be at least 200 x 200 pixels\n");
        return 2;
    }
    drawing::Canvas canvas(w, h);
    drawing::Draw(canvas, seed);
    if (!canvas.WritePbm(argv[3])) {
        std::fprintf(stderr, "make-drawing: %s: cannot write\n", argv[3]);
        return 1;
    }
    return 0;
}
