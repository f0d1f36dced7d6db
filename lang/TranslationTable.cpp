/*
 * Parses the tab-separated translation tables and merges them into a translation store.
 * ParseTranslationTable splits the text into lines, unescapes both columns and converts them to
 * UTF-16. It stops at the first bad line and records that line's number in error;
 * ReadTranslationTable only loads the file's bytes for it. FillStoreFromTables then makes one
 * store entry per distinct German text across all tables, in first-seen order, and puts each
 * table's translation into its slot.
 */
#include "lang/TranslationTable.h"

#include <fstream>
#include <map>
#include <sstream>

namespace {

bool Unescape(std::string_view in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out.push_back(in[i]);
            continue;
        }
        // A backslash at the very end has nothing to escape, so the line is rejected instead of
        // keeping it.
        if (++i == in.size()) return false;
        switch (in[i]) {
        case 't': out.push_back('\t'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case '\\': out.push_back('\\'); break;
        default: return false;
        }
    }
    return true;
}

} // namespace

TranslationTable ParseTranslationTable(std::string_view text) {
    TranslationTable table;
    std::map<std::u16string, int> seen;
    // Counts every line, comments and blank ones included, so error numbers match the file's
    // lines.
    int number = 0;
    // A UTF-8 byte order mark is dropped so that it does not become part of the first German key.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a final newline the last line takes the rest of the text, and the loop ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t tab = line.find('\t');
        // Exactly one tab: "a<TAB>b<TAB>c" is rejected, so a tab inside a text must be written as
        // \t.
        if (tab == std::string_view::npos || line.find('\t', tab + 1) != std::string_view::npos) {
            table.error = std::to_string(number) + ": not two columns separated by one tab";
            return table;
        }
        std::string german, translation;
        if (!Unescape(line.substr(0, tab), german) || !Unescape(line.substr(tab + 1), translation)) {
            table.error = std::to_string(number) + ": unknown escape";
            return table;
        }
        if (german.empty()) {
            table.error = std::to_string(number) + ": empty German text";
            return table;
        }
        std::u16string key = Utf8ToUtf16(german);
        // Duplicates are compared after unescaping and conversion; the map keeps the first line's
        // number for the message.
        auto [at, fresh] = seen.emplace(key, number);
        if (!fresh) {
            table.error = std::to_string(number) + ": German text already on line " + std::to_string(at->second);
            return table;
        }
        table.rows.emplace_back(std::move(key), Utf8ToUtf16(translation));
    }
    return table;
}

TranslationTable ReadTranslationTable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        TranslationTable table;
        table.error = "cannot be read";
        return table;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseTranslationTable(text.str());
}

std::string FillStoreFromTables(TranslationStore& store, const std::vector<std::pair<int, TranslationTable>>& tables) {
    std::map<std::u16string, std::uint32_t> entries;
    for (const auto& [slot, table] : tables) {
        // Slot 0 holds the German key itself, so tables go only into slots 1 to kLanguageSlots -
        // 1. A bad slot returns at once, and entries added from earlier tables stay in the store.
        if (slot < 1 || slot >= kLanguageSlots) return "slot " + std::to_string(slot) + " is not a translation slot";
        for (const auto& [german, translation] : table.rows) {
            auto it = entries.find(german);
            if (it == entries.end()) {
                TransEntry* entry = store.transstore.Add();
                entry->slot[0] = NewTextBuffer(german);
                for (int j = 1; j < kLanguageSlots; ++j) entry->slot[j] = NewTextBuffer(std::u16string_view());
                // Maps each German text to its store index, so a text found in several tables
                // shares one entry.
                it = entries.emplace(german, store.transstore.count - 1).first;
            }
            TransEntry& entry = store.transstore.at(it->second);
            // Replaces the empty buffer made above, or an earlier table's text for the same slot,
            // so the last table for a slot wins.
            delete[] entry.slot[slot];
            entry.slot[slot] = NewTextBuffer(translation);
        }
    }
    return std::string();
}
