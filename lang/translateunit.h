// The translation store: every text the program shows passes through
// TranslateText, which returns it in the interface language.
//
// Each entry holds 30 language slots of UTF-16 text; slot 0 is the German
// text as designed and also the key. The store learns a text it does not
// hold yet at once (empty translations) and writes translate.dat, so that a
// translator finds every text of every window in the translation editor.
//
// translate.dat, all integers signed 32-bit little-endian:
//
//     S            slots per entry (written as 30)
//     N            number of entries
//     N x S times  L, then L UTF-16LE code units (no terminator)
//
// The lookup index (`transkeys`) is 256 buckets chosen by the low byte of
// the first code unit of the key, each sorted at start by key.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/brovik.h"

inline constexpr int kLanguageSlots = 30;

// One entry: 30 owned, zero-terminated UTF-16 buffers (or none), slot order.
struct TransEntry {
    char16_t* slot[kLanguageSlots];
};

// Index record: a copy of the entry's slot 0 and the entry's index.
struct TransKey {
    char16_t* key;
    std::int32_t index;
};

// A zero-filled buffer with the code units of `text` and a terminating zero.
char16_t* NewTextBuffer(std::u16string_view text);
// The text of a buffer; none reads as empty.
std::u16string_view BufferText(const char16_t* buffer);

// How a load went.
struct TranslationLoadResult {
    bool opened = false;           // a file was found and read
    bool fromProgramFolder = false; // the last file read was the prepared copy
    bool damaged = false;          // the prepared copy was damaged: tell the user
    std::string damagedFile;       // which file, when damaged
    // The application-data copy was damaged. It is renamed beside itself
    // (keptAsideAs), so that the next save cannot overwrite it; empty when
    // the rename failed.
    bool appdataDamaged = false;
    std::string keptAsideAs;
};

// Renames a damaged file beside itself, to <path>.damaged, or .damaged-2,
// -3, ... when that name is taken; never over an existing file. Returns the
// new name, or empty (errno set) when it could not be renamed.
std::string KeepDamagedFileAside(const std::string& path);

class TranslationStore {
public:
    TranslationStore();
    ~TranslationStore();
    TranslationStore(const TranslationStore&) = delete;
    TranslationStore& operator=(const TranslationStore&) = delete;

    TransEntry* transentry = nullptr;
    TDynaArray<TransEntry> transstore{&transentry};
    TransKey* transkey = nullptr;
    std::array<std::unique_ptr<TDynaArray<TransKey>>, 256> transkeys;

    // The file written (the application-data copy) and the prepared copies
    // looked for when it does not exist, first existing one wins.
    std::string appdataFile;
    std::vector<std::string> programFiles;

    // The language slot in use. Points at the main window's field while one
    // exists; the store's own value otherwise.
    int* language = &ownLanguage;
    int ownLanguage = 0;

    // Number of completed saves (the editor's save timer is tested by it).
    int saveCount = 0;

    // Creates the store, loads the file and builds the index.
    TranslationLoadResult InitTranslations(const std::string& appdataFolder,
                                           const std::vector<std::string>& programFolders);
    // The same for a reader that changes no file: a damaged application-data
    // copy is passed over (not kept aside, not reported), and the store is
    // never saved; texts it learns live in memory only. A run from the
    // command line reads the store so, before anything else of it starts.
    // The file is checked whole at once but its texts are taken only when a
    // lookup needs them: a text the file holds once, with nothing for the
    // language in use, is found in the file image and shown as given.
    TranslationLoadResult ReadTranslations(const std::string& appdataFolder,
                                           const std::vector<std::string>& programFolders);
    // Empties the store and reloads it from the file; the index is left alone.
    TranslationLoadResult LoadTranslations();
    // Parses one file image into the store, appending. False: damaged (a
    // negative count, a string past the end, bytes left over at the end).
    bool ParseTranslations(std::string_view bytes);
    // Writes the whole store to the application-data copy through a
    // temporary file. False when it could not be written; the old file and
    // the store in memory are then unchanged.
    bool SaveTranslations();
    // The file image SaveTranslations writes.
    std::string SerializeTranslations();

    std::u16string TranslateText(std::u16string_view text);

    // While a batch is open, learned texts are written once, when the last
    // batch closes, instead of once per text.
    void BeginSaveBatch() { ++batchDepth_; }
    void EndSaveBatch();

    // Releases the 30 buffers of entry i (not the entry itself).
    void ReleaseEntry(std::uint32_t i);
    // Empties the store (its entries and their buffers), not the index.
    void ClearEntries();
    // Empties the store and the index.
    void Clear();
    // Builds the 256 buckets from the store and sorts them.
    void BuildIndex();
    void SortBucket(TDynaArray<TransKey>& bucket, std::int32_t low, std::int32_t high);
    static std::size_t BucketOf(std::u16string_view key) { return key.empty() ? 0 : (key[0] & 0xFF); }

private:
    TranslationLoadResult Start(const std::string& appdataFolder, const std::vector<std::string>& programFolders,
                                bool readOnly);
    void Learn(std::u16string_view key);
    // Takes a file image read by LoadTranslations: parsed at once, or, for a
    // read-only store, checked now and parsed on the first lookup that needs
    // it. False: damaged.
    bool TakeImage(std::string&& bytes);
    // Parses the image a read-only store put off, and builds the index.
    void ParseDeferred();

    int batchDepth_ = 0;
    bool batchDirty_ = false;
    bool readOnly_ = false; // loaded by ReadTranslations
    // The checked file image of a read-only store, not parsed yet: a German
    // run from the command line finds its texts untranslated in it.
    std::string deferred_;
};

// The program's one store.
TranslationStore& Translations();

// Called with the path of translate.dat and the errno of the failure when a
// save fails (the window reports it once per run). Default: nothing.
using TranslationSaveFailureReporter = void (*)(const std::string& path, int error);
void SetTranslationSaveFailureReporter(TranslationSaveFailureReporter reporter);

// Opens a save batch on the program's store for the life of the object.
class TranslationSaveBatch {
public:
    TranslationSaveBatch() { Translations().BeginSaveBatch(); }
    ~TranslationSaveBatch() { Translations().EndSaveBatch(); }
    TranslationSaveBatch(const TranslationSaveBatch&) = delete;
    TranslationSaveBatch& operator=(const TranslationSaveBatch&) = delete;
};

// The lookup on the program's store, for UTF-16 and UTF-8 text.
std::u16string TranslateText(std::u16string_view text);
std::string TranslateText(std::string_view utf8);

// The program's store's file operations.
TranslationLoadResult InitTranslations(const std::string& appdataFolder, const std::vector<std::string>& programFolders);
TranslationLoadResult LoadTranslations();
bool SaveTranslations();

// UTF-8 <-> UTF-16; invalid sequences and lone surrogates become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
