// Feeds arbitrary bytes to the translate.dat reader, then builds the lookup
// index, looks every text up, writes the store and reads it back. Besides
// the sanitizers' findings it stops when the store breaks its own rules.
#include "lang/translateunit.h"

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::u16string SlotText(const TranslationStore& s, std::uint32_t entry, int slot) {
    return std::u16string(BufferText(s.transstore.at(entry).slot[slot]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TranslationStore store;
    // The program grows the store in steps of 100000 entries; small steps
    // make no difference to the reader and keep the search fast.
    store.transstore.buffersize = 64;
    store.ParseTranslations(bytes);
    // Every entry read stands on at least one length field of the file.
    require(store.transstore.count <= size / 4);
    const std::uint32_t loaded = store.transstore.count;

    store.BuildIndex();
    for (const auto& bucket : store.transkeys) {
        for (std::uint32_t i = 0; i < bucket->count; ++i) {
            const TransKey& k = bucket->at(i);
            require(k.index >= 0 && static_cast<std::uint32_t>(k.index) < loaded);
            require(BufferText(k.key) == BufferText(store.transstore.at(static_cast<std::uint32_t>(k.index)).slot[0]));
            if (i > 0) require(BufferText(bucket->at(i - 1).key) <= BufferText(k.key));
        }
    }

    // Written and read back, the store is the same.
    const std::string image = store.SerializeTranslations();
    TranslationStore again;
    again.transstore.buffersize = 64;
    require(again.ParseTranslations(image));
    require(again.transstore.count == loaded);
    for (std::uint32_t e = 0; e < loaded; ++e)
        for (int j = 0; j < kLanguageSlots; ++j) require(SlotText(again, e, j) == SlotText(store, e, j));

    // Every text looked up in a few languages (new ones are learned in memory
    // only: the store has no file to write).
    for (int language : {0, 1, 29, 30}) {
        store.ownLanguage = language;
        for (std::uint32_t e = 0; e < loaded && e < 64; ++e) {
            const std::u16string german = SlotText(store, e, 0);
            store.TranslateText(german);
            store.TranslateText(u"  " + german + u" ");
        }
    }
    // Lookups after entries were deleted must stay inside the store.
    while (store.transstore.count > 0 && store.transstore.count + 2 > loaded) {
        store.ReleaseEntry(0);
        store.transstore.Delete(0);
    }
    for (std::uint32_t e = 0; e < again.transstore.count && e < 64; ++e) store.TranslateText(SlotText(again, e, 0));
    return 0;
}
