// Translating the windows: the walk over every component the application
// owns, and the toolkit's own texts (file dialogs, standard buttons).
#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

#include "app/DataFolders.h"

class TMainForm;

// TranslateText for toolkit strings.
QString TranslateQString(const QString &text);

// The components an owner owns, in creation order, as the walk sees them:
// for the application its windows (main window, about box, scale dialog,
// translation editor); for any other object its Qt children, except the
// toolkit's own parts inside composite controls (the line edit of a spin box,
// the widgets of a file dialog, the viewport and editors of a grid).
std::vector<QObject *> OwnedComponents(QObject *owner);

// Translates the texts of one component by its kind; see the table in
// WindowTranslation.cpp.
void TranslateComponent(QObject *component);

// The walk from `root` (the application object for all windows): owners in a
// queue, each owner's components from last to first, each component
// translated as it is found and then queued as an owner itself. Every new
// text of one walk is written to translate.dat once, at its end.
void TranslateComponents(QObject *root);

// Creates the store for the main window: reads translate.dat from the
// application-data folder, else the copy beside the program, and reports a
// damaged prepared copy.
void StartTranslationStore(TMainForm &form);
// Releases the main window's language from the store.
void StopTranslationStore(TMainForm &form);

// The toolkit's own translations (Qt's qtbase catalogue) for a language slot:
// German for 0 and 3, English (none) for 1, the slot's language where Qt has
// one. Returns the catalogue loaded, empty for none.
QString InstallToolkitTranslations(int language);

// The first showing's language work: registers the messages, loads the
// toolkit's texts and, unless the language is 0, translates every window.
void TranslateApplication(TMainForm &form);
