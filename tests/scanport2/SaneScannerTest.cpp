// The scan on SANE's test backend, compared with what scanimage delivers for
// the same device and options.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "libs/pixbank3/DibOwner.h"
#include "libs/scanport2/SaneScanner.h"
#include "tests/scanport2/SaneTestScanner.h"

using namespace scanport2;
using sanetest::Conf;
using sanetest::TestScanner;

namespace {

struct Scan {
    ScanReport report;
    std::vector<DibOwner> pages;
    std::uint64_t lastDone = 0, lastTotal = 0;
    int progressCalls = 0;
};

Scan RunScan(const ScanSettings& settings, ScanCancel& cancel) {
    Scan s;
    s.report = ScanPages(
        settings, cancel,
        [&s](std::uint64_t done, std::uint64_t total) {
            s.lastDone = done;
            s.lastTotal = total;
            ++s.progressCalls;
        },
        [&s](const dib& page) { s.pages.emplace_back(page); });
    return s;
}

Scan RunScan(const ScanSettings& settings) {
    ScanCancel cancel;
    return RunScan(settings, cancel);
}

// The picture's pixels as scanimage writes them: one byte per grey or 1-bit
// pixel (1 = black for bitmaps), three bytes RGB per colour pixel.
std::vector<unsigned char> AsPnmSamples(const dib& d) {
    std::vector<unsigned char> out;
    const int w = dibwidth(d), h = dibheight(d), bits = dibbitcount(d);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = dibrow(&d, y);
        for (int x = 0; x < w; ++x) {
            if (bits == 1) out.push_back((row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 1);
            else if (bits == 8) out.push_back(row[x]);
            else {
                out.push_back(row[3 * x + 2]);
                out.push_back(row[3 * x + 1]);
                out.push_back(row[3 * x]);
            }
        }
    }
    return out;
}

std::vector<unsigned char> PnmSamples(const sanetest::Pnm& p) {
    std::vector<unsigned char> out;
    if (p.kind == '4') {
        const int bytesPerRow = (p.width + 7) / 8;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                out.push_back((p.data[static_cast<std::size_t>(y * bytesPerRow + x / 8)] >> (7 - x % 8)) & 1);
        return out;
    }
    const int channels = p.kind == '6' ? 3 : 1;
    const std::size_t n = static_cast<std::size_t>(p.width) * p.height * channels;
    for (std::size_t i = 0; i < n; ++i)
        // 16-bit samples are big-endian in PNM; the picture keeps the high byte.
        out.push_back(p.maxval > 255 ? p.data[2 * i] : p.data[i]);
    return out;
}

struct ModeCase {
    const char* name;
    ScanMode mode;
    int depth;             // asked for, 0: the usual
    Conf conf;             // test.conf beyond the defaults
    const char* scanimage; // the same through scanimage
    int expectedBits;
};

class ScanModes : public ::testing::TestWithParam<ModeCase> {};

} // namespace

