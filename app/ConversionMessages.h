// The messages of a conversion, composed from the engine's failures in the
// interface language (the translation store): the same words in the window
// and on the command line.
#pragma once

#include <string>

#include "engine/Linograph.h"

// Why a picture could not be read, as shown after its name: "(no such
// file)", "(needs 9.4 GB, 6.1 GB available)"... Empty when there is nothing
// to add.
std::string PictureFailureReason(const linograph::Problem &problem);

// Message 7, the name, and why ("(detail: reason)" or "(reason)").
std::string WriteFailureText(const std::string &name, int error, const std::string &detail = std::string());

// Why the drawing of target could not be written (message 7, target and
// the system's reason). Not for UnknownResolution and OutOfMemory, whose
// messages name the picture.
std::string ConversionFailureText(const linograph::Problem &problem, const std::string &target);

// The program's message on standard error: "linograph: <text>", one line.
void PrintMessage(const std::string &text);
