// The translation store: lookup, learning, translate.dat, damaged files.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/resource.h>

#include "lang/MessageTable.h"
#include "lang/translateunit.h"
#include "StoreBytes.h"

namespace {

namespace fs = std::filesystem;

// Encodes a UTF-16 text as the store keeps it: a little-endian 32-bit count of code units, then
// each code unit low byte first. For example, u"Ab" becomes 02 00 00 00 41 00 62 00, ten bytes in
// all.
std::string Str(std::u16string_view s) {
    std::string out = Le32(static_cast<std::int32_t>(s.size()));
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c & 0xFF));
        // The high byte; char16_t has 16 bits, so shifting by 8 leaves a value that fits one byte.
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

using Entry = std::vector<std::u16string>;

// A translate.dat image with S slots per entry; missing slots are empty.
std::string FileImage(std::int32_t slots, const std::vector<Entry>& entries) {
    // The header is the slot count and the entry count, each as Le32. Then each entry is written
    // as exactly `slots` strings. So FileImage(30, {En(u"Fertig", u"Done")}) is 8 header bytes
    // plus 30 strings, and 28 of those strings are empty, at 4 bytes each.
    std::string out = Le32(slots) + Le32(static_cast<std::int32_t>(entries.size()));
    for (const Entry& e : entries)
        for (std::int32_t j = 0; j < slots; ++j) out += Str(static_cast<std::size_t>(j) < e.size() ? e[j] : u"");
    return out;
}

// A missing file gives an unopened stream, and the iterator range is then empty. So tests compare
// an empty string rather than fail here.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    // Creates the parent folders first, so a test can write into a folder it has just removed,
    // such as appdata after remove_all.
    fs::create_directories(fs::path(path).parent_path());
    // The unnamed stream is closed at the end of this statement, so the bytes are on disk before
    // the next line opens the file.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An entry with German `de` and English `en` (slot 1).
Entry En(std::u16string de, std::u16string en) { return Entry{std::move(de), std::move(en)}; }

// Each test gets a fresh temporary root with a data folder, standing for application data, and a
// program folder. Both paths end in '/', because the file names are appended to them directly.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so pattern holds the created folder's name
        // afterwards.
        char pattern[] = "/tmp/linograph-storetest-XXXXXX";
        // A fatal failure in SetUp stops gtest from running the test body, so no test runs without
        // its folders.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        appdata = root + "/data/";
        program = root + "/program/";
        fs::create_directories(appdata);
        fs::create_directories(program);
    }
    void TearDown() override {
        // Clears any save-failure reporter a test installed, so that reporter does not fire in
        // later tests.
        SetTranslationSaveFailureReporter(nullptr);
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(root, ignored);
    }

    // Starts the store for writing. appdata is its first place, and the program folder is the only
    // fallback.
    TranslationLoadResult Init(TranslationStore& store) { return store.InitTranslations(appdata, {program}); }
    std::string AppFile() const { return appdata + "translate.dat"; }
    std::string ProgramFile() const { return program + "translate.dat"; }

    std::string root, appdata, program;
};

// Copies the text of one slot of one entry, so it can be compared with a u16string.
std::u16string Slot(TranslationStore& s, std::uint32_t entry, int slot) {
    return std::u16string(BufferText(s.transstore.at(entry).slot[slot]));
}

