// Builds the prepared translate.dat from the readable tables:
//
//     MakeTranslateDat <output> <slot>=<table> [<slot>=<table> ...]
//
// for example "MakeTranslateDat translate.dat 1=lang/English.tsv".
#include <cstdio>
#include <string>

#include "core/AtomicFile.h"
#include "lang/TranslationTable.h"

// Reads every table before touching the output and stops at the first bad argument or table. Exit
// code 2 means a usage error, and 1 means a table, the store or the output failed.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: MakeTranslateDat <output> <slot>=<table> ...\n");
        return 2;
    }
    std::vector<std::pair<int, TranslationTable>> tables;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t eq = arg.find('=');
        int slot = 0;
        try {
            // stoi reads a leading number and ignores what follows, so "1x=file" gives slot 1. A
            // non-number or an overflow throws, and the catch sets 0, which is rejected below.
            slot = eq == std::string::npos ? 0 : std::stoi(arg.substr(0, eq));
        } catch (const std::exception&) {
            slot = 0;
        }
        // Only positive slots pass here; FillStoreFromTables rejects slots beyond the store's
        // range.
        if (eq == std::string::npos || slot <= 0) {
            std::fprintf(stderr, "MakeTranslateDat: %s: expected <slot>=<table>\n", arg.c_str());
            return 2;
        }
        const std::string path = arg.substr(eq + 1);
        TranslationTable table = ReadTranslationTable(path);
        if (!table.error.empty()) {
            std::fprintf(stderr, "%s:%s\n", path.c_str(), table.error.c_str());
            return 1;
        }
        tables.emplace_back(slot, std::move(table));
    }
    TranslationStore store;
    const std::string error = FillStoreFromTables(store, tables);
    if (!error.empty()) {
        std::fprintf(stderr, "MakeTranslateDat: %s\n", error.c_str());
        return 1;
    }
    AtomicFile out(argv[1]);
    if (!out.Open()) {
        std::fprintf(stderr, "MakeTranslateDat: %s: cannot be written\n", argv[1]);
        return 1;
    }
    // The store was never started, so it holds no deferred image, and the entries filled from the
    // tables are written with all their slots.
    out.Write(store.SerializeTranslations());
    if (!out.Commit()) {
        std::fprintf(stderr, "MakeTranslateDat: %s: cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
