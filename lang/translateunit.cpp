#include "lang/translateunit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/AtomicFile.h"

namespace {

TranslationSaveFailureReporter g_saveFailureReporter = nullptr;

bool IsFile(const std::string& path) {
    std::error_code ignored;
    return !path.empty() && std::filesystem::is_regular_file(path, ignored);
}

// The whole file in one piece. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes, bool& readError) {
    readError = false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    // Straight into a block of the file's size, without a buffer between:
    // every run of the program reads the store, and copies of it cost its
    // start (bench/startup). What a file that grows meanwhile adds comes after.
    std::setvbuf(f, nullptr, _IONBF, 0);
    bytes.clear();
    struct stat st {};
    std::size_t expected = 0;
    if (::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        expected = static_cast<std::size_t>(st.st_size);
        bytes.resize(expected);
        bytes.resize(std::fread(bytes.data(), 1, expected, f));
    }
    if (bytes.size() == expected) {
        char chunk[4096];
        for (;;) {
            const std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
            bytes.append(chunk, got);
            if (got < sizeof chunk) break;
        }
    }
    readError = std::ferror(f) != 0;
    std::fclose(f);
    return true;
}

std::int32_t ReadInt32(std::string_view bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const std::uint32_t raw = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                              static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    return static_cast<std::int32_t>(raw);
}

// The header of an image: its slot and entry counts. The verdict when the
// header alone decides it (too short, a negative count, no entries, an
// entry of no slots); none when the entries must be walked.
std::optional<bool> HeaderVerdict(std::string_view bytes, std::int32_t& slots, std::int32_t& entries) {
    if (bytes.size() < 8) return false;
    slots = ReadInt32(bytes, 0);
    entries = ReadInt32(bytes, 4);
    if (entries < 0) return false;
    if (entries == 0) return bytes.size() == 8;
    // An entry of no slots cannot hold its German text; such a file was not
    // written by this program, and its count could ask for any number of
    // entries without a byte to back them.
    if (slots <= 0) return false;
    return std::nullopt;
}

void AppendInt32(std::string& out, std::int32_t value) {
    const auto raw = static_cast<std::uint32_t>(value);
    const char bytes[4] = {static_cast<char>(raw & 0xFF), static_cast<char>(raw >> 8 & 0xFF),
                           static_cast<char>(raw >> 16 & 0xFF), static_cast<char>(raw >> 24 & 0xFF)};
    out.append(bytes, 4);
}

bool IsBlankOrControl(char16_t c) { return c <= 32; }

// Whether exactly one entry of a checked image has the German text `key`,
// and its slot `slot` would show that key as it is: slot 0 (the key itself)
// or an empty translation. Walks the image without taking any text.
bool ReadsAsGiven(std::string_view bytes, std::u16string_view key, int slot) {
    const std::int32_t slots = ReadInt32(bytes, 0);
    const std::int32_t entries = ReadInt32(bytes, 4);
    std::size_t at = 8;
    int found = 0;
    bool given = false;
    for (std::int32_t e = 0; e < entries; ++e) {
        bool match = false;
        for (std::int32_t j = 0; j < slots; ++j) {
            const std::int32_t length = ReadInt32(bytes, at);
            at += 4;
            if (j == 0 && static_cast<std::size_t>(length) == key.size()) {
                const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
                match = true;
                for (std::size_t k = 0; k < key.size() && match; ++k, p += 2)
                    match = static_cast<char16_t>(p[0] | p[1] << 8) == key[k];
                if (match && ++found > 1) return false;
            }
            // Fewer slots than the language's: the entry shows its key.
            if (match && (j == slot || (j == slots - 1 && slot >= slots)))
                given = slot == 0 || length == 0 || slot >= slots;
            at += static_cast<std::size_t>(length) * 2;
        }
    }
    return found == 1 && given;
}