TEST_P(ScanModes, PictureMatchesScanimagePixelForPixel) {
    const ModeCase& c = GetParam();
    TestScanner scanner(c.conf);
    ScanSettings settings;
    settings.mode = c.mode;
    settings.depth = c.depth;
    const Scan scan = RunScan(settings);
    ASSERT_EQ(scan.report.status, ScanStatus::Done) << scan.report.saneMessage;
    ASSERT_EQ(scan.pages.size(), 1u);
    EXPECT_EQ(scan.report.device, "test:0");
    const dib& page = scan.pages[0].get();
    EXPECT_EQ(dibbitcount(page), c.expectedBits);

    // The program asks for 300 dpi and the whole area; the device offers up
    // to 100 dpi and 40 x 40 mm.
    const sanetest::Pnm expected =
        sanetest::ScanImage(scanner.dir(), std::string("--resolution 100 -l 0 -t 0 -x 40 -y 40 ") + c.scanimage);
    ASSERT_TRUE(expected.ok) << "scanimage failed";
    EXPECT_EQ(dibwidth(page), expected.width);
    EXPECT_EQ(dibheight(page), expected.height);
    EXPECT_EQ(AsPnmSamples(page), PnmSamples(expected));
    EXPECT_GT(scan.progressCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    TestBackend, ScanModes,
    ::testing::Values(
        ModeCase{"Lineart", ScanMode::Lineart, 0, {}, "--mode Gray --depth 1", 1},
        ModeCase{"Gray", ScanMode::Gray, 0, {}, "--mode Gray --depth 8", 8},
        ModeCase{"Gray16", ScanMode::Gray, 16, {}, "--mode Gray --depth 16", 8},
        ModeCase{"Color", ScanMode::Color, 0, {{"test-picture", "\"Color pattern\""}}, "--mode Color --depth 8", 24},
        ModeCase{"Color16", ScanMode::Color, 16, {{"test-picture", "\"Color pattern\""}}, "--mode Color --depth 16",
                 24},
        ModeCase{"ThreePassColor", ScanMode::Color, 0, {{"test-picture", "\"Color pattern\""}, {"three-pass", "true"}},
                 "--mode Color --depth 8 --three-pass=yes", 24},
        ModeCase{"HandScannerWithoutHeight", ScanMode::Gray, 0, {{"hand-scanner", "true"}},
                 "--mode Gray --depth 8 --hand-scanner=yes", 8}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST(SaneScanner, ProgressCountsBytesAgainstTheExpectedSize) {
    TestScanner scanner;
    const Scan scan = RunScan(ScanSettings());
    ASSERT_EQ(scan.report.status, ScanStatus::Done);
    ASSERT_EQ(scan.pages.size(), 1u);
    const dib& page = scan.pages[0].get();
    // 8-bit grey: one byte per pixel, no padding from the test backend.
    EXPECT_EQ(scan.lastTotal, static_cast<std::uint64_t>(dibwidth(page)) * dibheight(page));
    EXPECT_EQ(scan.lastDone, scan.lastTotal);
}

TEST(SaneScanner, ListsTheDevicesOfTheConfiguration) {
    TestScanner scanner(Conf{{"number_of_devices", "2"}});
    std::vector<ScanDevice> devices;
    std::string message;
    ASSERT_EQ(ListScanDevices(devices, message), ScanStatus::Done) << message;
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "test:0");
    EXPECT_EQ(devices[1].name, "test:1");
    EXPECT_EQ(devices[0].vendor, "Noname");
    EXPECT_EQ(devices[0].model, "frontend-tester");

    // The chosen device is the one scanned.
    ScanSettings settings;
    settings.device = "test:1";
    const Scan scan = RunScan(settings);
    EXPECT_EQ(scan.report.status, ScanStatus::Done);
    EXPECT_EQ(scan.report.device, "test:1");
}

TEST(SaneScanner, NoDeviceAtAll) {
    TestScanner scanner({}, false);
    std::vector<ScanDevice> devices;
    std::string message;
    EXPECT_EQ(ListScanDevices(devices, message), ScanStatus::Done);
    EXPECT_TRUE(devices.empty());
    const Scan scan = RunScan(ScanSettings());
    EXPECT_EQ(scan.report.status, ScanStatus::NoDevice);
    EXPECT_TRUE(scan.pages.empty());
}

TEST(SaneScanner, ChosenDeviceThatWentAway) {
    TestScanner scanner;
    ScanSettings settings;
    settings.device = "test:5";
    const Scan scan = RunScan(settings);
    EXPECT_EQ(scan.report.status, ScanStatus::NoDevice);
    EXPECT_EQ(scan.report.device, "test:5");
    EXPECT_TRUE(scan.pages.empty());
}

namespace {

struct FailureCase {
    const char* name;
    const char* readStatus;
    ScanStatus expected;
};

class ScanFailures : public ::testing::TestWithParam<FailureCase> {};

} // namespace

// The device fails while it is read: nothing is delivered, the status says why.
TEST_P(ScanFailures, ReadFailureEndsTheScanWithoutAPicture) {
    const FailureCase& c = GetParam();
    TestScanner scanner(Conf{{"read-status-code", std::string("\"") + c.readStatus + "\""}});
    const Scan scan = RunScan(ScanSettings());
    EXPECT_EQ(scan.report.status, c.expected);
    EXPECT_TRUE(scan.pages.empty());
    if (c.expected == ScanStatus::DeviceError) {
        EXPECT_FALSE(scan.report.saneMessage.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    TestBackend, ScanFailures,
    ::testing::Values(FailureCase{"IoError", "SANE_STATUS_IO_ERROR", ScanStatus::DeviceError},
                      FailureCase{"Jammed", "SANE_STATUS_JAMMED", ScanStatus::DeviceError},
                      FailureCase{"CoverOpen", "SANE_STATUS_COVER_OPEN", ScanStatus::DeviceError},
                      FailureCase{"Busy", "SANE_STATUS_DEVICE_BUSY", ScanStatus::Busy},
                      FailureCase{"NoMemory", "SANE_STATUS_NO_MEM", ScanStatus::OutOfMemory},
                      // The device says "finished" before sending a single line.
                      FailureCase{"EndBeforeData", "SANE_STATUS_EOF", ScanStatus::DeviceError}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(SaneScanner, ColourAtOneBitIsAFormatItSaysItCannotRead) {
    TestScanner scanner;
    ScanSettings settings;
    settings.mode = ScanMode::Color;
    settings.depth = 1;
    const Scan scan = RunScan(settings);
    EXPECT_EQ(scan.report.status, ScanStatus::Unsupported);
    EXPECT_EQ(FrameFormatName(scan.report.frameFormat), "RGB");
    EXPECT_EQ(scan.report.depth, 1);
    EXPECT_TRUE(scan.pages.empty());
}

namespace {

// A slow scan: small reads, each after a pause.
const Conf kSlowScan = {{"read-limit", "true"},
                        {"read-limit-size", "500"},
                        {"read-delay", "true"},
                        {"read-delay-duration", "100000"}};

} // namespace

TEST(SaneScanner, CancelFromAnotherThreadEndsAScanInProgress) {
    TestScanner scanner(kSlowScan);
    ScanCancel cancel;
    std::promise<void> reading;
    bool signalled = false;
    Scan scan;
    std::thread worker([&] {
        scan.report = ScanPages(
            ScanSettings(), cancel,
            [&](std::uint64_t done, std::uint64_t) {
                if (done > 0 && !signalled) {
                    signalled = true;
                    reading.set_value();
                }
            },
            [&](const dib& page) { scan.pages.emplace_back(page); });
    });
    const bool started = reading.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    cancel.Cancel();
    worker.join();
    ASSERT_TRUE(started) << "the scan never read a byte";
    EXPECT_EQ(scan.report.status, ScanStatus::Cancelled);
    EXPECT_TRUE(scan.pages.empty());

    // SANE is free again: the next scan runs to its end.
    TestScanner quick;
    EXPECT_EQ(RunScan(ScanSettings()).report.status, ScanStatus::Done);
}

// A cancel may come at any moment: right after the device started, between
// two reads, just before or after the last one. The worker waits at a
// progress report until another thread has cancelled; each scan then ends
// as cancelled, without a page, and SANE is free after it.
TEST(SaneScanner, CancelAtAnyMomentEndsTheScan) {
    // About 50 small reads of 500 bytes each.
    TestScanner scanner(Conf{{"read-limit", "true"}, {"read-limit-size", "500"}});
    for (int at : {0, 1, 2, 5, 20, 49, 50, 51}) {
        SCOPED_TRACE("cancelled at progress report " + std::to_string(at));
        ScanCancel cancel;
        std::promise<void> reached, cancelled;
        std::shared_future<void> cancelDone = cancelled.get_future().share();
        int calls = 0;
        Scan scan;
        std::thread worker([&] {
            scan.report = ScanPages(
                ScanSettings(), cancel,
                [&](std::uint64_t, std::uint64_t) {
                    if (calls++ == at) {
                        reached.set_value();
                        cancelDone.wait();
                    }
                },
                [&](const dib& page) { scan.pages.emplace_back(page); });
            if (calls <= at) reached.set_value();
        });
        reached.get_future().wait();
        const bool inTime = calls > at;
        cancel.Cancel();
        cancelled.set_value();
        worker.join();
        ASSERT_TRUE(inTime) << "the scan had only " << calls << " progress reports";
        EXPECT_EQ(scan.report.status, ScanStatus::Cancelled);
        EXPECT_TRUE(scan.pages.empty());
        std::vector<ScanDevice> devices;
        std::string message;
        EXPECT_EQ(ListScanDevices(devices, message), ScanStatus::Done);
    }
    TestScanner quick;
    EXPECT_EQ(RunScan(ScanSettings()).report.status, ScanStatus::Done);
}

TEST(SaneScanner, DeviceListDuringAScanIsBusyNotAWait) {
    TestScanner scanner(kSlowScan);
    ScanCancel cancel;
    std::promise<void> reading;
    bool signalled = false;
    std::thread worker([&] {
        ScanPages(
            ScanSettings(), cancel,
            [&](std::uint64_t done, std::uint64_t) {
                if (done > 0 && !signalled) {
                    signalled = true;
                    reading.set_value();
                }
            },
            [](const dib& page) {
                dib d = page;
                freedib(&d);
            });
    });
    const bool started = reading.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    std::vector<ScanDevice> devices;
    std::string message;
    EXPECT_EQ(ListScanDevices(devices, message), ScanStatus::Busy);
    ScanCancel other;
    EXPECT_EQ(RunScan(ScanSettings(), other).report.status, ScanStatus::Busy);
    cancel.Cancel();
    worker.join();
    EXPECT_TRUE(started) << "the scan never read a byte";
}

// A document feeder gives page after page until it is empty; the empty
// feeder after the last page is the normal end, not a failure.
TEST(SaneScanner, FeederDeliversEveryPage) {
    TestScanner scanner;
    ScanSettings settings;
    settings.source = "Automatic Document Feeder";
    const Scan scan = RunScan(settings);
    EXPECT_EQ(scan.report.status, ScanStatus::Done) << scan.report.saneMessage;
    // The test backend's feeder holds ten sheets.
    EXPECT_EQ(scan.report.pages, 10);
    ASSERT_EQ(scan.pages.size(), 10u);
    for (const DibOwner& page : scan.pages) EXPECT_EQ(dibwidth(page.get()), dibwidth(scan.pages[0].get()));
}

// Pixels lost at the end of each line: the picture takes the pixels the
// device announces, not the bytes of its lines.
TEST(SaneScanner, LinesLongerThanTheirPixels) {
    TestScanner scanner(Conf{{"ppl-loss", "7"}});
    const Scan scan = RunScan(ScanSettings());
    ASSERT_EQ(scan.report.status, ScanStatus::Done) << scan.report.saneMessage;
    ASSERT_EQ(scan.pages.size(), 1u);
    const sanetest::Pnm expected =
        sanetest::ScanImage(scanner.dir(), "--resolution 100 -l 0 -t 0 -x 40 -y 40 --mode Gray --depth 8 --ppl-loss 7");
    ASSERT_TRUE(expected.ok);
    EXPECT_EQ(dibwidth(scan.pages[0].get()), expected.width);
    EXPECT_EQ(dibheight(scan.pages[0].get()), expected.height);
    // scanimage writes the lines whole, lost pixels included, under a header
    // of the announced width: its rows are longer than the header says.
    const std::size_t stride = expected.data.size() / static_cast<std::size_t>(expected.height);
    ASSERT_GT(stride, static_cast<std::size_t>(expected.width));
    std::vector<unsigned char> pixels;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            pixels.push_back(expected.data[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)]);
    EXPECT_EQ(AsPnmSamples(scan.pages[0].get()), pixels);
}

// A page states the resolution the device scanned at, in every mode and at
// whatever the device offers nearest to the 300 dpi asked for.
TEST(SaneScanner, PagesStateTheResolutionTheyWereScannedAt) {
    struct Case {
        const char* resolutionMax;
        ScanMode mode;
        std::int32_t perMetre; // dpi / 0.0254, rounded
    };
    for (const Case& c : {Case{"300.0", ScanMode::Gray, 11811}, Case{"300.0", ScanMode::Lineart, 11811},
                          Case{"300.0", ScanMode::Color, 11811}, Case{"100.0", ScanMode::Gray, 3937}}) {
        SCOPED_TRACE(std::string(c.resolutionMax) + " mode " + std::to_string(static_cast<int>(c.mode)));
        TestScanner scanner(
            Conf{{"resolution_max", c.resolutionMax}, {"geometry_max", "10.0"}, {"br_x", "10.0"}, {"br_y", "10.0"}});
        ScanSettings settings;
        settings.mode = c.mode;
        const Scan s = RunScan(settings);
        ASSERT_EQ(s.report.status, ScanStatus::Done) << s.report.saneMessage;
        ASSERT_EQ(s.pages.size(), 1u);
        EXPECT_EQ(s.pages[0].get().pmi->bmiHeader.biXPelsPerMeter, c.perMetre);
        EXPECT_EQ(s.pages[0].get().pmi->bmiHeader.biYPelsPerMeter, c.perMetre);
    }
}
