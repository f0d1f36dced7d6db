#include "app/BatchLanguage.h"

#include "app/DataFolders.h"
#include "app/LanguageChoice.h"
#include "lang/translateunit.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace {

// The data folder whose store StartBatchLanguage read whole and intact.
std::optional<std::string> g_intactFrom;

} // namespace

bool BatchStoreReadIntact(const std::string &dataFolder) { return g_intactFrom && *g_intactFrom == dataFolder; }

int StartBatchLanguage(const std::vector<std::string> &args) {
    // The options are read later; only these decide the language, and they
    // count where every option does: anywhere before "--". A bad value of
    // --language is passed over here; the options' check reports it in the
    // language the run has without it.
    bool noconfig = false;
    std::optional<int> asked;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--")
            break;
        if (arg == "-noconfig")
            noconfig = true;
        if (arg == "--language" && i + 1 < args.size())
            asked = LanguageNamed(args[++i]);
        else if (arg.rfind("--language=", 0) == 0)
            asked = LanguageNamed(std::string_view(arg).substr(11));
    }
    if (!asked) {
        bool bad = false;
        asked = LanguageOfVariable(bad);
    }
    const std::string programFolder = ProgramFolder();
    const std::string dataFolder = ApplicationDataFolder(programFolder, false);
    TranslationStore &store = Translations();
    const TranslationLoadResult read = store.ReadTranslations(dataFolder, PreparedStoreFolders(programFolder));
    // A store of the user's that is there but was not used was damaged.
    std::error_code error;
    const bool userStorePassedOver =
        read.fromProgramFolder && std::filesystem::exists(dataFolder + "translate.dat", error);
    g_intactFrom = read.opened && !read.damaged && !userStorePassedOver && !error
                       ? std::optional<std::string>(dataFolder)
                       : std::nullopt;
    store.language = &store.ownLanguage;
    store.ownLanguage = InterfaceLanguage(asked, noconfig, dataFolder);
    return store.ownLanguage;
}

std::string Translated(std::string_view german, std::initializer_list<std::string> values) {
    const std::string text = TranslateText(german);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t n = i + 1 < text.size() ? static_cast<std::size_t>(text[i + 1] - '1') : values.size();
        if (text[i] == '%' && n < values.size() && n < 9) {
            out += values.begin()[n];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

// Characters, not bytes: the columns of --help line up in every language.
std::size_t Width(const std::string &utf8) {
    std::size_t n = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

} // namespace

std::string UsageLines(const UsageOption &option) {
    constexpr std::size_t kColumn = 24;
    std::string head = option.option;
    if (option.value[0] != '\0')
        head += " " + Translated(option.value);
    std::string lines = "  " + head + std::string(Width(head) + 2 <= kColumn ? kColumn - Width(head) : 2, ' ');
    const std::string text = Translated(option.text);
    for (const char c : text) {
        lines += c;
        if (c == '\n')
            lines += std::string(kColumn + 2, ' ');
    }
    return lines + "\n";
}
