/*
 * Finds a stage key's German progress words by a linear search of a small constexpr table. Callers
 * translate the result, and an unknown key gives an empty view.
 */
#include "lang/StageWords.h"

#include <utility>

std::string_view StageWords(std::string_view stageKey) {
    static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
        {"reading", "Bild lesen..."},
        {"cleaning", "Bild aufbereiten..."},
        {"outlines", "Außenlinien: Streifen erkennen..."},
        {"simplifying", "Außenlinien: Vereinfachen..."},
        {"keeping-shapes", "Außenlinien: Formen erhalten..."},
        {"joining-corners", "Außenlinien: an Ecken verbinden..."},
        {"thinning", "Mittellinien: Verdünnen..."},
        {"pruning", "Mittellinien: Sporne entfernen..."},
        {"tracing", "Mittellinien: Verfolgen..."},
        {"polylines", "Mittellinien: Polylinien bilden..."},
        {"connecting", "Mittellinien: Verbinden..."},
        {"drawing", "Zeichnung bilden..."},
        {"arcs", "Bögen erkennen..."},
    };
    // The table is static constexpr, so the returned view points into a string literal and stays
    // valid after the call.
    for (const auto &[key, words] : kWords)
        if (key == stageKey)
            return words;
    return {};
}
