// The language of a run from the command line. Every text the program prints
// (the errors of options, --help, the lines of a conversion, a folder run's
// progress and summary) is German at its source and looked up in the
// translation store, so that a run speaks the interface language the window
// stored (or the one asked for, or the locale's), and only that one.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Reads the interface language of this run (see LanguageChoice.h: --language
// or LINOGRAPH_LANGUAGE, else the stored one unless "-noconfig" is among the
// options, else the locale's) and the translation store for the lookups of
// this run, and returns the language slot, as the window chooses it.
// Changes no file: a damaged store is passed over here and told of by the
// conversion or the window that starts afterwards.
int StartBatchLanguage(const std::vector<std::string> &args);

// Whether the store that StartBatchLanguage read is the one a conversion of
// this run would read from dataFolder: read from there, whole, and with no
// damaged store of the user's passed over (which the conversion keeps aside
// and tells of). The conversion then keeps it instead of reading it again,
// which would cost a small conversion a fifth of its time.
bool BatchStoreReadIntact(const std::string &dataFolder);

// The German text looked up in the interface language, with %1, %2, ... %9
// replaced by the values in order. A value is never looked up.
std::string Translated(std::string_view german, std::initializer_list<std::string> values = {});

// One option of --help: the option as typed, the German name of the value it
// takes (empty: none, or the value is part of the option), and the German
// text of what it does, its lines broken at "\n".
struct UsageOption {
    const char *option;
    const char *value;
    const char *text;
};

// The lines of one option in --help, in the interface language: the option
// and its value in a column of 24 characters, what it does beside it, and
// its further lines under that.
std::string UsageLines(const UsageOption &option);