TEST_F(StoreTest, LookupCases) {
    // Five entries. "Leer" has an empty English text, "Tab" has an English text with control
    // characters at its ends, "Nur Deutsch" has only slot 0, and the key "Ende\t" ends in a tab.
    WriteAll(AppFile(), FileImage(30, {En(u"Fertig", u"Done"), En(u"Leer", u""), En(u"Tab", u"\tTabbed\r\n"),
                                       Entry{u"Nur Deutsch"}, En(u"Ende\t", u"End")}));
    struct Row {
        int language;
        std::u16string given, expected;
    };
    // Trace of the first row: "  Fertig  " loses its blanks, is found as "Fertig", and slot 1
    // gives "Done". The two blanks on each side are then put back, giving "  Done  ".
    const Row rows[] = {
        {1, u"  Fertig  ", u"  Done  "},     // blanks counted and restored
        {1, u"Fertig", u"Done"},
        {0, u"  Fertig ", u"  Fertig "},     // slot 0 unedited: as given
        {1, u"  Leer ", u"  Leer "},         // empty translation: the text as given, blanks included
        {1, u" Tab", u" Tabbed"},            // the candidate loses tabs and line breaks at its ends
        {0, u"Ende\t", u"Ende"},             // a known text ending in a tab comes back without it
        {2, u"Fertig", u"Fertig"},           // slot 2 holds an empty buffer
        {3, u" Nur Deutsch", u" Nur Deutsch"}, // slots beyond the file's are empty
        {1, u"fertig", u"fertig"},           // keys are case-sensitive
        {1, u"", u""},
        {1, u"   ", u"   "},
    };
    TranslationStore store;
    Init(store);
    // The count before the lookups. The one learned text is appended at this index, which is 5
    // here.
    const std::uint32_t entries = store.transstore.count;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.given.begin(), row.given.end()));
        // ownLanguage picks the slot whose text is returned.
        store.ownLanguage = row.language;
        EXPECT_EQ(store.TranslateText(row.given), row.expected);
    }
    // Only "fertig" was new; blanks-only and empty texts are never learned.
    EXPECT_EQ(store.transstore.count, entries + 1);
    // The learned entry holds the lookup text in slot 0, with its case as given.
    EXPECT_EQ(Slot(store, entries, 0), u"fertig");
}

TEST_F(StoreTest, NewTextIsLearnedOnceAndWrittenAtOnce) {
    TranslationStore store;
    Init(store);
    EXPECT_EQ(store.transstore.count, 0u);
    EXPECT_FALSE(fs::exists(AppFile()));
    EXPECT_EQ(store.TranslateText(u"  Neu  "), u"  Neu  ");
    ASSERT_TRUE(fs::exists(AppFile()));
    // Blanks are trimmed before learning, so the file holds "Neu" in slot 0 and 29 empty slots.
    EXPECT_EQ(ReadAll(AppFile()), FileImage(30, {Entry{u"Neu"}}));
    EXPECT_EQ(store.saveCount, 1);
    EXPECT_EQ(store.TranslateText(u"Neu"), u"Neu");
    EXPECT_EQ(store.transstore.count, 1u);
    // A second lookup of a text already learned does not write again.
    EXPECT_EQ(store.saveCount, 1);
    // The learned entry has empty buffers, not none, in slots 1 to 29.
    for (int j = 1; j < kLanguageSlots; ++j) EXPECT_NE(store.transstore.at(0).slot[j], nullptr);
}

// The language is set through the pointer to 30 and to -1, both outside the slots. A new text
// leaves it as it is; the next known text sets it back to 0.
TEST_F(StoreTest, LanguageOutsideTheSlotsIsResetByTheNextKnownText) {
    WriteAll(AppFile(), FileImage(30, {En(u"Ja", u"Yes")}));
    for (int bad : {30, -1}) {
        TranslationStore store;
        Init(store);
        int language = bad;
        store.language = &language;
        // Each pass uses a different new text, because the first pass writes its learned text into
        // translate.dat, where the second pass's store would find it.
        const std::u16string fresh = bad > 0 ? u"Unbekannt 30" : u"Unbekannt -1";
        EXPECT_EQ(store.TranslateText(fresh), fresh);
        EXPECT_EQ(language, bad) << "a new text does not touch the language";
        EXPECT_EQ(store.TranslateText(u"Ja"), u"Ja");
        EXPECT_EQ(language, 0);
    }
}