// Whether ParseTranslations would read the image whole: the same checks, no
// text taken.
bool IntactImage(std::string_view bytes) {
    std::int32_t slots = 0, entries = 0;
    if (const std::optional<bool> verdict = HeaderVerdict(bytes, slots, entries)) return *verdict;
    std::size_t at = 8;
    for (std::int64_t n = static_cast<std::int64_t>(entries) * slots; n > 0; --n) {
        if (bytes.size() - at < 4) return false;
        const std::int32_t length = ReadInt32(bytes, at);
        at += 4;
        if (length < 0) return false;
        const std::uint64_t size = static_cast<std::uint64_t>(length) * 2;
        if (bytes.size() - at < size) return false;
        at += static_cast<std::size_t>(size);
    }
    return at == bytes.size();
}

// The growth step of the records while texts are learned; a read file sizes
// the block to its own entries.
constexpr std::uint32_t kStoreStep = 1024;

} // namespace

std::string KeepDamagedFileAside(const std::string& path) {
    for (int n = 1; n <= 1000; ++n) {
        const std::string aside = path + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return std::string();
        // A file system that cannot rename without replacing: a second
        // link, which fails on an existing name, then the old one goes.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            ::unlink(path.c_str());
            return aside;
        }
        if (errno != EEXIST) return std::string();
    }
    errno = EEXIST;
    return std::string();
}

// ---------------------------------------------------------------------------
// Buffers

char16_t* NewTextBuffer(std::u16string_view text) {
    auto* buffer = new char16_t[text.size() + 1]();
    if (!text.empty()) std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
    return buffer;
}

std::u16string_view BufferText(const char16_t* buffer) {
    return buffer == nullptr ? std::u16string_view() : std::u16string_view(buffer);
}

// ---------------------------------------------------------------------------
// The store

TranslationStore::TranslationStore() {
    transstore.buffersize = kStoreStep;
    for (auto& bucket : transkeys) bucket = std::make_unique<TDynaArray<TransKey>>(&transkey);
}

TranslationStore::~TranslationStore() { Clear(); }

void TranslationStore::ReleaseEntry(std::uint32_t i) {
    TransEntry& entry = transstore.at(i);
    for (char16_t*& s : entry.slot) {
        delete[] s;
        s = nullptr;
    }
}

void TranslationStore::ClearEntries() {
    deferred_.clear();
    for (std::uint32_t i = 0; i < transstore.count; ++i) ReleaseEntry(i);
    transstore.Clear();
    transstore.buffersize = kStoreStep;
}

void TranslationStore::Clear() {
    ClearEntries();
    for (auto& bucket : transkeys) {
        for (TransKey& k : *bucket) delete[] k.key;
        bucket->Clear();
    }
}

TranslationLoadResult TranslationStore::InitTranslations(const std::string& appdataFolder,
                                                         const std::vector<std::string>& programFolders) {
    return Start(appdataFolder, programFolders, false);
}

TranslationLoadResult TranslationStore::ReadTranslations(const std::string& appdataFolder,
                                                         const std::vector<std::string>& programFolders) {
    return Start(appdataFolder, programFolders, true);
}

TranslationLoadResult TranslationStore::Start(const std::string& appdataFolder,
                                              const std::vector<std::string>& programFolders, bool readOnly) {
    Clear();
    readOnly_ = readOnly;
    appdataFile = appdataFolder + "translate.dat";
    programFiles.clear();
    for (const std::string& folder : programFolders) programFiles.push_back(folder + "translate.dat");
    const TranslationLoadResult result = LoadTranslations();
    BuildIndex();
    return result;
}

void TranslationStore::BuildIndex() {
    for (auto& bucket : transkeys) {
        for (TransKey& k : *bucket) delete[] k.key;
        bucket->Clear();
    }
    for (std::uint32_t i = 0; i < transstore.count; ++i) {
        const std::u16string_view german = BufferText(transstore.at(i).slot[0]);
        if (german.empty()) continue;
        TransKey* k = transkeys[BucketOf(german)]->Add();
        k->key = NewTextBuffer(german);
        k->index = static_cast<std::int32_t>(i);
    }
    for (auto& bucket : transkeys)
        if (bucket->count > 1) SortBucket(*bucket, 0, static_cast<std::int32_t>(bucket->count) - 1);
}

