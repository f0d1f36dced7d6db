// Temporary names, length-prefixed strings and the write-temp-then-rename
// writer, each in a fresh temporary folder that TMPDIR points at.
#include "core/AtomicFile.h"
#include "core/brovik.h"

#include "core/TempFileRegistry.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each test gets its own folder, made by mkdtemp under the system temp path. TMPDIR points at that
// folder while the test runs, so code that reads TMPDIR creates its files there. TearDown puts the
// old TMPDIR back, or unsets it, and then deletes the folder.
class FreshTempFolder : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so it needs a writable buffer. After it succeeds,
        // pattern holds the path of the folder it made.
        std::string pattern = (fs::temp_directory_path() / "linograph-core-XXXXXX").string();
        // A fatal failure here keeps gtest from running the test body.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // The value is copied at once because a later setenv may invalidate the pointer getenv
        // returns. An empty optional means TMPDIR was unset, so TearDown unsets it instead of
        // setting it to an empty string.
        if (const char *old = std::getenv("TMPDIR"))
            oldTmpdir_ = old;
        ::setenv("TMPDIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        if (oldTmpdir_)
            ::setenv("TMPDIR", oldTmpdir_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // Joins with one slash, so Path("") is the folder with a trailing slash; the link test walks
    // the folder recursively through that.
    std::string Path(const std::string &name) const { return folder_ + "/" + name; }

    // Lists only the folder's direct entries. They are sorted because directory_iterator order is
    // unspecified and the tests compare against fixed vectors.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(folder_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Binary mode writes the bytes unchanged. The temporary stream is flushed and closed at the
    // end of the statement.
    static void WriteFile(const std::string &path, const std::string &content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string ReadFile(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        // If the file cannot be opened, the stream yields no characters and the result is an empty
        // string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string folder_;
    std::optional<std::string> oldTmpdir_;
};

// ------------------------------------------------------------- temp names

using TempNames = FreshTempFolder;

TEST_F(TempNames, FirstFreeNameIsReservedAndEmpty) {
    const std::string name = MakeTempFileName("wiaimage", ".png");
    // The first name for a prefix and suffix is prefix, then 0, then suffix, inside TMPDIR. The
    // call creates it as an empty regular file.
    EXPECT_EQ(name, Path("wiaimage0.png"));
    ASSERT_TRUE(fs::is_regular_file(name));
    EXPECT_EQ(fs::file_size(name), 0u);
    // Owner only: nobody else may read what the caller writes there next.
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    // Masking with 0777 drops the file-type and special bits before comparing with 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TempNames, ReservedNamesAreNotHandedOutAgain) {
    EXPECT_EQ(MakeTempFileName("thedxfout", ".dxf"), Path("thedxfout0.dxf"));
    // thedxfout0.dxf now exists, so the same prefix moves on to 1. The different prefix on the
    // next line starts again at 0.
    EXPECT_EQ(MakeTempFileName("thedxfout", ".dxf"), Path("thedxfout1.dxf"));
    EXPECT_EQ(MakeTempFileName("other", ".dxf"), Path("other0.dxf"));
}

struct TakenCase {
    const char *name;
    // name is the gtest instance suffix.
    const char *kind; // what occupies thedxfout0.dxf and thedxfout1.dxf
};

// Inherits the fixture as well as the parameter interface, because TestWithParam alone would not
// make the temp folder.
class TakenNames : public FreshTempFolder, public testing::WithParamInterface<TakenCase> {};

// Numbers 0 and 1 are both occupied, so the name handed out must be number 2, whatever kind of
// entry is in the way.
TEST_P(TakenNames, AreSkippedAndLeftAlone) {
    const std::string kind = GetParam().kind;
    for (const char *n : {"thedxfout0.dxf", "thedxfout1.dxf"}) {
        const std::string p = Path(n);
        if (kind == "file")
            WriteFile(p, "keep me");
        if (kind == "directory")
            fs::create_directory(p);
        // A link to a file that does not exist yet: following it would create
        // a file wherever the link points.
        if (kind == "dangling link")
            fs::create_symlink(Path("elsewhere"), p);
    }
    EXPECT_EQ(MakeTempFileName("thedxfout", ".dxf"), Path("thedxfout2.dxf"));
    // If the dangling link had been followed, its target "elsewhere" would now exist.
    EXPECT_FALSE(fs::exists(Path("elsewhere")));
    if (kind == "file") {
        // A skipped existing file keeps its content.
        EXPECT_EQ(ReadFile(Path("thedxfout0.dxf")), "keep me");
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TakenNames,
                         testing::Values(TakenCase{"File", "file"}, TakenCase{"Directory", "directory"},
                                         TakenCase{"DanglingLink", "dangling link"}),
                         [](const testing::TestParamInfo<TakenCase> &info) {
                             // gtest instance names must be unique and use only letters, digits
                             // and underscores, so the readable kind string cannot be used here.
                             return std::string(info.param.name);
                         });

TEST_F(TempNames, MissingFolderGivesNoName) {
    ::setenv("TMPDIR", Path("missing").c_str(), 1);
    // When TMPDIR names a folder that does not exist, the result is an empty string and the folder
    // is not created.
    EXPECT_EQ(MakeTempFileName("wiaimage", ".png"), "");
    EXPECT_FALSE(fs::exists(Path("missing")));
}

struct FolderCase {
    const char *name;
    const char *tmpdir; // nullptr: unset
    const char *expected;
};

class TempFolders : public FreshTempFolder, public testing::WithParamInterface<FolderCase> {};

// TempFolder ends in exactly one slash. Per the cases below, an empty or unset TMPDIR falls back
// to /tmp/. TearDown restores whatever SetUp saved.
TEST_P(TempFolders, EndsInOneSlash) {
    if (GetParam().tmpdir == nullptr)
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", GetParam().tmpdir, 1);
    EXPECT_EQ(TempFolder(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Tmpdir, TempFolders,
                         testing::Values(FolderCase{"Plain", "/var/x", "/var/x/"},
                                         FolderCase{"TrailingSlash", "/var/x/", "/var/x/"},
                                         FolderCase{"Empty", "", "/tmp/"},
                                         FolderCase{"Unset", nullptr, "/tmp/"}),
                         [](const testing::TestParamInfo<FolderCase> &info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------------ length strings

struct LengthStringCase {
    const char *name;
    std::u16string text;
    std::vector<unsigned char> bytes;
};

// There is no temp-folder fixture here: the strings are written to an anonymous file from
// std::tmpfile.
class LengthStrings : public testing::TestWithParam<LengthStringCase> {};

// Writes each text in turn to one anonymous file, rewinds it and reads every byte back, so several
// strings show how they sit end to end.
std::vector<unsigned char> WrittenBytes(const std::vector<std::u16string> &texts) {
    std::FILE *f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    for (const auto &t : texts)
        WriteLengthString(f, t);
    std::fflush(f);
    std::rewind(f);
    std::vector<unsigned char> out;
    for (int c; (c = std::fgetc(f)) != EOF;)
        out.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    return out;
}

// The layout is a 4-byte little-endian count of UTF-16 code units, then each unit low byte first.
// For "Ab": 02 00 00 00, then 41 00 and 62 00. The Euro sign U+20AC becomes AC 20.
TEST_P(LengthStrings, CountThenCodeUnitsLittleEndian) {
    EXPECT_EQ(WrittenBytes({GetParam().text}), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LengthStrings,
    testing::Values(LengthStringCase{"Empty", u"", {0, 0, 0, 0}},
                    LengthStringCase{"Ascii", u"Ab", {2, 0, 0, 0, 0x41, 0, 0x62, 0}},
                    LengthStringCase{"Umlaut", u"\u00e4", {1, 0, 0, 0, 0xE4, 0}},
                    LengthStringCase{"Euro", u"\u20ac", {1, 0, 0, 0, 0xAC, 0x20}},
                    // U+1F600 is the surrogate pair D83D DE00: two code units.
                    LengthStringCase{"SurrogatePair", u"\U0001F600", {2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}}),
    [](const testing::TestParamInfo<LengthStringCase> &info) { return std::string(info.param.name); });

TEST(LengthStringsInSequence, AppendWithoutTerminator) {
    // An empty string adds only its four zero count bytes, and no separator comes between strings.
    EXPECT_EQ(WrittenBytes({u"A", u"", u"B"}),
              (std::vector<unsigned char>{1, 0, 0, 0, 0x41, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x42, 0}));
}

TEST(LengthStringsInSequence, CountAbove255UsesTheHigherBytes) {
    // 0x1234 is 4660 units, so 4 + 9320 = 9324 bytes. The count bytes are 34 12 00 00.
    const std::vector<unsigned char> bytes = WrittenBytes({std::u16string(0x1234, u'x')});
    ASSERT_EQ(bytes.size(), 4u + 2 * 0x1234);
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[1], 0x12);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 0);
}

// A full disk: unbuffered like a block write, the first string fails; through
// a buffer, the failure of an earlier flush still stops the next string.
TEST(LengthStringsOnAFullDisk, Throw) {
    // On Linux, every write to /dev/full fails with ENOSPC. With buffering off, the failure shows
    // up during the first call.
    std::FILE *unbuffered = std::fopen("/dev/full", "wb");
    ASSERT_NE(unbuffered, nullptr);
    std::setvbuf(unbuffered, nullptr, _IONBF, 0);
    try {
        WriteLengthString(unbuffered, u"Ab");
        ADD_FAILURE() << "no exception";
    } catch (const std::system_error &e) {
        // The thrown system_error carries the errno of the failed write.
        EXPECT_EQ(e.code().value(), ENOSPC);
    }
    std::fclose(unbuffered);

    std::FILE *buffered = std::fopen("/dev/full", "wb");
    ASSERT_NE(buffered, nullptr);
    // The 8 bytes fit in the stdio buffer, so nothing reaches the device and nothing fails yet.
    WriteLengthString(buffered, u"Ab"); // still in the buffer
    // The flush hits the device and fails, which sets the stream's error indicator.
    EXPECT_NE(std::fflush(buffered), 0);
    // The test expects the second string to throw even though its own bytes would only be
    // buffered. The earlier failure recorded on the stream has to be noticed.
    EXPECT_THROW(WriteLengthString(buffered, u"Cd"), std::system_error);
    std::fclose(buffered);
}

// -------------------------------------------------------------- AtomicFile

using AtomicFiles = FreshTempFolder;

TEST_F(AtomicFiles, CommitWritesTheFile) {
    AtomicFile out(Path("drawing.dxf"));
    ASSERT_TRUE(out.Open());
    out.WriteLine("0");
    // WriteLine ends with "\r\n" unless a line end is passed. Write adds nothing, which gives
    // "0\r\nEOF\ntail".
    out.WriteLine("EOF", "\n");
    out.Write("tail");
    ASSERT_TRUE(out.Commit()) << out.error();
    EXPECT_FALSE(out.failed());
    EXPECT_EQ(ReadFile(Path("drawing.dxf")), "0\r\nEOF\ntail");
    // Only the target remains, so no temporary file is left in the folder after Commit.
    EXPECT_EQ(Names(), std::vector<std::string>{"drawing.dxf"});
}

// The old content is longer than the new, so a leftover tail would show if the file were
// overwritten in place. The 0640 mode (owner read and write, group read) must also survive the
// replacement.
TEST_F(AtomicFiles, CommitReplacesAndKeepsThePermissions) {
    WriteFile(Path("drawing.dxf"), "old content that is longer");
    ASSERT_EQ(::chmod(Path("drawing.dxf").c_str(), 0640), 0);
    AtomicFile out(Path("drawing.dxf"));
    ASSERT_TRUE(out.Open());
    out.Write("new");
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(ReadFile(Path("drawing.dxf")), "new");
    EXPECT_EQ(fs::status(Path("drawing.dxf")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Names(), std::vector<std::string>{"drawing.dxf"});
}

// Every way a write can fail: the old target stays as it was and no
// temporary file is left behind.
struct FailureCase {
    const char *name;
    int expectedErrno;
};

class AtomicFileFailures : public FreshTempFolder, public testing::WithParamInterface<FailureCase> {};

TEST_P(AtomicFileFailures, KeepTheOldTargetAndLeaveNoTemp) {
    // The case name also picks the branch below.
    const std::string which = GetParam().name;
    std::string target = Path("drawing.dxf");
    if (which == "TargetIsADirectory") {
        fs::create_directory(target);
        WriteFile(target + "/inside", "x");
    } else {
        WriteFile(target, "old");
    }
    bool committed = true;
    int error = 0;
    if (which == "FolderMissing") {
        AtomicFile out(Path("missing/drawing.dxf"));
        // The parent folder is missing, so Open fails with ENOENT. The later Write and Commit must
        // not create anything.
        EXPECT_FALSE(out.Open());
        out.Write("new");
        committed = out.Commit();
        error = out.error();
    } else if (which == "TargetIsADirectory") {
        // Refused before anything is made.
        AtomicFile out(target);
        EXPECT_FALSE(out.Open());
        out.Write("new");
        committed = out.Commit();
        error = out.error();
    } else if (which == "FileTooLarge") {
        // The write itself fails (EFBIG) once the file passes the limit.
        AtomicFile out(target);
        ASSERT_TRUE(out.Open());
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        small.rlim_cur = 4096;
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        out.Write(std::string(100000, 'n'));
        // Commit runs while the limit is still set, and the error is read after the limit is
        // restored.
        committed = out.Commit();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        error = out.error();
    } else if (which == "AbandonedBeforeCommit") {
        AtomicFile out(target);
        ASSERT_TRUE(out.Open());
        out.Write("new");
        out.Abandon();
        // After Abandon, Commit returns false, and the expected error is EBADF.
        committed = out.Commit();
        error = out.error();
    } else if (which == "DestroyedWithoutCommit") {
        {
            AtomicFile out(target);
            ASSERT_TRUE(out.Open());
            out.Write("new");
        }
        // Commit is never called here, so the result is set by hand and the error stays 0,
        // matching the expected 0.
        committed = false;
    }
    EXPECT_FALSE(committed);
    EXPECT_EQ(error, GetParam().expectedErrno);
    if (which == "TargetIsADirectory") {
        EXPECT_TRUE(fs::is_directory(target));
        EXPECT_EQ(ReadFile(target + "/inside"), "x");
    } else {
        EXPECT_EQ(ReadFile(target), "old");
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"drawing.dxf"});
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AtomicFileFailures,
    testing::Values(FailureCase{"FolderMissing", ENOENT}, FailureCase{"TargetIsADirectory", EISDIR},
                    FailureCase{"FileTooLarge", EFBIG}, FailureCase{"AbandonedBeforeCommit", EBADF},
                    FailureCase{"DestroyedWithoutCommit", 0}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// Without Open, Commit fails, failed() turns true and nothing is created.
TEST_F(AtomicFiles, CommitWithoutOpenFails) {
    AtomicFile out(Path("drawing.dxf"));
    out.Write("x");
    EXPECT_FALSE(out.Commit());
    EXPECT_TRUE(out.failed());
    EXPECT_FALSE(fs::exists(Path("drawing.dxf")));
    EXPECT_TRUE(Names().empty());
}

} // namespace

// ------------------------------------------------- what the target names

TEST_F(AtomicFiles, LinksAreFollowedAndStayLinks) {
    // A link target is resolved to its final file, which gets the new content, while the link
    // itself stays a link. destination() reports the resolved path.
    fs::create_directory(Path("real"));
    struct Row {
        const char* name;
        std::string link;     // made as a link to linkTo
        std::string linkTo;
        std::string written;  // the file that gets the new content
    };
    // Order matters: the "link to a link" row points at b.dxf, which the row before it creates. A
    // relative link resolves against the folder that holds the link.
    const Row rows[] = {
        {"absolute link to a file", Path("a.dxf"), Path("real/a.dxf"), Path("real/a.dxf")},
        {"relative link to a file", Path("b.dxf"), "real/b.dxf", Path("real/b.dxf")},
        {"link to a link", Path("c.dxf"), "b.dxf", Path("real/b.dxf")},
        {"link to a file not made yet", Path("d.dxf"), "real/new.dxf", Path("real/new.dxf")},
    };
    WriteFile(Path("real/a.dxf"), "old");
    WriteFile(Path("real/b.dxf"), "old");
    for (const Row& row : rows) {
        // The raw symlink call stores linkTo exactly as given, so relative targets stay relative.
        ASSERT_EQ(::symlink(row.linkTo.c_str(), row.link.c_str()), 0) << row.name;
        AtomicFile out(row.link);
        ASSERT_TRUE(out.Open()) << row.name;
        out.Write(std::string("new ") + row.name);
        ASSERT_TRUE(out.Commit()) << row.name;
        EXPECT_TRUE(fs::is_symlink(row.link)) << row.name;
        EXPECT_EQ(ReadFile(row.written), std::string("new ") + row.name);
        // For c.dxf, which points to b.dxf and on to real/b.dxf, destination() must be
        // Path("real/b.dxf").
        EXPECT_EQ(out.destination(), row.written) << row.name;
    }
    // No temporary file is left anywhere.
    for (const auto& e : fs::recursive_directory_iterator(Path("")))
        EXPECT_EQ(e.path().filename().string().find(".linograph-"), std::string::npos) << e.path();
}

// Character devices and FIFOs cannot be swapped by renaming, so they are opened and written
// directly.
TEST_F(AtomicFiles, DevicesAndPipesAreWrittenStraightInto) {
    // /dev/null stays the device it is.
    {
        AtomicFile out("/dev/null");
        ASSERT_TRUE(out.Open());
        out.Write("nothing");
        EXPECT_TRUE(out.Commit());
        struct stat st {};
        ASSERT_EQ(::stat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    // A named pipe gets the bytes; a reader on the other end sees them.
    const std::string fifo = Path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO blocks until both ends are open, so the reader must run on its own thread. It
    // reads until the writer closes its end.
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    {
        AtomicFile out(fifo);
        ASSERT_TRUE(out.Open());
        out.Write("through the pipe");
        EXPECT_TRUE(out.Commit());
    }
    // The join comes after out has gone out of scope, so the writer's end is already closed and
    // the reader has reached end of file.
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Names(), std::vector<std::string>{"pipe"});
}

// bind creates the socket's file. Open must refuse it with ENXIO, and a folder with EISDIR.
TEST_F(AtomicFiles, SocketsAndFoldersAreRefused) {
    const std::string socketPath = Path("socket");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::create_directory(Path("folder"));
    struct Row {
        std::string target;
        int error;
    };
    for (const Row& row : {Row{socketPath, ENXIO}, Row{Path("folder"), EISDIR}}) {
        AtomicFile out(row.target);
        EXPECT_FALSE(out.Open()) << row.target;
        EXPECT_EQ(out.error(), row.error) << row.target;
    }
    ::close(fd);
    // The socket file stays after close, so it is still listed next to the folder.
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "socket"}));
}

TEST_F(AtomicFiles, TheLongestLegalNameCanBeWritten) {
    // With length - 4 n's plus ".dxf", each name is exactly length characters; 255 is the usual
    // Linux limit for one name. Since Open and Commit must succeed even then, any temporary name
    // used has to fit too.
    for (std::size_t length : {200u, 249u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".dxf";
        AtomicFile out(Path(name));
        ASSERT_TRUE(out.Open()) << length;
        out.Write("x");
        ASSERT_TRUE(out.Commit()) << length;
        EXPECT_EQ(ReadFile(Path(name)), "x");
        fs::remove(Path(name));
    }
    EXPECT_TRUE(Names().empty());
}

TEST_F(AtomicFiles, ASignalRemovesTheTemporaryFileAndEndsWith128PlusItsNumber) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // Each signal is tested in a forked child, so the signal ends only the child and not the
        // test process.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child installs the cleanup handler before Open, so the temporary file is
            // registered when the signal arrives.
            InstallTempFileCleanup();
            AtomicFile out(Path("drawing.dxf"));
            // _exit skips gtest's and static destructors in the child. Codes 99 and 98 stand apart
            // from 128 + signal.
            if (!out.Open()) _exit(99);
            out.Write(std::string(100000, 'x'));
            ::raise(signal);
            _exit(98); // not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << signal;
        // The child must exit normally with 128 + signal, for example 143 for SIGTERM (15), not
        // die from the signal.
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        // No temporary file and no target remain after the child ends.
        EXPECT_TRUE(Names().empty()) << "signal " << signal;
    }
}
