/*
 * Holds the twenty numbered German messages in a function-local table built on first use, and
 * looks them up by number. MessageText passes a message through the translation store, and
 * RegisterMessages passes every message through once.
 */
#include "lang/MessageTable.h"

#include <array>

#include "lang/translateunit.h"

namespace {

const std::array<std::string, 21>& Table() {
    // Index 0 is unused so that message n sits at index n; the other empty texts mark unused
    // numbers.
    static const std::array<std::string, 21> table = {
        "",
        "Bitte schließen Sie das Programm und starten Sie es erneut!",
        "Übersetzen",
        "Konnte diese Datei nicht öffnen:",
        "",
        "Fehler: nicht genug Speicher für diese Operation!",
        kMakerWebAddress,
        "Konnte diese Datei nicht erstellen:",
        "Linien zusammenfügen",
        "Gerade Linienstückchen zusammenfügen...",
        "Polylinien zusammenfügen...",
        "Streifen Fertig erkannt...",
        "Fertig erkannt...",
        "Speichere als DXF...",
        "",
        "Fertig gespeichert...",
        "",
        "Erkenne Linien...",
        "Fertig",
        "Erkenne Kreisbögen (langsam)...",
        "",
    };
    return table;
}

} // namespace

const std::string& MessageTableText(int n) {
    static const std::string empty;
    // Checked before indexing, since the table has 21 entries and n = 21 would read past its end.
    if (n < 1 || n > 20) return empty;
    return Table()[static_cast<std::size_t>(n)];
}

std::string MessageText(int n, const std::string& current) {
    if (n < 1 || n > 20) return current;
    return TranslateText(std::string_view(MessageTableText(n)));
}

void RegisterMessages() {
    TranslationSaveBatch batch;
    // Empty messages never reach the store, because the UTF-8 TranslateText returns an empty text
    // at once.
    for (int n = 1; n <= 20; ++n) TranslateText(std::string_view(MessageTableText(n)));
}
