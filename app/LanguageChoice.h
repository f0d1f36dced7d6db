// Which interface language a run speaks, the window's and the command line's
// alike. First that applies:
//
//   1. --language de|en or LINOGRAPH_LANGUAGE, for this run alone (nothing
//      is stored);
//   2. the language stored in options.dat ("Sprache" in the window), unless
//      -noconfig;
//   3. the user's locale, read as gettext reads it: LC_ALL, else
//      LC_MESSAGES, else LANG names the locale; in a locale other than C or
//      POSIX, the colon list LANGUAGE comes first. The first German or English
//      entry decides; any other language gets English, and a C or POSIX
//      locale (or none) gets German, the language the program is written in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr int kEnglishLanguage = 1;        // slot of the translation store
inline constexpr int kGermanLanguage = 3;         // "German changed", the default
inline constexpr const char *kLanguageVariable = "LINOGRAPH_LANGUAGE";

// The slot of "de" or "en" (either case); none for anything else.
std::optional<int> LanguageNamed(std::string_view name);

// The language LINOGRAPH_LANGUAGE asks for; none when it is unset or empty.
// bad: it is set to something else than de or en.
std::optional<int> LanguageOfVariable(bool &bad);

// The language of the locale in the environment (rule 3 above).
int LocaleLanguage();

// The language of a run by the rules above: asked (rule 1) when given,
// else the one stored in dataFolder (not with noconfig), else the locale's.
int InterfaceLanguage(std::optional<int> asked, bool noconfig, const std::string &dataFolder);