// Partition exchange around the middle record. The smaller part is sorted
// by recursion and the larger one by the loop, so that the depth stays
// logarithmic; the two parts are disjoint, so the order in which they are
// sorted does not change the result.
void TranslationStore::SortBucket(TDynaArray<TransKey>& bucket, std::int32_t low, std::int32_t high) {
    while (low < high) {
        std::int32_t i = low, j = high;
        const std::u16string_view pivot = BufferText(bucket.at(static_cast<std::uint32_t>((low + high) / 2)).key);
        do {
            while (BufferText(bucket.at(static_cast<std::uint32_t>(i)).key) < pivot) ++i;
            while (BufferText(bucket.at(static_cast<std::uint32_t>(j)).key) > pivot) --j;
            if (i <= j) {
                bucket.Change(i, j);
                ++i;
                --j;
            }
        } while (i <= j);
        if (j - low < high - i) {
            if (low < j) SortBucket(bucket, low, j);
            low = i;
        } else {
            if (i < high) SortBucket(bucket, i, high);
            high = j;
        }
    }
}

TranslationLoadResult TranslationStore::LoadTranslations() {
    ClearEntries();

    TranslationLoadResult result;
    std::string programFile;
    for (const std::string& candidate : programFiles)
        if (IsFile(candidate)) {
            programFile = candidate;
            break;
        }
    const bool fromAppdata = IsFile(appdataFile);
    const std::string& chosen = fromAppdata ? appdataFile : programFile;
    if (chosen.empty()) return result;

    std::string bytes;
    bool readError = false;
    if (!ReadWholeFile(chosen, bytes, readError)) return result;
    result.opened = true;
    result.fromProgramFolder = !fromAppdata;
    bool intact = !readError && TakeImage(std::move(bytes));
    if (intact) return result;

    if (fromAppdata) {
        if (readOnly_) {
            // Passed over as it is, none of it used: whoever writes the
            // store keeps it aside and tells of it.
            ClearEntries();
        } else {
            // Kept aside, the damaged file is still there for whoever wants to
            // mend it, and the next save writes a new one instead of over it.
            result.keptAsideAs = KeepDamagedFileAside(appdataFile);
            // Gone already: another run of the program (a job of a folder
            // conversion) read it at the same time and has put it aside.
            result.appdataDamaged = !result.keptAsideAs.empty() || errno != ENOENT;
            // What was read before the damage showed may be misread (a count
            // that does not fit its strings pairs texts with the wrong entries);
            // kept aside, nothing of it is lost, so none of it is used.
            if (!result.keptAsideAs.empty()) ClearEntries();
        }
        // The prepared copy beside the program takes over; where the damaged
        // file could not be kept aside, what was read of it stays.
        if (programFile.empty() || programFile == appdataFile) return result;
        result.fromProgramFolder = true;
        if (!ReadWholeFile(programFile, bytes, readError)) return result;
        intact = !readError && TakeImage(std::move(bytes));
        if (intact) return result;
    }
    result.damaged = true;
    result.damagedFile = fromAppdata ? programFile : chosen;
    return result;
}

bool TranslationStore::TakeImage(std::string&& bytes) {
    if (!readOnly_) return ParseTranslations(bytes);
    if (!IntactImage(bytes)) return false;
    deferred_ = std::move(bytes);
    return true;
}

void TranslationStore::ParseDeferred() {
    if (deferred_.empty()) return;
    const std::string image = std::move(deferred_);
    deferred_.clear();
    // Checked whole when it was read; should it fail anyway, none of it is used.
    if (!ParseTranslations(image)) ClearEntries();
    BuildIndex();
}

