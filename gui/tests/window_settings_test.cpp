#include "foundation/tests/test_support.h"
#include "gui/main_window.h"
#include "gui/tests/main_window_probe.h"
#include "gui/window_context.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QtCore/QSettings>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;
using testing::TestSeams;

std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The window's settings file is used only when it is a regular file, itself or at the end of its
// links. A FIFO there (which once hung the window's start for good), or a link to a FIFO, to a
// folder or to nothing, is never waited on, read nor replaced: the window starts from the default
// settings, says so in one line, and keeps the settings changed in the run to itself.
TEST(WindowSettings, ASettingsFileThatIsNoRegularFileIsNeitherReadNorReplaced) {
    views::testing::test_application();
    struct Row {
        const char* name;
        std::function<void(const TestSeams&)> make;  // what stands at the settings path
        const char* reason;
    };
    const auto fifo = [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); };
    const std::vector<Row> rows = {
        {"a FIFO", [&](const TestSeams& s) { fifo(s.settings_path); }, "not a regular file"},
        {"a link to a FIFO",
         [&](const TestSeams& s) {
             fifo(s.dir / "pipe");
             fs::create_symlink(s.dir / "pipe", s.settings_path);
         },
         "not a regular file"},
        {"a link to a folder",
         [](const TestSeams& s) {
             fs::create_directory(s.dir / "folder");
             fs::create_symlink(s.dir / "folder", s.settings_path);
         },
         "not a regular file"},
        {"a link to nothing", [](const TestSeams& s) { fs::create_symlink(s.dir / "gone.ini", s.settings_path); },
         "a link to nothing"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestSeams seams;
        row.make(seams);
        const auto entries = [&] {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(seams.dir.path()))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            return names;
        };
        const std::vector<std::string> before = entries();
        struct stat made {};
        ASSERT_EQ(::lstat(seams.settings_path.c_str(), &made), 0);
        const tarkel::testing::CapturedStderr err;
        {
            MainWindow window(seams.deps());
            QSettings& settings = window.context().settings;
            EXPECT_TRUE(window.context()._auto_normalize) << "the default";
            settings.setValue("auto_normalize", false);
            settings.sync();
            EXPECT_EQ(settings.value("auto_normalize").toBool(), false) << "kept for the run";
        }
        struct stat after {};
        ASSERT_EQ(::lstat(seams.settings_path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, made.st_mode);
        EXPECT_EQ(after.st_ino, made.st_ino) << "the same entry, not one renamed over it";
        EXPECT_EQ(entries(), before) << "nothing written beside it";
        if (fs::is_directory(seams.dir / "folder")) {
            EXPECT_TRUE(fs::is_empty(seams.dir / "folder"));
        }
        EXPECT_EQ(err.text(), "[settings] " + seams.settings_path.string() + ": " + row.reason +
                                  "; the default settings are used and the file is left as it is\n");
    }
}

// A link to a regular file is the settings file: read through the link and saved through it, the
// link left in place.
TEST(WindowSettings, ALinkToARegularFileIsReadAndSavedThrough) {
    views::testing::test_application();
    TestSeams seams;
    const fs::path target = seams.dir.write("kept/settings.ini", "[General]\nauto_normalize=false\n");
    fs::create_symlink(target, seams.settings_path);
    const tarkel::testing::CapturedStderr err;
    {
        MainWindow window(seams.deps());
        EXPECT_FALSE(window.context()._auto_normalize);
        window.context().settings.setValue("chipset", "m33");
    }
    EXPECT_TRUE(fs::is_symlink(seams.settings_path));
    EXPECT_EQ(fs::read_symlink(seams.settings_path), target);
    EXPECT_NE(text_of(target).find("chipset=m33"), std::string::npos) << text_of(target);
    EXPECT_EQ(err.text().find("[settings]"), std::string::npos) << err.text();
}

}  // namespace
}  // namespace tarkel::gui
