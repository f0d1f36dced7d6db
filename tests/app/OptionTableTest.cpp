// The option table against what is made from it or must agree with it: the
// window's edits and stored marks, --help, the man page, the options page
// of the documentation.
#include <string>
#include <vector>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "AppTestSupport.h"
#include "app/CommandLine.h"
#include "engine/OptionTable.h"

using namespace apptest;
using linograph::OptionDefault;
using linograph::OptionKind;
using linograph::OptionRow;

namespace {

// The options as --help and the man page show them: "--threshold", and
// "--midline", "--outline" for a choice typed as switches.
std::vector<std::string> TypedOptions(const OptionRow& row) {
    // A row with a command of its own is typed as that one option; a row without one is a choice
    // typed as one switch per choice, each name given a leading "--".
    if (row.command != nullptr) return {row.command};
    std::vector<std::string> typed;
    for (const linograph::OptionChoice& choice : row.choices) typed.push_back("--" + std::string(choice.name));
    return typed;
}

class OptionTableWindowTest : public AppTest {};

// The control's type follows the row's kind: a QSpinBox for Integer, a QDoubleSpinBox for Decimal
// (which must also show row.decimals places), else a combo box listing the choices, else a check
// box. Range, step and default must all equal the row's.
TEST_F(OptionTableWindowTest, EveryEditIsAsItsRowSays) {
    TMainForm form;
    for (const OptionRow& row : linograph::OptionRows()) {
        if (row.widget == nullptr) continue;
        SCOPED_TRACE(row.widget);
        QWidget* widget = form.findChild<QWidget*>(row.widget);
        // ASSERT returns from the whole test, so once one row's widget is missing the rows after
        // it go unchecked.
        ASSERT_NE(widget, nullptr) << "no control of that name";
        // An option without a default holds 0 for none.
        const double min = row.defaultKind == OptionDefault::None ? 0 : row.min;
        if (row.kind == OptionKind::Integer) {
            auto* spin = qobject_cast<QSpinBox*>(widget);
            ASSERT_NE(spin, nullptr);
            // For example, a row with no default and a min of 5 expects a minimum of 0, so the box
            // can hold "none".
            EXPECT_EQ(spin->minimum(), min);
            EXPECT_EQ(spin->maximum(), row.max);
            EXPECT_EQ(spin->singleStep(), row.step);
            EXPECT_EQ(spin->value(), row.defaultValue);
        } else if (row.kind == OptionKind::Decimal) {
            auto* spin = qobject_cast<QDoubleSpinBox*>(widget);
            ASSERT_NE(spin, nullptr);
            EXPECT_DOUBLE_EQ(spin->minimum(), min);
            EXPECT_DOUBLE_EQ(spin->maximum(), row.max);
            EXPECT_DOUBLE_EQ(spin->singleStep(), row.step);
            EXPECT_EQ(spin->decimals(), row.decimals);
            EXPECT_DOUBLE_EQ(spin->value(), row.defaultValue);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            ASSERT_EQ(combo->count(), static_cast<int>(row.choices.size()));
            // Order counts as well as names: item i must show choice i, the same index that
            // Default() reads the default by.
            for (int i = 0; i < combo->count(); ++i)
                EXPECT_EQ(combo->itemText(i).toStdString(), row.choices[static_cast<std::size_t>(i)].name);
        } else {
            auto* check = qobject_cast<QCheckBox*>(widget);
            ASSERT_NE(check, nullptr);
            // A choice of two in a check box is ticked for the first one.
            const bool ticked = row.kind == OptionKind::Choice ? row.defaultValue == 0 : row.defaultValue != 0;
            // Worked cases: a Choice row with defaultValue 0 expects a tick and one with 1 expects
            // none; a Switch row expects a tick for any non-zero default.
            EXPECT_EQ(check->isChecked(), ticked);
        }
    }
}

TEST_F(OptionTableWindowTest, EveryStoredMarkIsStoredUnderItsKey) {
    TMainForm form;
    for (const OptionRow& row : linograph::OptionRows()) {
        if (row.setting == nullptr) continue;
        SCOPED_TRACE(row.setting);
        // The key must appear in the form storage's StoredProps exactly as the row spells it.
        EXPECT_TRUE(form.FormStorage1->StoredProps.contains(row.setting));
        const QString setting = row.setting;
        // section('.', 0, 0) keeps the text before the first dot, so "X.Checked" gives "X"; a key
        // with no dot gives the whole key. That name must be a check box of the window.
        EXPECT_NE(form.findChild<QCheckBox*>(setting.section('.', 0, 0)), nullptr);
    }
}

// Each option given on the command line of the window reaches its control.
TEST_F(OptionTableWindowTest, CommandLineValuesReachTheirControls) {
    const CommandLineParse parse = ParseCommandLine({"--outline", "--threshold", "37", "--tolerance", "0.25",
                                                     "--output-scale", "150", "--despeckle", "12", "--units", "in",
                                                     "--dpi", "299.5", "--closed", "--arc-tolerance", "0.003",
                                                     "--arc-samples", "17", "--line-samples", "19",
                                                     "--max-megapixels", "77", "--arcs", "picture.png"});
    // An empty error means the whole line was accepted; otherwise ASSERT stops before a window is
    // built from part of the options.
    ASSERT_EQ(parse.error, "");
    TMainForm form(parse.options);
    form.show();
    EXPECT_FALSE(form.CreateMidLinesCheck->isChecked());
    EXPECT_EQ(form.SchwellEd->value(), 37);
    EXPECT_DOUBLE_EQ(form.AbwEd->value(), 0.25);
    EXPECT_EQ(form.SkaleOutEd->value(), 150);
    EXPECT_EQ(form.DespeckleEd->value(), 12);
    EXPECT_TRUE(form.UnitsCheck->isChecked());
    EXPECT_EQ(form.UnitsCombo->currentText(), "in");
    EXPECT_DOUBLE_EQ(form.DpiEd->value(), 299.5);
    EXPECT_TRUE(form.ClosedCheck->isChecked());
    // --keep-shapes is not given, so its box must stay clear even though --outline is.
    EXPECT_FALSE(form.KeepShapesCheck->isChecked());
    EXPECT_DOUBLE_EQ(form.AbweichEd->value(), 0.003);
    EXPECT_EQ(form.TestEd->value(), 17);
    EXPECT_EQ(form.Test2Ed->value(), 19);
    EXPECT_EQ(form.MaxPixelEd->value(), 77);
    EXPECT_TRUE(form.KreisBogenCheck->isChecked());
    form.close();
}

// What the window converts with is read back from its controls through the
// rows: the options of a command line, put into the window, come back as the
// engine's options of that command line.
TEST_F(OptionTableWindowTest, TheControlsGiveBackTheCommandLinesOptions) {
    // Four lines: a bare picture with every default, every value option changed, an automatic
    // threshold with --connect in cm, and outlines with --keep-shapes in mm.
    const std::vector<std::vector<std::string>> lines = {
        {"picture.png"},
        {"--outline", "--threshold", "37", "--tolerance", "0.25", "--output-scale", "150", "--despeckle", "12",
         "--units", "in", "--dpi", "299.5", "--closed", "--arc-tolerance", "0.003", "--arc-samples", "17",
         "--line-samples", "19", "--max-megapixels", "77", "picture.png"},
        {"--threshold", "auto", "--connect", "--units", "cm", "--tolerance", "2.5", "picture.png"},
        {"--outline", "--keep-shapes", "--tolerance", "0.5", "--units", "mm", "picture.png"},
    };
    for (const std::vector<std::string>& line : lines) {
        // The lengths are 1, 23, 8 and 7, all different, so the size alone tells which line
        // failed.
        SCOPED_TRACE(line.size());
        const CommandLineParse parse = ParseCommandLine(line);
        ASSERT_EQ(parse.error, "");
        TMainForm form(parse.options);
        form.show();
        // WindowOptions reads the controls through the rows, while OptionsOf builds the engine's
        // options straight from the parsed values; the two paths must agree.
        linograph::ConversionOptions read = form.WindowOptions();
        // The edit's least value removes nothing, as none given does.
        if (read.despeckle <= 1) read.despeckle = 0;
        linograph::ConversionOptions expected = linograph::OptionsOf(parse.options.values);
        // The whole struct is compared, but only four fields are printed, so a difference in
        // another field fails with matching numbers in the message.
        EXPECT_TRUE(read == expected) << "threshold " << read.thresholdPercent << "/" << expected.thresholdPercent
                                      << ", tolerance " << read.tolerance << "/" << expected.tolerance
                                      << ", units " << static_cast<int>(read.units) << "/"
                                      << static_cast<int>(expected.units) << ", dpi " << read.dpi << "/"
                                      << expected.dpi;
        form.close();
    }
}

// Every row except FrontEnd ones must appear in the usage text, either as its own head or as one
// "--name" per choice.
TEST(OptionTableHelp, HelpShowsEveryOptionWithItsText) {
    GermanLookups german;
    const std::string help = CommandLineUsage();
    for (const OptionRow& row : linograph::OptionRows()) {
        if (row.kind == OptionKind::FrontEnd) continue;
        SCOPED_TRACE(row.python);
        if (row.command == nullptr) {
            for (const linograph::OptionChoice& choice : row.choices)
                EXPECT_NE(help.find("  --" + std::string(choice.name) + " "), std::string::npos);
            continue;
        }
        std::string head = row.usage;
        // A usage U with a value V is looked for as "  U V "; an empty usageValue adds nothing,
        // leaving "  U ".
        if (row.usageValue[0] != '\0') head += " " + std::string(row.usageValue);
        EXPECT_NE(help.find("  " + head + " "), std::string::npos) << head;
        // The first line of its text beside it.
        const std::string text = row.help;
        // When the help has no newline, find gives npos and substr takes the whole text, so a
        // one-line help is matched in full.
        EXPECT_NE(help.find(text.substr(0, text.find('\n'))), std::string::npos);
    }
}

// The man page, made by help2man from --help as the build makes it, lists
// every option.
TEST(OptionTableManPage, ManPageListsEveryOption) {
    const std::string binary = LINOGRAPH_BINARY_DIR;
    const std::string wrapper = binary + "/data/help2man/linograph";
    // The test skips rather than fails when help2man is not on PATH or the wrapper script has not
    // been built.
    if (std::system("command -v help2man >/dev/null 2>&1") != 0 || !std::filesystem::exists(wrapper))
        GTEST_SKIP() << "help2man (Debian help2man) is not installed: the build makes no man page";
    const std::string page = binary + "/tests/option-table-man.1";
    const std::string command = "help2man --no-info --no-discard-stderr --version-string=0 --include=" +
                                std::string(LINOGRAPH_SOURCE_DIR) + "/data/linograph.h2m --output=" + page + " " +
                                wrapper;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string man = ReadFile(page);
    // The page is removed right after it is read, before any assertion can return, so no run
    // leaves it in the build tree.
    std::filesystem::remove(page);
    ASSERT_NE(man.find(".SH OPTIONS"), std::string::npos);
    for (const OptionRow& row : linograph::OptionRows())
        for (std::string typed : TypedOptions(row)) {
            // roff writes each "-" of an option as "\-".
            std::string roff;
            for (const char c : typed) roff += c == '-' ? std::string("\\-") : std::string(1, c);
            // Each typed option must appear right after a bold-font escape; "--closed", for
            // example, must appear as \fB\-\-closed.
            EXPECT_NE(man.find("\\fB" + roff), std::string::npos) << typed;
        }
}

// ---------------------------------------------------------------------------
// The table of docs/options.md

// The English texts of the translation store's source, by German text.
std::map<std::string, std::string> EnglishTexts() {
    // Lines are "German<TAB>English". Empty lines, lines starting with '#' and lines without a tab
    // are skipped, and a later duplicate key overwrites an earlier one. If the file cannot be
    // opened, the map stays empty and every lookup falls back.
    std::map<std::string, std::string> english;
    std::ifstream in(std::string(LINOGRAPH_SOURCE_DIR) + "/lang/English.tsv");
    for (std::string line; std::getline(in, line);) {
        const std::size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
        // Only the first tab splits the line, so any later tabs stay in the English text.
        english[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return english;
}

// One line of a cell: "\n" of the store becomes a space, "|" is escaped.
std::string Cell(std::string text) {
    std::string cell;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // This matches the two-character escape backslash-n; the ++i skips its 'n'. For example,
        // "a\nb|c" as stored becomes "a b\|c".
        if (text.compare(i, 2, "\\n") == 0) {
            cell += ' ';
            ++i;
        } else if (text[i] == '|') {
            cell += "\\|";
        } else {
            cell += text[i];
        }
    }
    return cell;
}

std::string Translation(const std::map<std::string, std::string>& english, const std::string& german) {
    std::string key;
    // Real newlines are turned into the store's two-character escape to form the key. A missing
    // key leaves a visible marker in the table, so the page comparison reports it.
    for (const char c : german) key += c == '\n' ? std::string("\\n") : std::string(1, c);
    const auto found = english.find(key);
    return found != english.end() ? found->second : "(no English text: " + key + ")";
}

// Number kinds give "min..max", or ">= min" (or "> min" when the minimum is exclusive) when there
// is no upper bound. Choices give a backticked list. Every other kind gives an empty cell.
std::string Range(const OptionRow& row) {
    switch (row.kind) {
    case OptionKind::Integer:
    case OptionKind::Decimal:
        if (row.max == linograph::kUnbounded)
            return (row.minExclusive ? "> " : ">= ") + linograph::FormattedBound(row.min);
        return linograph::FormattedBound(row.min) + ".." + linograph::FormattedBound(row.max);
    case OptionKind::Choice: {
        std::string choices;
        for (const linograph::OptionChoice& choice : row.choices)
            choices += (choices.empty() ? "" : ", ") + std::string("`") + choice.name + "`";
        return choices;
    }
    default:
        return "";
    }
}

std::string Default(const OptionRow& row) {
    if (row.defaultKind == OptionDefault::None) return "none";
    if (row.kind == OptionKind::Switch) return row.defaultValue != 0 ? "on" : "off";
    // defaultValue is a double used as an index here, so for a Choice row it must be a whole
    // number below choices.size().
    if (row.kind == OptionKind::Choice) return row.choices[static_cast<std::size_t>(row.defaultValue)].name;
    std::string value = linograph::FormattedBound(row.defaultValue);
    if (row.defaultKind == OptionDefault::ModeAndKeep)
        value += "; " + linograph::FormattedBound(linograph::kKeptShapesTolerance) + " with `--outline --keep-shapes`";
    return value;
}

// One table line per row, in the order of OptionRows(), or one line per choice for choice rows
// without a command. The header's seven columns must match the seven cells each line writes.
std::string OptionTableMarkdown() {
    const std::map<std::string, std::string> english = EnglishTexts();
    std::string table = "| Option | Meaning | Range | Default | Lines | Python | Window |\n"
                        "|---|---|---|---|---|---|---|\n";
    for (const OptionRow& row : linograph::OptionRows()) {
        // Only exact equality counts: kBothModes gives "both", kMidlines gives "midlines", and any
        // other value gives "outlines".
        const char* lines = row.modes == linograph::kBothModes ? "both"
                            : row.modes == linograph::kMidlines ? "midlines"
                                                                : "outlines";
        std::string python = row.python != nullptr ? std::string("`") + row.python : std::string();
        // This gives `name="word"` when the row has a word, `name` when it has none, and an empty
        // cell when there is no python name.
        if (row.python != nullptr) python += row.word != nullptr ? "=\"" + std::string(row.word) + "\"`" : "`";
        const std::string window = row.widget != nullptr ? std::string("`") + row.widget + "`" : "";
        if (row.command == nullptr) {
            // A choice typed as switches: a line each.
            for (std::size_t i = 0; i < row.choices.size(); ++i) {
                const std::string choice = row.choices[i].name;
                table += "| `--" + choice + "` | " + Cell(Translation(english, row.choices[i].help)) + " | | " +
                         (row.defaultValue == static_cast<double>(i) ? "yes" : "") + " | " + lines + " | `" +
                         row.python + "=\"" + choice + "\"` | " + window + " |\n";
            }
            continue;
        }
        std::string option = row.usage;
        // The value placeholder is translated as well as the help text, so the option cell shows
        // it in English.
        if (row.usageValue[0] != '\0') option += " " + Translation(english, row.usageValue);
        table += "| `" + Cell(option) + "` | " + Cell(Translation(english, row.help)) + " | " + Range(row) + " | " +
                 Default(row) + " | " + lines + " | " + python + " | " + window + " |\n";
    }
    return table;
}

TEST(OptionTableDocs, OptionsPageHoldsTheTable) {
    const std::string path = std::string(LINOGRAPH_SOURCE_DIR) + "/docs/options.md";
    const std::string page = ReadFile(path);
    const std::string begin = "<!-- The table below is made from engine/OptionTable.h: see docs/development.md. -->\n";
    const std::string end = "<!-- End of the table made from engine/OptionTable.h. -->";
    // The generated part is the text strictly between the end of the begin line and the start of
    // the end line.
    const std::size_t from = page.find(begin), to = page.find(end);
    ASSERT_NE(from, std::string::npos) << "docs/options.md lacks the line " << begin;
    ASSERT_NE(to, std::string::npos) << "docs/options.md lacks the line " << end;
    const std::string expected = OptionTableMarkdown();
    const std::string actual = page.substr(from + begin.size(), to - from - begin.size());
    // When the text differs and LINOGRAPH_WRITE_DOCS is set, the page is rewritten with everything
    // outside the markers unchanged, and the test skips instead of failing. Binary mode keeps the
    // line endings as they are.
    if (actual != expected && std::getenv("LINOGRAPH_WRITE_DOCS") != nullptr) {
        std::ofstream(path, std::ios::binary) << page.substr(0, from + begin.size()) << expected << page.substr(to);
        GTEST_SKIP() << "docs/options.md written anew";
    }
    EXPECT_EQ(actual, expected) << "the table of docs/options.md differs from the option table; "
                                   "LINOGRAPH_WRITE_DOCS=1 writes it anew";
}

} // namespace
