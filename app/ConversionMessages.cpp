/*
 * Turns the engine's Problem values into message text in the interface language and prints
 * messages on standard error. Each German source sentence goes through TranslateText first, and
 * Replaced then fills its numbered marks, so every translation must keep the same %1, %2 marks.
 * PictureFailureReason picks a sentence by failure kind; WriteFailureText composes the write
 * message that ConversionFailureText also uses.
 */
#include "app/ConversionMessages.h"

#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "lang/FileErrorText.h"
#include "lang/MessageTable.h"
#include "lang/translateunit.h"
#include "raster/ConversionMemory.h"

namespace {

// Fills %1, %2... in order, one value per mark and only the first occurrence of each; a missing
// mark drops its value. Since the mark is one character, only %1 to %9 can be reached.
std::string Replaced(std::string text, std::initializer_list<std::string> values) {
    char n = '1';
    for (const std::string &value : values) {
        const char mark[] = {'%', n++, '\0'};
        const std::size_t at = text.find(mark);
        if (at != std::string::npos)
            text.replace(at, 2, value);
    }
    return text;
}

// The reasons of a damaged file that the translation store holds in every language.
const char *DamageReason(const std::string &detail) {
    // Returns the German source text, which the caller translates; FaultyData and any kind not
    // listed fall through to the generic reason below.
    switch (linograph::DamageOf(detail)) {
    case linograph::Damage::EndsEarly:
        return "die Datei endet vorzeitig";
    case linograph::Damage::WrongChecksum:
        return "Prüfsumme falsch";
    case linograph::Damage::FaultyData:
        break;
    }
    return "fehlerhafte Bilddaten";
}

} // namespace

std::string PictureFailureReason(const linograph::Problem &r) {
    using linograph::Failure;
    switch (r.failure) {
    case Failure::NoFile:
        return TranslateText(std::string_view("(Datei nicht gefunden)"));
    case Failure::NoAccess:
        return TranslateText(std::string_view("(keine Berechtigung zum Lesen)"));
    case Failure::NotAFile:
        return TranslateText(std::string_view("(keine gewöhnliche Datei)"));
    case Failure::ReadError:
        return Replaced(TranslateText(std::string_view("(Lesefehler: %1)")), {FileErrorText(r.systemError)});
    case Failure::UnknownFormat:
        return TranslateText(std::string_view("(kein Bild, das dieses Programm liest)"));
    case Failure::Damaged:
        // Without a detail the shorter sentence is used, so no empty ": " appears after the
        // format.
        if (r.detail.empty())
            return Replaced(TranslateText(std::string_view("(beschädigtes %1)")), {r.format});
        return Replaced(TranslateText(std::string_view("(beschädigtes %1: %2)")),
                        {r.format, TranslateText(std::string_view(DamageReason(r.detail)))});
    case Failure::TooManyPixels:
        // The limit is shown in whole megapixels by integer division: a maxPixels of 2500000 shows
        // as 2.
        return Replaced(
            TranslateText(
                std::string_view("(Bild von %1 x %2 Pixeln liegt über der Grenze von %3 Megapixeln)")),
            {std::to_string(r.width), std::to_string(r.height), std::to_string(r.maxPixels / 1000000)});
    case Failure::TooLarge:
        return Replaced(
            TranslateText(std::string_view("(Bild von %1 x %2 Pixeln passt in keinen Speicherblock)")),
            {std::to_string(r.width), std::to_string(r.height)});
    case Failure::NotEnoughMemory:
        return Replaced(TranslateText(std::string_view("(braucht %1, %2 verfügbar)")),
                        {ByteSizeText(r.need), ByteSizeText(r.available)});
    case Failure::OutOfMemory:
        return TranslateText(std::string_view("(nicht genug Speicher beim Lesen)"));
    case Failure::FileChanged:
        return TranslateText(std::string_view("(die Datei wurde beim Lesen verändert)"));
    case Failure::NoDecoder:
        return Replaced(TranslateText(std::string_view("(%1 kann nicht gelesen werden, die Bibliothek dafür fehlt: %2)")),
                        {r.format, r.detail});
    // Kinds without a reason here give an empty string, which callers show as nothing after the
    // name.
    default:
        return std::string();
    }
}

// With detail "d" the text becomes message 7, the name, then "(d: reason)"; without it,
// "(reason)".
std::string WriteFailureText(const std::string &name, int error, const std::string &detail) {
    std::string reason = FileErrorText(error);
    if (!detail.empty())
        reason = detail + ": " + reason;
    return MessageText(7) + " " + name + " (" + reason + ")";
}

std::string ConversionFailureText(const linograph::Problem &problem, const std::string &target) {
    // Only the system error goes into the text; the problem's detail and format are not used.
    return WriteFailureText(target, problem.systemError);
}

void PrintMessage(const std::string &text) {
    // Line breaks and carriage returns become spaces, so each message stays on a single line of
    // standard error.
    std::string line = text;
    for (char &c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::fprintf(stderr, "linograph: %s\n", line.c_str());
    std::fflush(stderr);
}