// MessageText reads through the global store returned by Translations(), so that store is started
// on this test's folders with English selected.
TEST_F(StoreTest, MessageTextGoesThroughTheStore) {
    WriteAll(AppFile(), FileImage(30, {En(u"Fertig erkannt...", u"Recognition done...")}));
    TranslationStore& store = Translations();
    Init(store);
    int language = 1;
    store.language = &language;
    // Message 12 is the German text in the file, so its English comes back. Numbers 0 and 21 give
    // the fallback text when one is passed and an empty text otherwise, and 4 gives an empty text.
    EXPECT_EQ(MessageText(12), "Recognition done...");
    EXPECT_EQ(MessageText(0, "bleibt"), "bleibt");
    EXPECT_EQ(MessageText(21, "bleibt"), "bleibt");
    EXPECT_EQ(MessageText(21), "");
    EXPECT_EQ(MessageText(4), "");
    // After RegisterMessages, a fresh store reads 16 entries. The entry already in the file is not
    // added a second time.
    RegisterMessages();
    // Every message of the table is in the file now, each once.
    TranslationStore reread;
    Init(reread);
    EXPECT_EQ(reread.transstore.count, 16u);
    // Points the global store back at its own language field, because the local `language` ends
    // with this test. The store is then restarted on a folder that does not exist, with no
    // fallback, so no entries of this test remain for later tests.
    store.language = &store.ownLanguage;
    store.InitTranslations(appdata + "gone/", {});
}

// Files with 12 and with 33 slots per entry. kLanguageSlots is the store's own slot count, and
// saving writes 30 slots.
TEST_F(StoreTest, FewerOrMoreSlotsInTheFile) {
    Entry twelve;
    // A different text in each slot, so a slot read into the wrong place shows up in the
    // comparison.
    for (int j = 0; j < 12; ++j) twelve.push_back(std::u16string{u's', static_cast<char16_t>(u'a' + j)});
    Entry many;
    for (int j = 0; j < 33; ++j) many.push_back(std::u16string{u'm', static_cast<char16_t>(u'a' + j)});
    struct Row {
        std::int32_t slots;
        Entry entry;
    };
    for (const Row& row : {Row{12, twelve}, Row{33, many}}) {
        SCOPED_TRACE(row.slots);
        WriteAll(AppFile(), FileImage(row.slots, {row.entry, En(u"Zwei", u"Two")}));
        TranslationStore store;
        const TranslationLoadResult result = Init(store);
        EXPECT_FALSE(result.damaged);
        ASSERT_EQ(store.transstore.count, 2u);
        for (int j = 0; j < kLanguageSlots; ++j) {
            if (j < row.slots) {
                // Slots that exist in the file are read in order. Slots past the file's count have
                // no buffer at all, not an empty one.
                EXPECT_EQ(Slot(store, 0, j), row.entry[static_cast<std::size_t>(j)]);
            } else {
                EXPECT_EQ(store.transstore.at(0).slot[j], nullptr);
            }
        }
        EXPECT_EQ(Slot(store, 1, 1), u"Two");
        ASSERT_TRUE(store.SaveTranslations());
        // A file with fewer slots is saved padded with empty strings: 12 strings, then 18 empty
        // ones. A file with 33 slots is cut to its first 30.
        Entry expected(row.entry.begin(), row.entry.begin() + std::min<std::int32_t>(row.slots, 30));
        EXPECT_EQ(ReadAll(AppFile()), FileImage(30, {expected, En(u"Zwei", u"Two")}));
    }
}

// Only the program copy exists, so reading takes it and reports where it came from.
TEST_F(StoreTest, ApplicationDataCopyFirstProgramCopyAsFallback) {
    WriteAll(ProgramFile(), FileImage(30, {En(u"Datei", u"File")}));
    TranslationStore store;
    TranslationLoadResult result = Init(store);
    EXPECT_TRUE(result.fromProgramFolder);
    store.ownLanguage = 1;
    EXPECT_EQ(store.TranslateText(u"Datei"), u"File");
    EXPECT_FALSE(fs::exists(AppFile())) << "reading writes nothing";
    // The first new text writes the application-data copy with everything.
    store.TranslateText(u"Neu");
    // The first learned text writes an application-data copy that holds the program copy's entries
    // followed by the new one.
    EXPECT_EQ(ReadAll(AppFile()), FileImage(30, {En(u"Datei", u"File"), Entry{u"Neu"}}));
    TranslationStore again;
    result = Init(again);
    // From now on the application-data copy comes first.
    EXPECT_FALSE(result.fromProgramFolder);
    EXPECT_EQ(again.transstore.count, 2u);
}

