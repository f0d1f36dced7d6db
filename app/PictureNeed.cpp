#include "app/PictureNeed.h"

std::uint64_t PictureNeed(const std::string&, const CommandLineOptions&) { return 0; }
