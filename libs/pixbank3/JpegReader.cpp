#include "libs/pixbank3/PixBankInternal.h"

namespace pixbank {

void readJpeg(dib&, const uint8_t*, size_t) {}

} // namespace pixbank