TEST_F(StoreTest, DamagedFiles) {
    const std::string good = FileImage(30, {En(u"Eins", u"One"), En(u"Zwei", u"Two")});
    const std::string first = FileImage(30, {En(u"Eins", u"One")});
    // The header promises 2 entries. The first entry is whole; then a string claims 500 code units
    // but only 2 bytes follow.
    const std::string pastEnd = Le32(30) + Le32(2) + first.substr(8) + Le32(500) + "ab";
    const std::string two = FileImage(2, {En(u"Eins", u"One"), En(u"Zwei", u"Two")});
    struct Row {
        const char* name;
        std::string bytes;
        std::uint32_t entriesKept; // at most this many entries after reading this file alone
        bool firstIsOne;           // the first entry came through whole
    };
    std::string negative = good;
    // Offset 142: 8 header bytes, 30 length fields of the first entry (120), "Eins" (8 bytes) and
    // "One" (6 bytes). This is the first length of the second entry, and it becomes -1.
    negative.replace(8 + 30 * 4 + 2 * 4 + 2 * 3, 4, Le32(-1)); // first length of the second entry
    const Row rows[] = {
        {"empty file", "", 0, false},
        {"short header", std::string("\x1e\0\0\0\x01\0", 6), 0, false},
        {"string past the end", pastEnd, 2, true},
        {"negative length", negative, 2, true},
        {"odd byte count", two.substr(0, two.size() - 1), 2, true},
        {"huge count", good.substr(0, 4) + Le32(1000000000) + good.substr(8), 3, true},
        {"huge length", first.substr(0, 8) + Le32(0x7FFFFFFF), 1, false},
        {"S = 0", Le32(0) + Le32(1000000000), 0, false},
        {"S negative", Le32(-5) + Le32(7), 0, false},
        {"S = 10^9", Le32(1000000000) + Le32(1) + first.substr(8), 1, true},
    };
    // Each damaged image is tried three times: as the application-data copy alone, as the
    // application-data copy with a whole program copy behind it, and as the program copy.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Damaged application-data copy without a program copy: put aside,
        // and nothing of it is used.
        fs::remove(ProgramFile());
        // Removes the aside copy from the row before, so this row's copy gets the plain ".damaged"
        // name again.
        fs::remove(AppFile() + ".damaged");
        WriteAll(AppFile(), row.bytes);
        {
            TranslationStore store;
            const TranslationLoadResult result = Init(store);
            EXPECT_FALSE(result.damaged);
            EXPECT_TRUE(result.appdataDamaged);
            EXPECT_EQ(result.keptAsideAs, AppFile() + ".damaged");
            // A damaged application-data copy gives no entries at all, even when its first entries
            // were whole.
            EXPECT_EQ(store.transstore.count, 0u);
        }
        // Damaged application-data copy: the program copy takes over.
        fs::remove(AppFile() + ".damaged");
        WriteAll(AppFile(), row.bytes);
        WriteAll(ProgramFile(), FileImage(30, {En(u"Drei", u"Three")}));
        {
            TranslationStore store;
            const TranslationLoadResult result = Init(store);
            // Damage in the application-data copy is not reported as `damaged`; that flag is for
            // the program copy, whose entries replace everything here.
            EXPECT_FALSE(result.damaged);
            ASSERT_EQ(store.transstore.count, 1u);
            EXPECT_EQ(Slot(store, 0, 1), u"Three");
            store.ownLanguage = 1;
            EXPECT_EQ(store.TranslateText(u"Drei"), u"Three");
        }
        // Damaged program copy: reported.
        fs::remove(AppFile());
        WriteAll(ProgramFile(), row.bytes);
        {
            TranslationStore store;
            const TranslationLoadResult result = Init(store);
            EXPECT_TRUE(result.damaged);
            EXPECT_EQ(result.damagedFile, ProgramFile());
            // What was read of the prepared copy before the damage stays.
            EXPECT_LE(store.transstore.count, row.entriesKept);
            if (row.firstIsOne) {
                EXPECT_EQ(Slot(store, 0, 1), u"One");
            }
        }
    }
}