// Every length and count is checked against the bytes that are left before
// anything is taken: a lying count ends the parse, it never sizes a buffer.
bool TranslationStore::ParseTranslations(std::string_view bytes) {
    std::int32_t slots = 0, entries = 0;
    if (const std::optional<bool> verdict = HeaderVerdict(bytes, slots, entries)) return *verdict;
    // The records' block holds what the file can back (each entry at least
    // one length per slot), not a fixed large step: a run that reads the
    // store and looks up a handful of texts should not map 24 MB for it.
    const std::uint64_t backed = (bytes.size() - 8) / (4 * static_cast<std::uint64_t>(slots));
    const std::uint64_t room = transstore.count + std::min<std::uint64_t>(static_cast<std::uint64_t>(entries), backed);
    const std::uint64_t most = UINT32_MAX / sizeof(TransEntry);
    transstore.buffersize = static_cast<std::uint32_t>(std::max<std::uint64_t>(kStoreStep, std::min(room, most)));
    std::size_t at = 8;
    for (std::int32_t e = 0; e < entries; ++e) {
        transstore.Add();
        const std::uint32_t index = transstore.count - 1;
        for (std::int32_t j = 0; j < slots; ++j) {
            if (bytes.size() - at < 4) return false;
            const std::int32_t length = ReadInt32(bytes, at);
            at += 4;
            if (length < 0) return false;
            const std::uint64_t size = static_cast<std::uint64_t>(length) * 2;
            if (bytes.size() - at < size) return false;
            if (j < kLanguageSlots) {
                // Decoded straight into the slot's buffer (zero-terminated).
                auto* text = new char16_t[static_cast<std::size_t>(length) + 1];
                const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
                for (std::int32_t k = 0; k < length; ++k, p += 2) text[k] = static_cast<char16_t>(p[0] | p[1] << 8);
                text[length] = u'\0';
                transstore.at(index).slot[j] = text;
            }
            at += static_cast<std::size_t>(size);
        }
    }
    // The writer ends the file with the last string: anything after it means
    // the counts at the start do not belong to what follows them.
    return at == bytes.size();
}

std::string TranslationStore::SerializeTranslations() {
    ParseDeferred();
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&data, &size);
    if (memory == nullptr) throw std::system_error(errno, std::generic_category(), "open_memstream");
    std::string head;
    AppendInt32(head, kLanguageSlots);
    AppendInt32(head, static_cast<std::int32_t>(transstore.count));
    std::fwrite(head.data(), 1, head.size(), memory);
    try {
        for (std::uint32_t i = 0; i < transstore.count; ++i)
            for (const char16_t* s : transstore.at(i).slot) WriteLengthString(memory, BufferText(s));
    } catch (...) {
        std::fclose(memory);
        std::free(data);
        throw;
    }
    std::fclose(memory);
    std::string out(data, size);
    std::free(data);
    return out;
}

bool TranslationStore::SaveTranslations() {
    if (appdataFile.empty() || readOnly_) return false;
    bool saved = false;
    int error = 0;
    try {
        const std::string image = SerializeTranslations();
        AtomicFile out(appdataFile);
        if (out.Open()) out.Write(image);
        saved = out.Commit();
        error = out.error();
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    } catch (const std::system_error& e) {
        error = e.code().value();
    } catch (const std::exception&) {
        error = EIO;
    }
    if (saved) ++saveCount;
    else if (g_saveFailureReporter != nullptr) g_saveFailureReporter(appdataFile, error != 0 ? error : EIO);
    return saved;
}

void TranslationStore::EndSaveBatch() {
    if (batchDepth_ > 0) --batchDepth_;
    if (batchDepth_ == 0 && batchDirty_) {
        batchDirty_ = false;
        SaveTranslations();
    }
}

void TranslationStore::Learn(std::u16string_view key) {
    TransEntry* entry = transstore.Add();
    entry->slot[0] = NewTextBuffer(key);
    for (int j = 1; j < kLanguageSlots; ++j) entry->slot[j] = NewTextBuffer(std::u16string_view());
    TransKey* k = nullptr;
    try {
        k = transkeys[BucketOf(key)]->Add();
    } catch (const DynaArrayOutOfMemory&) {
        // An entry that no key finds would be learned again at every lookup.
        ReleaseEntry(transstore.count - 1);
        transstore.Delete(static_cast<std::int32_t>(transstore.count - 1));
        throw;
    }
    k->key = NewTextBuffer(key);
    k->index = static_cast<std::int32_t>(transstore.count - 1);
    if (batchDepth_ > 0) batchDirty_ = true;
    else SaveTranslations();
}

