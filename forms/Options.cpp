// The interface language in options.dat and the application-data folder.
#include <QAction>
#include <cstdint>

#include "app/DataFolders.h"
#include "app/LanguageChoice.h"
#include "core/AtomicFile.h"
#include "forms/MainUnit.h"

std::string TMainForm::GetProgramDir(bool create) { return ApplicationDataFolder(progpath, create); }

void TMainForm::LoadOptions() {
    languagesetto = 3;
    language = 3;
    dontchlang = true;
    Deutsch1->setChecked(true);
    dontchlang = false;

    // The rule of the command line: the language asked for this run, else
    // the stored one (not with -noconfig), else the locale's. A language
    // asked for one run is stored only when the user picks one in the menu.
    languagesetto = InterfaceLanguage(commandLine.runLanguage, commandLine.noconfig, GetProgramDir(false));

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
