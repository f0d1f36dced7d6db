// The shared library liblinograph is made of the engine's static libraries
// (cmake/LinographLibrary.cmake). This file is compiled into it only, as a
// C++ program would compile the installed headers: each on its own, with
// nothing before it.
#include "engine/Linograph.h"
#include "engine/Version.h"

static_assert(LINOGRAPH_VERSION_NUMBER ==
              LINOGRAPH_VERSION_MAJOR * 10000 + LINOGRAPH_VERSION_MINOR * 100 + LINOGRAPH_VERSION_PATCH);