// Every row is a file whose strings can all be read but whose counts do not match its bytes. The
// one whole program copy behind it is reused for every row.
TEST_F(StoreTest, DamagedApplicationDataCopyIsKeptAsideAndThePreparedCopyFollows) {
    const std::string good = FileImage(30, {En(u"Eins", u"One"), En(u"Zwei", u"Two")});
    struct Row {
        const char* name;
        std::string bytes;
    };
    const Row rows[] = {
        {"negative entry count", Le32(30) + Le32(-3) + good.substr(8)},
        {"no entries, then more bytes", Le32(30) + Le32(0) + good.substr(8)},
        {"fewer slots than written", Le32(5) + good.substr(4)},
        {"fewer entries than written", good.substr(0, 4) + Le32(1) + good.substr(8)},
        {"a byte after the last entry", good + "x"},
    };
    WriteAll(ProgramFile(), FileImage(30, {En(u"Drei", u"Three")}));
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteAll(AppFile(), row.bytes);
        TranslationStore store;
        const TranslationLoadResult result = Init(store);
        EXPECT_TRUE(result.appdataDamaged);
        EXPECT_FALSE(result.damaged) << "the prepared copy is whole";
        // Each damaged file gets a name of its own beside the store.
        const std::string aside = AppFile() + ".damaged" + (n++ == 0 ? std::string() : "-" + std::to_string(n));
        EXPECT_EQ(result.keptAsideAs, aside);
        // The aside copy keeps the damaged bytes unchanged, and 698 checks that the original name
        // is then gone.
        EXPECT_EQ(ReadAll(aside), row.bytes);
        EXPECT_FALSE(fs::exists(AppFile()));
        // Only the prepared copy: nothing misread from the damaged file.
        EXPECT_EQ(store.transstore.count, 1u);
        store.ownLanguage = 1;
        EXPECT_EQ(store.TranslateText(u"Drei"), u"Three");
    }
    // Whole files, the empty store among them, are not put aside.
    for (const std::string& whole : {good, FileImage(30, {}), FileImage(12, {En(u"Eins", u"One")})}) {
        // Whole files, including one with no entries and one with 12 slots, are read and left as
        // they are.
        WriteAll(AppFile(), whole);
        TranslationStore store;
        const TranslationLoadResult result = Init(store);
        EXPECT_FALSE(result.appdataDamaged);
        EXPECT_TRUE(result.keptAsideAs.empty());
        EXPECT_EQ(ReadAll(AppFile()), whole);
    }
}

