// Where the program finds its files: its own folder, the application-data
// folder of the user, the prepared translation store.
#pragma once

#include <string>
#include <vector>

// The folder of the running program, ending in "/"; "./" when it cannot be told.
std::string ProgramFolder();

// $XDG_DATA_HOME (else ~/.local/share) + "Brovik/Linograph/", ending in "/";
// programFolder when neither can be had. create: the folder is made when
// it does not exist (only what writes there asks for that).
std::string ApplicationDataFolder(const std::string &programFolder, bool create);

// The folders that may hold a prepared translate.dat, first existing one wins:
// beside the program, and share/linograph of its installation.
std::vector<std::string> PreparedStoreFolders(const std::string &progpath);

// The interface language slot stored in options.dat of the folder: its first
// four bytes, a signed 32-bit little-endian number; fallback when the file
// cannot be read or is shorter.
int StoredLanguage(const std::string &dataFolder, int fallback);
