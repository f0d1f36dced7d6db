/*
 * Maps an errno value to a German text and passes it through TranslateText, so the user sees it in
 * the interface language. A code without a text of its own becomes the translated word "Fehler"
 * followed by the number.
 */
#include "lang/FileErrorText.h"

#include <cerrno>
#include <string_view>

#include "lang/translateunit.h"

std::string FileErrorText(int err) {
    const char* text = nullptr;
    switch (err) {
    case ENOENT: text = "Datei oder Ordner nicht gefunden"; break;
    case EACCES:
    case EPERM: text = "keine Berechtigung"; break;
    case EISDIR: text = "ist ein Ordner"; break;
    case ENXIO: text = "ist ein Socket, keine Datei"; break;
    case ENOTBLK: text = "ist ein Blockgerät, keine Datei"; break;
    case ENOTDIR: text = "ein Teil des Pfades ist kein Ordner"; break;
    case ENOSPC: text = "kein Platz mehr auf dem Datenträger"; break;
    case EDQUOT: text = "Speicherkontingent überschritten"; break;
    case EROFS: text = "Dateisystem nur lesbar"; break;
    case EFBIG: text = "Datei zu groß"; break;
    case ENAMETOOLONG: text = "Name zu lang"; break;
    case ELOOP: text = "zu viele symbolische Verknüpfungen"; break;
    case EIO: text = "Ein-/Ausgabefehler"; break;
    case EMFILE:
    case ENFILE: text = "zu viele offene Dateien"; break;
    case EPIPE: text = "das lesende Ende der Pipe wurde geschlossen"; break;
    // EDOM is not a file system code here: it stands for a scale that gives coordinates too large
    // to write.
    case EDOM: text = "der Maßstab ergibt Koordinaten, die nicht geschrieben werden können"; break;
    default: break;
    }
    if (text != nullptr) return TranslateText(std::string_view(text));
    // For an unknown code, say 123, only "Fehler" goes through the store and " 123" is appended,
    // so the store learns one key instead of one per number.
    return TranslateText(std::string_view("Fehler")) + " " + std::to_string(err);
}
