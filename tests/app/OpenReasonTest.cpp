// Why a picture could not be opened, as the program says it: one of a few
// reasons in the interface language, never the decoder's own English words.
#include "AppTestSupport.h"

using namespace apptest;

namespace {

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// A 4 x 2 grey PNG, and the same damaged in a few ways.
const std::string kPng = "89504e470d0a1a0a0000000d49484452000000040000000208000000005ac322bf0000000e49444154789c6360f80f"
                         "8420020011f803fde5a463bf0000000049454e44ae426082";

class OpenReasonTest : public AppTest {
protected:
    void WriteOptions(std::int32_t language) {
        std::filesystem::create_directories(DataFolder());
        const char bytes[4] = {static_cast<char>(language), 0, 0, 0};
        std::ofstream(DataFolder() + "options.dat", std::ios::binary).write(bytes, 4);
    }
};

TEST_F(OpenReasonTest, DamagedPicturesAreToldInTheInterfaceLanguage) {
    std::string crc = FromHex(kPng);
    crc[29] = static_cast<char>(crc[29] ^ 0xFF); // the checksum of the header chunk
    struct Row {
        const char* name;
        std::string bytes;
        const char* german;
        const char* english;
    };
    const Row rows[] = {
        {"cut.png", FromHex(kPng).substr(0, 45), "(beschädigtes PNG: die Datei endet vorzeitig)",
         "(damaged PNG: the file ends too early)"},
        {"crc.png", crc, "(beschädigtes PNG: Prüfsumme falsch)", "(damaged PNG: wrong checksum)"},
        // Bit depth 3 with a right checksum.
        {"depth.png",
         FromHex("89504e470d0a1a0a0000000d49484452000000040000000203000000002d1313ae0000000e49444154789c6360f80f842002"
                 "0011f803fde5a463bf0000000049454e44ae426082"),
         "(beschädigtes PNG: fehlerhafte Bilddaten)", "(damaged PNG: faulty picture data)"},
        // A colour table, then picture data that stops short.
        {"cut.gif", FromHex("474946383961040002008000000000000000002c000000000400020000020584"),
         "(beschädigtes GIF: die Datei endet vorzeitig)", "(damaged GIF: the file ends too early)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::ofstream(Work(row.name), std::ios::binary).write(row.bytes.data(), static_cast<std::streamsize>(row.bytes.size()));
        const QStringList args = {QString::fromStdString(Work(row.name)), QString::fromStdString(Work("out.dxf"))};
        WriteOptions(0);
        RunResult german = RunProgram(args);
        EXPECT_EQ(german.exitCode, 1);
        EXPECT_EQ(german.err, "linograph: Konnte diese Datei nicht öffnen: " + Work(row.name) + "! " + row.german + "\n");
        WriteOptions(1);
        RunResult english = RunProgram(args);
        EXPECT_EQ(english.exitCode, 1);
        EXPECT_EQ(english.err, "linograph: Could not open this file: " + Work(row.name) + "! " + row.english + "\n");
    }
}

// A file the system refuses to read: the system's reason, in the interface
// language too.
TEST_F(OpenReasonTest, ReadErrorsAreToldInTheInterfaceLanguage) {
    std::filesystem::create_symlink("loop.png", Work("loop.png"));
    struct Row {
        std::string path;
        const char* german;
        const char* english;
    };
    const Row rows[] = {
        {Work("loop.png"), "(Lesefehler: zu viele symbolische Verknüpfungen)", "(read error: too many symbolic links)"},
        {Work(std::string(300, 'x') + ".png"), "(Lesefehler: Name zu lang)", "(read error: name too long)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.german);
        const QStringList args = {QString::fromStdString(row.path), QString::fromStdString(Work("out.dxf"))};
        WriteOptions(0);
        EXPECT_EQ(RunProgram(args).err, "linograph: Konnte diese Datei nicht öffnen: " + row.path + "! " + row.german + "\n");
        WriteOptions(1);
        EXPECT_EQ(RunProgram(args).err, "linograph: Could not open this file: " + row.path + "! " + row.english + "\n");
    }
}

} // namespace
