#include "app/LanguageChoice.h"

#include <cstdlib>

#include "app/DataFolders.h"

namespace {

// An unset variable and an empty one are alike, as for gettext.
std::string_view Variable(const char *name) {
    const char *value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

// "de_AT.UTF-8@euro" -> "de".
std::string_view LanguagePart(std::string_view locale) {
    return locale.substr(0, locale.find_first_of("_.@"));
}

std::optional<int> LanguageOfLocale(std::string_view locale) {
    const std::string_view language = LanguagePart(locale);
    if (language == "de")
        return kGermanLanguage;
    if (language == "en")
        return kEnglishLanguage;
    return std::nullopt;
}

} // namespace

std::optional<int> LanguageNamed(std::string_view name) {
    if (name.size() != 2)
        return std::nullopt;
    std::string lower(name);
    for (char &c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return LanguageOfLocale(lower);
}

std::optional<int> LanguageOfVariable(bool &bad) {
    const std::string_view value = Variable(kLanguageVariable);
    const std::optional<int> slot = value.empty() ? std::nullopt : LanguageNamed(value);
    bad = !value.empty() && !slot;
    return slot;
}

int LocaleLanguage() {
    std::string_view locale = Variable("LC_ALL");
    if (locale.empty())
        locale = Variable("LC_MESSAGES");
    if (locale.empty())
        locale = Variable("LANG");
    // The C locale (C.UTF-8 too) speaks the program's own language, and
    // LANGUAGE does not count there: the output of scripts that set LC_ALL=C
    // must not change with a user's LANGUAGE.
    const std::string_view language = LanguagePart(locale);
    if (language.empty() || language == "C" || language == "POSIX")
        return kGermanLanguage;
    // LANGUAGE alone decides when it is set, as for gettext: the first
    // entry the program speaks ("C" is the untranslated text, German).
    std::string_view list = Variable("LANGUAGE");
    if (!list.empty()) {
        while (!list.empty()) {
            const std::size_t colon = list.find(':');
            const std::string_view entry = list.substr(0, colon);
            if (entry == "C" || entry == "POSIX")
                return kGermanLanguage;
            if (const std::optional<int> slot = LanguageOfLocale(entry))
                return *slot;
            list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        }
        return kEnglishLanguage;
    }
    return LanguageOfLocale(locale).value_or(kEnglishLanguage);
}

int InterfaceLanguage(std::optional<int> asked, bool noconfig, const std::string &dataFolder) {
    if (asked)
        return *asked;
    const int fromLocale = LocaleLanguage();
    return noconfig ? fromLocale : StoredLanguage(dataFolder, fromLocale);
}
