// Why a picture could not be read or a file not written, in the English
// words of the program's messages (its English translation table): the
// module's exceptions say what the program says in English.
#pragma once

#include <string>

#include "engine/Linograph.h"

// "no such file", "damaged PNG: the file ends too early", "picture of 9000 x
// 9000 pixels is above the limit of 10 megapixels" ... as the program shows
// them after a picture's name, without the parentheses.
std::string PictureFailureReasonEnglish(const linograph::Problem &problem);

// Why a file operation failed: "no such file or folder", "no space left on
// the device" ...; "error <n>" for others.
std::string FileErrorTextEnglish(int error);

// Why the file was not written: "permission denied", "no space left on the
// device" ...
std::string WriteFailureReasonEnglish(const linograph::Problem &problem);

// Real units were asked for and the resolution is not known: the program's
// words, with the module's option in place of the command line's.
std::string UnknownResolutionTextEnglish();
