/*
 * Gives callers the version text defined by LINOGRAPH_VERSION_STRING.
 */
#include "engine/Linograph.h"
#include "engine/Version.h"

namespace linograph {

const char *Version() { return LINOGRAPH_VERSION_STRING; }

} // namespace linograph
