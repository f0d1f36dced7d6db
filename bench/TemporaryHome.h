// HOME and the XDG folders in a temporary folder for the benchmarks of the
// windows: nothing of the user's is read or written (the windows keep their
// options, translations and check boxes there).
#pragma once

#include <QSettings>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <string>

struct TemporaryHome {
    TemporaryHome() {
        char pattern[] = "/tmp/linograph-bench-XXXXXX";
        root = mkdtemp(pattern);
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(root + "/config"));
    }
    ~TemporaryHome() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;
    // Empties the application-data folder.
    void Fresh() const {
        std::error_code ignored;
        std::filesystem::remove_all(root + "/data", ignored);
    }
    std::string root;
};
