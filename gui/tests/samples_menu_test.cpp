// File > Load Sample Recording as the window builds it: one entry per clip over a fake sample
// library and the program's kit registry, the download icon, the release channel and the demo
// sample set the build stamps beside the program.
#include "foundation/digest.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "gui/model/sample_menu.h"
#include "gui/model/tests/fake_sample_library.h"
#include "gui/tests/window_test.h"
#include "kits/kit_registry.h"
#include "samples/sample_library.h"
#include "views/painted_icons.h"
#include "views/tests/qt_test_support.h"
#include "tarkel_test_paths.h"

#include <QtGui/QImage>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarkel::gui::testing {
namespace {

namespace fs = std::filesystem;

const std::string T(64, 'a');
const std::string U(64, 'b');

std::string label_of(const std::string& family) { return kits::kit_registry().hardware_display_label(family); }

class SamplesMenuTest : public WindowTest {
protected:
    SamplesMenuTest() { library().shipped = seams_.dir / "mirror"; }
    FakeSampleLibrary& library() { return *seams_.samples; }
    QMenu& menu() { return *ctx().ui.samples_menu; }
    void rebuild() { probe().plugins()._populate_samples_menu(menu()); }
    fs::path mirror_file(const std::string& name) {
        const fs::path path = *library().shipped / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "clip";
        return path;
    }
    // The menu as lines: "text", "text [icon]", a submenu "title >" followed by its entries indented.
    static std::vector<std::string> lines_of(const QMenu& menu, const std::string& indent = "") {
        std::vector<std::string> lines;
        for (const QAction* action : menu.actions()) {
            const std::string text = action->text().toStdString();
            if (action->menu()) {
                lines.push_back(indent + text + " >");
                for (std::string& line : lines_of(*action->menu(), indent + "  ")) lines.push_back(std::move(line));
            } else {
                lines.push_back(indent + text + (action->icon().isNull() ? "" : " [icon]"));
            }
        }
        return lines;
    }
};

TEST_F(SamplesMenuTest, NoSamplesAnywhereLeaveTheMenuEmptyAndDisabled) {
    rebuild();
    EXPECT_TRUE(menu().actions().isEmpty());
    EXPECT_FALSE(menu().isEnabled());
}

TEST_F(SamplesMenuTest, TheMenuReadsLikeTheKitDropDownWithIconsOnWhatMustBeDownloaded) {
    ctx()._is_dev_channel = true;
    const std::string quad = label_of("Tarkel Quad");
    mirror_file(quad + "." + T + ".wav");
    mirror_file("Speech & Noise.wav");
    library().publish(label_of("Tolkar VMQ2210") + "." + T + ".flac");
    library().publish(label_of("Tolkar VMQ2200") + "." + T + ".flac");
    library().publish("Office 3quest SNR=38dB." + T + ".wav");
    library().publish("Office 3quest SNR=32dB." + U + ".wav");
    library().cached.insert("Office 3quest SNR=32dB." + U + ".wav");
    rebuild();

    EXPECT_EQ(lines_of(menu()), (std::vector<std::string>{
                                    quad,
                                    label_of("Tolkar") + " >",
                                    "  VMQ2200 [icon]",
                                    "  VMQ2210 [icon]",
                                    "Office 3quest SNR=38dB [icon]",
                                    "Office 3quest SNR=32dB",
                                    "Speech && Noise",
                                }));
    EXPECT_TRUE(menu().isEnabled());
    EXPECT_EQ(probe().plugins()._sample_manifest, library().entries) << "the window keeps what it loaded";

    // The icon is the window's one download icon, made once.
    const QIcon& icon = probe().plugins()._sample_download_icon();
    EXPECT_EQ(&icon, &probe().plugins()._sample_download_icon());
    EXPECT_EQ(menu().actions()[1]->menu()->actions()[0]->icon().cacheKey(), icon.cacheKey());
}

// Drawn: the icon column beside the entry to download holds the icon; beside the local one it is
// the menu's background.
TEST_F(SamplesMenuTest, TheDownloadIconIsDrawnBesideTheEntryToDownloadOnly) {
    mirror_file("Local take.wav");
    library().publish("Remote take." + T + ".wav");
    rebuild();
    menu().popup(QPoint(0, 0));
    views::testing::pump_for(std::chrono::milliseconds(50));
    const QImage picture = menu().grab().toImage();
    menu().hide();

    ASSERT_EQ(menu().actions().size(), 2);
    const auto icon_pixels = [&](const QAction* action) {
        const QRect row = menu().actionGeometry(const_cast<QAction*>(action));
        const QColor background = picture.pixelColor(row.right() - 2, row.center().y());
        int differing = 0;
        for (int y = row.top() + 2; y < row.bottom() - 1; ++y)
            for (int x = row.left() + 2; x < row.left() + row.height(); ++x)  // past the frame
                if (picture.pixelColor(x, y) != background) ++differing;
        return differing;
    };
    EXPECT_EQ(menu().actions()[0]->text(), "Local take");
    EXPECT_EQ(icon_pixels(menu().actions()[0]), 0);
    EXPECT_GT(icon_pixels(menu().actions()[1]), 20) << "the download arrow";
}

TEST_F(SamplesMenuTest, TheStableChannelHidesTheClipsOfADevelopmentKit) {
    const std::string aec = label_of("Speakerphone AEC");
    ASSERT_EQ(_kit_hint_for_sample(aec, sample_kit_view(kits::kit_registry(), [](const std::string&) { return true; })),
              "Speakerphone AEC");
    library().publish(aec + "." + T + ".wav");

    ctx()._is_dev_channel = false;
    rebuild();
    EXPECT_TRUE(menu().actions().isEmpty());
    EXPECT_FALSE(menu().isEnabled());

    ctx()._is_dev_channel = true;
    rebuild();
    EXPECT_EQ(lines_of(menu()), std::vector<std::string>{aec + " [icon]"});
}

TEST_F(SamplesMenuTest, AnUnusableIndexMarksEveryManifestClipWithoutALocalCopy) {
    library().publish("Desk." + T + ".wav");
    fs::create_directories(library().cache);
    std::ofstream(library().cache / samples::INDEX_NAME) << "{ not json";
    std::ofstream(library().cache / "Desk.wav") << "clip";
    rebuild();
    EXPECT_EQ(lines_of(menu()), std::vector<std::string>{"Desk [icon]"});
}

// The demo sample set the build lays out beside the program: stamped by content, listed by the
// manifest, and named after the Tarkel Quad kit so it opens on it, with nothing to download.
TEST_F(SamplesMenuTest, TheShippedDemoClipIsStampedListedAndOpensOnItsKitWithNoDownload) {
    const fs::path bin = TARKEL_TEST_BIN_DIR;
    const fs::path mirror = bin / "sample_audio";
    const samples::Manifest manifest = samples::parse_manifest(foundation::read_file(bin / samples::MANIFEST_NAME));
    ASSERT_EQ(manifest.size(), 2u);
    for (const auto& [key, entry] : manifest) {
        SCOPED_TRACE(key);
        EXPECT_EQ(foundation::sha256_hex(foundation::read_file(mirror / key)), entry.sha256());
    }

    FakeSampleLibrary& library = this->library();
    library.entries = manifest;
    library.shipped = mirror;
    const SampleInventory inventory = _collect_sample_files(mirror, library.cache, manifest);
    EXPECT_EQ(label_of("Tarkel Quad"), "Tarkel Quad") << "the name the build stamps";
    const std::string clip = label_of("Tarkel Quad") + ".wav";
    const SampleFileInfo* info = inventory.find(clip);
    ASSERT_NE(info, nullptr);
    const SampleResolution resolved = _resolve_sample_file(*info, library, library.cache, {});
    EXPECT_EQ(resolved.path, mirror / manifest[0].first);
    EXPECT_FALSE(resolved.download);
    EXPECT_EQ(_kit_hint_for_sample(label_of("Tarkel Quad"),
                                   sample_kit_view(kits::kit_registry(), [](const std::string&) { return true; })),
              "Tarkel Quad");
    const std::vector<samples::RemoteSample> sidecars = _sample_sidecar_entries(manifest[0].first, manifest);
    ASSERT_EQ(sidecars.size(), 1u);
    EXPECT_EQ(sidecars[0].path(), manifest[1].first);

    rebuild();
    EXPECT_EQ(lines_of(menu()), std::vector<std::string>{"Tarkel Quad"});
}

}  // namespace
}  // namespace tarkel::gui::testing