std::u16string TranslationStore::TranslateText(std::u16string_view text) {
    if (text.empty()) return std::u16string(text);
    std::size_t lead = 0;
    while (lead < text.size() && text[lead] == u' ') ++lead;
    if (lead == text.size()) return std::u16string(text);
    std::size_t trail = 0;
    while (text[text.size() - 1 - trail] == u' ') ++trail;
    const std::u16string_view key = text.substr(lead, text.size() - lead - trail);
    if (!deferred_.empty()) {
        // A text whose entry has nothing for the language in use reads as
        // given (the designed German, or the German of a text it does not
        // correct), unless blanks or control characters at its ends would
        // be trimmed. Any other lookup, and one of a text to learn, needs
        // the texts.
        const int slot = *language < 0 || *language >= kLanguageSlots ? 0 : *language;
        if (!IsBlankOrControl(key.front()) && !IsBlankOrControl(key.back()) && ReadsAsGiven(deferred_, key, slot)) {
            *language = slot; // as a found text sets a language out of range
            return std::u16string(text);
        }
        ParseDeferred();
    }

    TDynaArray<TransKey>& bucket = *transkeys[BucketOf(key)];
    const TransKey* match = nullptr;
    for (const TransKey& k : bucket)
        if (BufferText(k.key) == key) {
            match = &k;
            break;
        }
    if (match == nullptr) {
        try {
            Learn(key);
        } catch (const DynaArrayOutOfMemory&) {
            // Reported by the record array; the text is shown as given.
        }
        return std::u16string(text);
    }
    // After the editor deleted entries the index may point past the end
    // until the next start: such a text stays as given.
    if (match->index < 0 || static_cast<std::uint32_t>(match->index) >= transstore.count)
        return std::u16string(text);
    const TransEntry* entry = transstore.GetObject(static_cast<std::uint32_t>(match->index));
    if (*language < 0 || *language >= kLanguageSlots) *language = 0;
    const char16_t* buffer = entry->slot[*language];
    std::u16string_view candidate = buffer != nullptr ? BufferText(buffer) : key;
    if (candidate.empty()) return std::u16string(text);
    while (!candidate.empty() && IsBlankOrControl(candidate.front())) candidate.remove_prefix(1);
    while (!candidate.empty() && IsBlankOrControl(candidate.back())) candidate.remove_suffix(1);
    std::u16string result(lead, u' ');
    result += candidate;
    result.append(trail, u' ');
    return result;
}

// ---------------------------------------------------------------------------
// The program's store

TranslationStore& Translations() {
    static TranslationStore store;
    return store;
}

void SetTranslationSaveFailureReporter(TranslationSaveFailureReporter reporter) { g_saveFailureReporter = reporter; }

std::u16string TranslateText(std::u16string_view text) { return Translations().TranslateText(text); }

std::string TranslateText(std::string_view utf8) {
    if (utf8.empty()) return std::string();
    return Utf16ToUtf8(Translations().TranslateText(Utf8ToUtf16(utf8)));
}

TranslationLoadResult InitTranslations(const std::string& appdataFolder, const std::vector<std::string>& programFolders) {
    return Translations().InitTranslations(appdataFolder, programFolders);
}

TranslationLoadResult LoadTranslations() { return Translations().LoadTranslations(); }

bool SaveTranslations() { return Translations().SaveTranslations(); }

// ---------------------------------------------------------------------------
// UTF-8 and UTF-16

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t need = 0;
        char32_t min = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F, need = 1, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F, need = 2, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07, need = 3, min = 0x10000;
        } else {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k <= need; ++k) {
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) break;
            cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        if (k <= need) {
            out.push_back(u'\uFFFD');
            i += k;
            continue;
        }
        i += need + 1;
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | cp >> 6));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | cp >> 12));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | cp >> 18));
            out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}