// A reader that changes no file (a run from the command line): the user's
// copy is read first, a damaged one is passed over as it lies, and new texts
// are learned in memory only.
TEST_F(StoreTest, AReadOnlyStoreChangesNoFile) {
    // A whole image with one extra byte after its last entry, which makes it damaged.
    const std::string damaged = FileImage(30, {En(u"Eins", u"One")}) + "x";
    const std::string users = FileImage(30, {En(u"Eins", u"Uno")});
    WriteAll(ProgramFile(), FileImage(30, {En(u"Eins", u"One")}));
    struct Row {
        const char* name;
        std::optional<std::string> appdataCopy;
        std::u16string english; // of "Eins"
    };
    const Row rows[] = {
        {"no copy of the user's", std::nullopt, u"One"},
        {"the user's copy", users, u"Uno"},
        {"a damaged copy of the user's", damaged, u"One"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(AppFile());
        if (row.appdataCopy) WriteAll(AppFile(), *row.appdataCopy);
        TranslationStore store;
        // ReadTranslations is the read-only start: it neither moves a damaged copy aside nor
        // writes a learned text.
        const TranslationLoadResult result = store.ReadTranslations(appdata, {program});
        EXPECT_FALSE(result.appdataDamaged);
        EXPECT_TRUE(result.keptAsideAs.empty());
        store.ownLanguage = 1;
        EXPECT_EQ(store.TranslateText(u"Eins"), row.english);
        EXPECT_EQ(store.TranslateText(u"Neu"), u"Neu");
        EXPECT_EQ(store.TranslateText(u"Neu"), u"Neu");
        // The second lookup of "Neu" finds the learned entry, so "Eins" and "Neu" are the only
        // two.
        EXPECT_EQ(store.transstore.count, 2u) << "learned once, in memory";
        // Saving is refused for a read-only store, and nothing is counted as saved.
        EXPECT_FALSE(store.SaveTranslations());
        EXPECT_EQ(store.saveCount, 0);
        // The folder holds what it held.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(appdata)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, row.appdataCopy ? std::vector<std::string>{"translate.dat"} : std::vector<std::string>{});
        if (row.appdataCopy) EXPECT_EQ(ReadAll(AppFile()), *row.appdataCopy);
        // The same store started for writing writes again.
        Init(store);
        fs::remove(AppFile() + ".damaged");
        store.TranslateText(u"Neuer");
        EXPECT_EQ(store.saveCount, 1);
    }
}

// A run from the command line in German translates nothing: its read-only
// store checks the file at once (a damaged one is still passed over) but
// takes the texts only on the first lookup that needs them, and the block
// of records fits the file instead of a fixed 24 MB.
TEST_F(StoreTest, AReadOnlyStoreTakesItsTextsWhenALookupNeedsThem) {
    // The third entry has "Zwo" in slot 3 and an empty slot 2, so languages 2 and 3 differ for
    // "Zwei".
    WriteAll(ProgramFile(), FileImage(30, {En(u"Eins", u"One"), En(u"Zeile\n", u"Line"),
                                           Entry{u"Zwei", u"Two", u"", u"Zwo"}}));
    struct Lookup {
        int language;
        std::u16string text, shown;
        // A count of 0 means the file's texts have not been taken yet. 3 means they have; 4 means
        // they have and one text was also learned.
        std::uint32_t entriesAfter; // of the store, after the lookup
    };
    struct Row {
        const char* name;
        bool readOnly;
        std::vector<Lookup> lookups;
    };
    const Row rows[] = {
        {"read only, German as designed",
         true,
         {{0, u"Eins", u"Eins", 0}, {0, u"  Zwei ", u"  Zwei ", 0}, {0, u"Neu", u"Neu", 4}, {1, u"Eins", u"One", 4}}},
        {"read only, German as corrected",
         true,
         {{3, u"Eins", u"Eins", 0}, {3, u" Zwei", u" Zwo", 3}, {3, u"Zeile\n", u"Zeile\n", 3}}},
        {"read only, a control character at the end",
         true,
         {{0, u"Zeile\n", u"Zeile", 3}, {1, u"Zeile\n", u"Line", 3}}},
        {"read only, English", true, {{1, u" Eins", u" One", 3}, {1, u"Neu", u"Neu", 4}}},
        {"read only, a language past the slots", true, {{40, u"Eins", u"Eins", 0}}},
        {"for writing, German", false, {{3, u"Eins", u"Eins", 3}, {3, u"Neu", u"Neu", 4}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(appdata);
        fs::create_directories(appdata);
        TranslationStore store;
        const TranslationLoadResult result =
            row.readOnly ? store.ReadTranslations(appdata, {program}) : Init(store);
        EXPECT_TRUE(result.opened);
        EXPECT_FALSE(result.damaged);
        for (const Lookup& l : row.lookups) {
            store.ownLanguage = l.language;
            EXPECT_EQ(store.TranslateText(l.text), l.shown) << l.language;
            EXPECT_EQ(store.transstore.count, l.entriesAfter) << l.language;
        }
        // The record block must stay under 1 MiB (1 << 20 = 1048576 bytes) for this three-entry
        // file.
        EXPECT_LT(store.transstore.amemsize, 1u << 20);
    }
    // Damage is found when the file is read, not when its texts are taken.
    fs::remove(AppFile());
    // One trailing byte makes the program copy damaged. The read-only start reports it at once,
    // and a later lookup gives the text unchanged.
    WriteAll(ProgramFile(), FileImage(30, {En(u"Eins", u"One")}) + "x");
    TranslationStore store;
    EXPECT_TRUE(store.ReadTranslations(appdata, {program}).damaged);
    store.ownLanguage = 1;
    EXPECT_EQ(store.TranslateText(u"Eins"), u"Eins");
}

TEST_F(StoreTest, MissingOrUnreadableFileLeavesTheStoreEmpty) {
    TranslationStore store;
    TranslationLoadResult result = Init(store);
    EXPECT_FALSE(result.opened);
    EXPECT_FALSE(result.damaged);
    // A folder where the file should be cannot be read as a file.
    fs::create_directories(AppFile());
    result = Init(store);
    EXPECT_FALSE(result.damaged);
    EXPECT_EQ(store.transstore.count, 0u);
}

// Keys are grouped by the low byte of their first code unit. U+0141 shares 0x41 with 'A', so both
// fall into the same bucket.
TEST_F(StoreTest, BucketsAreSortedAndTheFirstEqualKeyWins) {
    // All keys start with a code unit whose low byte is 'A' (0x41): one bucket.
    std::vector<Entry> entries = {En(u"AZ", u"1"), En(u"Ab", u"2"), En(u"AA", u"3"), En(u"\u0141x", u"4"),
                                  En(u"AZ", u"5"), En(u"A", u"6"),  En(u"Aa", u"7"), En(u"", u"8")};
    WriteAll(AppFile(), FileImage(30, entries));
    TranslationStore store;
    Init(store);
    TDynaArray<TransKey>& bucket = *store.transkeys[0x41];
    // Eight entries give seven keys, because the entry with an empty German text gets no key.
    ASSERT_EQ(bucket.count, 7u) << "the entry without German text is not indexed";
    std::vector<std::u16string> keys;
    for (const TransKey& k : bucket) keys.emplace_back(BufferText(k.key));
    // Ordered by code unit, so 'Z' (0x5A) comes before 'a' (0x61), and the equal keys "AZ" stay
    // next to each other.
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"A", u"AA", u"AZ", u"AZ", u"Aa", u"Ab", u"\u0141x"}));
    for (const TransKey& k : bucket) EXPECT_EQ(BufferText(store.transstore.at(static_cast<std::uint32_t>(k.index)).slot[0]), BufferText(k.key));
    store.ownLanguage = 1;
    EXPECT_EQ(store.TranslateText(u"\u0141x"), u"4");
    const std::u16string az = store.TranslateText(u"AZ");
    EXPECT_TRUE(az == u"1" || az == u"5");
    // The translation of "AZ" comes from the entry at bucket position 2, the first of the two
    // equal keys.
    EXPECT_EQ(az, BufferText(store.transstore.at(static_cast<std::uint32_t>(bucket.at(2).index)).slot[1]));
}

