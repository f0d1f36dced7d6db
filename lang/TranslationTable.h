// The readable source of a shipped translation: a UTF-8 text file with one
// text per line, the German text and its translation separated by a tab.
//
//     # a comment
//     Außenlinien erkennen<TAB>Recognise outlines
//
// Lines starting with '#' and empty lines are skipped. "\t", "\n", "\r" and
// "\\" stand for a tab, a line feed, a carriage return and a backslash.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lang/translateunit.h"

struct TranslationTable {
    std::vector<std::pair<std::u16string, std::u16string>> rows; // German, translation
    std::string error; // "<line>: <what>" for the first bad line; empty when read whole
};

TranslationTable ParseTranslationTable(std::string_view text);
TranslationTable ReadTranslationTable(const std::string& path);

// Fills an empty store from tables, each for its language slot: one entry
// per German text, in the order the texts first appear; slots without a
// translation are empty. Returns an error text, empty on success.
std::string FillStoreFromTables(TranslationStore& store, const std::vector<std::pair<int, TranslationTable>>& tables);
