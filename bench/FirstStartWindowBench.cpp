// The first start on an empty application-data folder against a start with
// the prepared translation store, both until the main window is shown.
//
// A start that finds no store learns every text of every window and the
// messages, and writes translate.dat; the walk over the windows writes it
// once at its end. StartWithoutStore - StartWithPreparedStore is what the
// first start costs extra. PerTextSaves shows what one save per learned text
// (the file rewritten for each new text) would cost instead.
//
//   build-bench/bench/FirstStartWindowBench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "forms/ApplicationForms.h"
#include "bench/TemporaryHome.h"
#include "forms/MainUnit.h"
#include "forms/MessageBoxes.h"
#include "lang/TranslationTable.h"
#include "lang/translateunit.h"

namespace {

namespace fs = std::filesystem;

const std::string kPrepared = LINOGRAPH_BINARY_DIR "/share/linograph/";

TemporaryHome& Home() {
    static TemporaryHome home;
    return home;
}

void Start(benchmark::State& state, bool prepared) {
    if (prepared && !fs::exists(kPrepared + "translate.dat")) {
        state.SkipWithError("no prepared translate.dat: build the prepared_translations target");
        return;
    }
    std::size_t texts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Home().Fresh();
        auto forms = std::make_unique<ApplicationForms>(CommandLineOptions());
        TMainForm& form = *forms->mainForm();
        state.ResumeTiming();
        // The store as the window's creation reads it, then the first showing.
        Translations().InitTranslations(form.appdatapath, prepared ? std::vector<std::string>{kPrepared}
                                                                  : std::vector<std::string>{});
        form.show();
        state.PauseTiming();
        texts = Translations().transstore.count;
        if (!prepared && !fs::exists(form.appdatapath + "translate.dat")) state.SkipWithError("nothing was written");
        forms.reset();
        state.ResumeTiming();
    }
    state.counters["texts"] = static_cast<double>(texts);
}

void StartWithoutStore(benchmark::State& state) { Start(state, false); }
void StartWithPreparedStore(benchmark::State& state) { Start(state, true); }

// Every German text of the shipped table learned into an empty store with
// one save per text.
void PerTextSaves(benchmark::State& state) {
    const TranslationTable table = ReadTranslationTable(LINOGRAPH_BINARY_DIR "/lang/English.tsv");
    for (auto _ : state) {
        state.PauseTiming();
        Home().Fresh();
        fs::create_directories(Home().root + "/data");
        TranslationStore store;
        store.InitTranslations(Home().root + "/data/", {});
        const int before = store.saveCount;
        state.ResumeTiming();
        for (const auto& row : table.rows) store.TranslateText(row.first);
        state.PauseTiming();
        if (store.saveCount - before != static_cast<int>(table.rows.size())) state.SkipWithError("a save failed");
        state.ResumeTiming();
    }
    state.counters["texts"] = static_cast<double>(table.rows.size());
}

BENCHMARK(StartWithoutStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(StartWithPreparedStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(PerTextSaves)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Home();
    static int qtArgc = 1;
    static char name[] = "FirstStartWindowBench";
    static char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    SetMessageBoxHandler([](const MessageBoxCall& call) { return UnattendedAnswer(call.buttons); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
