// Why a file could not be written or read, in the words the user reads: an
// errno of a file operation as a short text of the translation store
// ("Datei oder Ordner nicht gefunden", in English "no such file or folder"),
// the same whatever the system's locale.
#pragma once

#include <string>

std::string FileErrorText(int err);
