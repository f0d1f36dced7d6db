// The interface language in options.dat and the application-data folder.
#include <QAction>
#include <cstdint>

#include "app/DataFolders.h"
#include "core/AtomicFile.h"
#include "forms/MainUnit.h"

std::string TMainForm::GetProgramDir(bool create) { return ApplicationDataFolder(progpath, create); }

void TMainForm::LoadOptions() {
    languagesetto = 3;
    language = 3;
    dontchlang = true;
    Deutsch1->setChecked(true);
    dontchlang = false;

    if (commandLine.noconfig)
        return;

    languagesetto = StoredLanguage(GetProgramDir(false), languagesetto);

    dontchlang = true;
    if (languagesetto == 0 || languagesetto == 3)
        Deutsch1->setChecked(true);
    else if (languagesetto == 1)
        English1->setChecked(true);
    dontchlang = false;
}

void TMainForm::SaveOptions() {
    const std::uint32_t raw = static_cast<std::uint32_t>(language);
    const char bytes[4] = {static_cast<char>(raw & 0xFF), static_cast<char>(raw >> 8 & 0xFF),
                           static_cast<char>(raw >> 16 & 0xFF), static_cast<char>(raw >> 24 & 0xFF)};
    // Through a temporary file: a failed write keeps the old choice intact.
    AtomicFile out(GetProgramDir(true) + "options.dat");
    if (!out.Open())
        return;
    out.Write(std::string_view(bytes, 4));
    out.Commit();
}