// 3000 keys are built from 'k' and three letters a to e. With only 125 distinct keys, there are
// many duplicates.
TEST_F(StoreTest, SortMatchesAPlainSortOnManyKeys) {
    std::vector<Entry> entries;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        std::u16string key(1, u'k');
        for (int n = 0; n < 3; ++n) {
            // A fixed linear congruential sequence; unsigned arithmetic wraps, so the keys are the
            // same on every run.
            seed = seed * 1103515245u + 12345u;
            key.push_back(static_cast<char16_t>(u'a' + (seed >> 16) % 5));
        }
        entries.push_back(Entry{key});
    }
    WriteAll(AppFile(), FileImage(30, entries));
    TranslationStore store;
    Init(store);
    std::vector<std::u16string> keys, expected;
    // All keys start with 'k', so bucket u'k' (0x6B) holds all 3000.
    for (const TransKey& k : *store.transkeys[u'k']) keys.emplace_back(BufferText(k.key));
    for (const Entry& e : entries) expected.push_back(e[0]);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
}

TEST_F(StoreTest, IndexPastTheEndAfterDeletionsGivesTheTextAsGiven) {
    WriteAll(AppFile(), FileImage(30, {En(u"Eins", u"One"), En(u"Zwei", u"Two")}));
    TranslationStore store;
    Init(store);
    store.ownLanguage = 1;
    // Removing entry 1 leaves the key for "Zwei" pointing past the end of transstore.
    store.ReleaseEntry(1);
    store.transstore.Delete(1);
    EXPECT_EQ(store.TranslateText(u" Zwei"), u" Zwei");
    EXPECT_EQ(store.TranslateText(u"Eins"), u"One");
    // "Zwei" is not learned again even though its entry is gone.
    EXPECT_EQ(store.transstore.count, 1u) << "the deleted text is not learned again";
}

