#include "libs/pixbank3/PixBankInternal.h"

namespace pixbank {

void readGif(dib&, const uint8_t*, size_t) {}

} // namespace pixbank
