#include "libs/pixbank3/PixBankInternal.h"

namespace pixbank {

void readTiff(dib&, const uint8_t*, size_t) {}

} // namespace pixbank