TEST_F(StoreTest, FailedSaveKeepsTheOldFileAndTheStore) {
    // Static, so the lambda can use it without a capture. It is reset because a static keeps its
    // value if the test is run again.
    static int failures = 0;
    failures = 0;
    SetTranslationSaveFailureReporter([](const std::string&, int) { ++failures; });
    TranslationStore store;
    Init(store);
    store.TranslateText(u"Alt");
    const std::string before = ReadAll(AppFile());

    // Setting the file-size limit to 0 makes every write to a file fail. SIGXFSZ is ignored so the
    // write returns an error instead of ending the process.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit none = old;
    none.rlim_cur = 0;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &none);
    // Learning "Neu" tries to save at once and fails, and SaveTranslations fails a second time.
    // The reporter therefore counts 2 failures.
    EXPECT_EQ(store.TranslateText(u"Neu"), u"Neu");
    const bool saved = store.SaveTranslations();
    // The limit and the signal handler are restored before any expectation, so the rest of the run
    // writes normally.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(ReadAll(AppFile()), before);
    // The failed saves leave "Neu" in memory, and the file keeps its earlier bytes.
    EXPECT_EQ(store.transstore.count, 2u);
    int files = 0;
    for (const auto& e : fs::directory_iterator(appdata)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1) << "no temporary file is left behind";
    // The retry with the limit lifted writes both learned texts.
    ASSERT_TRUE(store.SaveTranslations());
    EXPECT_EQ(ReadAll(AppFile()), FileImage(30, {Entry{u"Alt"}, Entry{u"Neu"}}));
}

TEST_F(StoreTest, ABatchWritesItsNewTextsOnce) {
    TranslationStore store;
    Init(store);
    // Batches nest: only the end matching the first begin writes, and it writes only if new texts
    // were learned.
    store.BeginSaveBatch();
    store.BeginSaveBatch();
    for (const char16_t* t : {u"Eins", u"Zwei", u"Drei"}) store.TranslateText(t);
    store.EndSaveBatch();
    EXPECT_EQ(store.saveCount, 0);
    EXPECT_FALSE(fs::exists(AppFile()));
    store.EndSaveBatch();
    EXPECT_EQ(store.saveCount, 1);
    EXPECT_EQ(ReadAll(AppFile()), FileImage(30, {Entry{u"Eins"}, Entry{u"Zwei"}, Entry{u"Drei"}}));
    store.BeginSaveBatch();
    store.TranslateText(u"Eins");
    store.EndSaveBatch();
    EXPECT_EQ(store.saveCount, 1) << "a batch without new texts writes nothing";
}

TEST(Utf, RoundTripsAndReplacesBrokenSequences) {
    // The text includes a four-byte UTF-8 sequence, which becomes a surrogate pair in UTF-16 and
    // must come back unchanged.
    const std::string text = "Übersetzen ß € \xF0\x9F\x98\x80";
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
    // A lead byte with no continuation becomes U+FFFD. A cut three-byte sequence becomes one
    // U+FFFD before "z", and C0, which UTF-8 never uses, also gives one.
    EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("a\xE2\x82z"), u"a\uFFFDz");
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD");
    // A lone high surrogate becomes EF BF BD, the UTF-8 form of U+FFFD.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

} // namespace

namespace {

// Global, so the captureless lambda passed to the reporter can count calls.
int g_outOfMemory = 0;

TEST_F(StoreTest, NoMemoryForANewKeyLeavesNoEntryBehind) {
    TranslationStore store;
    Init(store);
    SetDynaArrayOutOfMemoryReporter([](const std::string&) { ++g_outOfMemory; });
    g_outOfMemory = 0;
    // A growth step no 32-bit block can hold: the bucket of 'N' cannot grow.
    store.transkeys[u'N']->buffersize = 0xFFFFFFFFu;
    EXPECT_EQ(store.TranslateText(u" Neu"), u" Neu");
    EXPECT_EQ(g_outOfMemory, 1);
    // No entry is left and nothing is saved after the failed growth.
    EXPECT_EQ(store.transstore.count, 0u);
    EXPECT_EQ(store.saveCount, 0);
    // With a normal growth step the same text is learned.
    store.transkeys[u'N']->buffersize = 100;
    EXPECT_EQ(store.TranslateText(u"Neu"), u"Neu");
    EXPECT_EQ(store.transstore.count, 1u);
    // Clears the reporter so it does not count out-of-memory reports from later tests.
    SetDynaArrayOutOfMemoryReporter(nullptr);
}

} // namespace
