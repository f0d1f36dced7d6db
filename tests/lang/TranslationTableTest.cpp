// The readable translation tables and the prepared store built from them.
#include <gtest/gtest.h>

#include "lang/TranslationTable.h"

namespace {

TEST(TranslationTable, ReadsPairsCommentsAndEscapes) {
    // The input has a comment line, a blank line, a CRLF ending and escaped tab, newline and
    // backslash, yet only three rows come out; "Leer" followed by a lone tab still makes a row,
    // with an empty translation.
    const TranslationTable table = ParseTranslationTable(
        "\xEF\xBB\xBF# comment\n\nÜbersetzen\tTranslate\r\nZwei\\tSpalten\tTwo\\ncolumns \\\\ end\nLeer\t\n");
    ASSERT_TRUE(table.error.empty()) << table.error;
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[0].first, u"Übersetzen");
    EXPECT_EQ(table.rows[0].second, u"Translate");
    EXPECT_EQ(table.rows[1].first, u"Zwei\tSpalten");
    EXPECT_EQ(table.rows[1].second, u"Two\ncolumns \\ end");
    EXPECT_EQ(table.rows[2].second, u"");
}

TEST(TranslationTable, BadLinesNameTheirNumber) {
    struct Row {
        const char* text;
        const char* error;
    };
    const Row rows[] = {
        {"a\tb\nohne Tab\n", "2: not two columns separated by one tab"},
        {"a\tb\tc\n", "1: not two columns separated by one tab"},
        {"a\\x\tb\n", "1: unknown escape"},
        {"\tb\n", "1: empty German text"},
        {"a\tb\n# c\na\tc\n", "3: German text already on line 1"},
    };
    for (const Row& row : rows) EXPECT_EQ(ParseTranslationTable(row.text).error, row.error) << row.text;
}

TEST(TranslationTable, TablesFillOneEntryPerGermanText) {
    std::vector<std::pair<int, TranslationTable>> tables;
    tables.emplace_back(1, ParseTranslationTable("Ja\tYes\nNein\tNo\n"));
    tables.emplace_back(10, ParseTranslationTable("Nein\tNie\nVielleicht\tMoże\n"));
    TranslationStore store;
    // "Nein" is in both tables, so they give three entries, not four; a table's number is the slot
    // its translations go to in each entry.
    ASSERT_EQ(FillStoreFromTables(store, tables), "");
    ASSERT_EQ(store.transstore.count, 3u);
    EXPECT_EQ(BufferText(store.transstore.at(1).slot[0]), u"Nein");
    EXPECT_EQ(BufferText(store.transstore.at(1).slot[1]), u"No");
    EXPECT_EQ(BufferText(store.transstore.at(1).slot[10]), u"Nie");
    // "Ja" is missing from the table for slot 10, and "Vielleicht" from slot 1, so those slots
    // stay empty.
    EXPECT_EQ(BufferText(store.transstore.at(2).slot[1]), u"");
    EXPECT_EQ(BufferText(store.transstore.at(2).slot[10]), u"Może");
    EXPECT_NE(FillStoreFromTables(store, {{0, TranslationTable{}}}), "") << "slot 0 is the German text itself";
}

// The table in the repository reads whole and its store translates.
TEST(TranslationTable, ShippedEnglishTable) {
    const TranslationTable table = ReadTranslationTable(LINOGRAPH_BINARY_DIR "/lang/English.tsv");
    ASSERT_TRUE(table.error.empty()) << table.error;
    ASSERT_GT(table.rows.size(), 50u);
    TranslationStore store;
    ASSERT_EQ(FillStoreFromTables(store, {{1, table}}), "");
    // The test builds the index and sets ownLanguage to the table's slot, 1, before it translates.
    store.BuildIndex();
    store.ownLanguage = 1;
    EXPECT_EQ(store.TranslateText(u"Außenlinien erkennen"), u"Recognise outlines");
    for (const auto& [de, en] : table.rows) EXPECT_FALSE(en.empty()) << "no English for a German text";
}

} // namespace
