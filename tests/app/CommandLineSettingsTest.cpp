// Options given to the window on the command line hold for that run only:
// the check marks they set are not kept for the next start, while what the
// user changes in the window is.
#include <QCheckBox>
#include <QSpinBox>

#include "AppTestSupport.h"

using namespace apptest;

namespace {

struct Case {
    std::vector<std::string> args;
    QCheckBox* TMainForm::*box;
};

const Case kCases[] = {
    {{"--arcs"}, &TMainForm::KreisBogenCheck},
    {{"--arc-fit"}, &TMainForm::FittedArcsCheck},
    {{"--closed"}, &TMainForm::ClosedCheck},
    {{"--threshold", "auto"}, &TMainForm::AutoThresholdCheck},
    {{"--units", "mm"}, &TMainForm::UnitsCheck},
    {{"--keep-shapes"}, &TMainForm::KeepShapesCheck},
    {{"--connect"}, &TMainForm::ConnectCheck},
};

class CommandLineSettingsTest : public AppTest {
protected:
    static CommandLineOptions Options(const std::vector<std::string>& args) {
        const CommandLineParse p = ParseCommandLine(args);
        EXPECT_EQ(p.error, "");
        return p.options;
    }

    static std::string Name(const Case& c) { return c.args.front(); }

    void ForgetSettings() { QSettings("Brovik", "Linograph").clear(); }
};

TEST_F(CommandLineSettingsTest, AnOptionTicksTheBoxForThisRunOnly) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(Name(c));
        ForgetSettings();
        {
            TMainForm form(Options(c.args));
            form.show();
            EXPECT_TRUE((form.*c.box)->isChecked());
            form.close();
        }
        TMainForm plain;
        plain.show();
        EXPECT_FALSE((plain.*c.box)->isChecked());
        plain.close();
    }
}

TEST_F(CommandLineSettingsTest, WhatTheUserChangesIsStoredAllTheSame) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(Name(c));
        for (const int clicks : {1, 2}) {
            SCOPED_TRACE(std::to_string(clicks) + " clicks");
            ForgetSettings();
            {
                TMainForm form(Options(c.args));
                form.show();
                for (int k = 0; k < clicks; ++k) (form.*c.box)->click();
                form.close();
            }
            // One click unticks the box, two tick it again: the user's choice either way.
            TMainForm plain;
            EXPECT_EQ((plain.*c.box)->isChecked(), clicks == 2);
        }
    }
}

TEST_F(CommandLineSettingsTest, TheStoredMarkStaysAsItWas) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(Name(c));
        ForgetSettings();
        {
            TMainForm form;
            form.show();
            (form.*c.box)->click();
            form.close();
        }
        {
            TMainForm form(Options(c.args));
            form.show();
            EXPECT_TRUE((form.*c.box)->isChecked());
            // Another box the user changes in that run is stored.
            form.ShowLinesCheck->click();
            form.close();
        }
        TMainForm plain;
        EXPECT_TRUE((plain.*c.box)->isChecked());
        EXPECT_FALSE(plain.ShowLinesCheck->isChecked());
    }
}

} // namespace
