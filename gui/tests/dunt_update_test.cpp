// The Debug menu's Dunt firmware entry with the program's dialog factory, and the dialog over the
// program's flasher service talking to the fake ROM loader on a pseudo-terminal.
#include "devices/tests/dunt_images.h"
#include "devices/tests/fake_rom_peer.h"
#include "foundation/tests/test_support.h"
#include "gui/shell_slice.h"
#include "gui/tests/main_window_probe.h"
#include "gui/window_deps.h"
#include "kits/tarkel_config.h"
#include "views/dunt_update_dialog.h"
#include "views/tests/dunt_update_dialog_probe.h"
#include "views/tests/qt_test_support.h"
#include "views/tests/scripted_dunt.h"

#include <gtest/gtest.h>
#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using testing::MainWindowProbe;
using testing::TestSeams;
using views::testing::DuntUpdateDialogProbe;
using views::testing::ScriptedDunt;

// The kit filter is process-wide and every window sets it for its channel; each test leaves it as found.
struct KeepKitFilter {
    // The guard has to be built before the window and, as a local, is then destroyed after it, so
    // the window is gone by the time the filter goes back. The two kit functions have opposite
    // senses, hence the negation: a saved dev of true restores set_stable_only(false).
    ~KeepKitFilter() { kits::set_stable_only(!dev); }
    bool dev = kits::dev_channel();
};

TEST(DuntUpdateEntry, OnTheDevelopmentChannelItOpensTheProgramsDialogModally) {
    views::testing::test_application();
    const KeepKitFilter keep;
    TestSeams seams;
    // The temporary QSettings is destroyed at the end of this statement, which writes the value to
    // the file. It must come before the window is built, because the window takes its channel from
    // these settings.
    QSettings(QString::fromStdString(seams.settings_path.string()), QSettings::IniFormat)
        .setValue("update_channel", "development");
    // Held here as well as by the factory, so the recorded calls can still be read once the dialog
    // has closed.
    const auto dunt = std::make_shared<ScriptedDunt>();
    seams.dunt_update_dialog = dunt_update_dialog_factory(dunt);
    MainWindow window(seams.deps());
    ShellSlice& shell = MainWindowProbe(window).shell();
    ASSERT_TRUE(shell.debug_menu()->menuAction()->isVisible());
    ASSERT_TRUE(shell.update_dunt_action()->isEnabled());

    bool opened = false;
    QString instructions;
    // Queued before the trigger because a modal dialog keeps trigger() from returning until it
    // closes; the timer then fires inside the dialog's own event loop. A modal widget of another
    // type is closed too, so that case ends in a failed expectation and not in a hang.
    QTimer::singleShot(0, &window, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<DuntUpdateDialog*>(modal);
        if (!dialog) {
            if (modal) modal->close();
            return;
        }
        opened = dialog->parentWidget() == &window;
        const DuntUpdateDialogProbe probe(*dialog);
        // Copied out while the dialog is open, since the checks run after it has closed.
        instructions = probe.instructions()->text();
        probe.close_btn()->click();
    });
    shell.update_dunt_action()->trigger();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(instructions.contains("(dunt-2.4.1.bin)")) << instructions.toStdString();
    EXPECT_EQ(dunt->calls(), std::vector<std::string>{"find_firmware"}) << "a new dialog, nothing started";
}

class DuntOnAPty : public ::testing::Test {
protected:
    DuntOnAPty() { views::testing::test_application(); }

    // The program's service over `peer`, with the image in the test's folder.
    std::shared_ptr<views::DuntService> service(const devices::FakeRomPeer& peer) const {
        // Both lambdas own copies of the device name and the image path, so the service keeps no
        // reference to the peer object or the fixture.
        return device_dunt_service({.find_bootloader_port = [device = peer.device()] { return std::optional(device); },
                                    .find_firmware = [image = image_] { return std::optional(image); }});
    }
    static bool settle(const DuntUpdateDialogProbe& probe) {
        return views::testing::pump_until([&] { return !probe.busy(); }, std::chrono::seconds(60));
    }

    // Members are initialised in the order they are declared, and image_ is written from both dir_
    // and bytes_, so it has to stay last.
    tarkel::testing::TempDir dir_;
    const std::string bytes_ = devices::merged_image(200'000);
    const std::filesystem::path image_ = dir_.write("dunt-3.0.bin", bytes_);
};

TEST_F(DuntOnAPty, ConnectsFlashesAndVerifiesTheImage) {
    // Declared before the dialog so that it is destroyed after it, and the far end of the terminal
    // stays there for as long as the dialog may use it.
    devices::FakeRomPeer peer({.silent_syncs = 2});
    DuntUpdateDialog dialog(service(peer));
    const DuntUpdateDialogProbe probe(dialog);
    dialog.show();
    EXPECT_TRUE(probe.instructions()->text().contains("(dunt-3.0.bin)"));

    probe.connect_btn()->click();
    ASSERT_TRUE(settle(probe));
    EXPECT_EQ(probe.status()->text().toStdString(), "Connected to the Dunt bootloader on " + peer.device() + ".");
    EXPECT_EQ(probe.com_port(), peer.device());
    ASSERT_TRUE(probe.update_btn()->isEnabled());

    std::vector<int> shown;
    // Connected after the connection step has settled, so the list holds just the values of the
    // flashing. QProgressBar signals changes and not repeats, so more than three entries means at
    // least four real steps.
    QObject::connect(probe.progress(), &QProgressBar::valueChanged, [&](int value) { shown.push_back(value); });
    probe.update_btn()->click();
    ASSERT_TRUE(settle(probe));
    EXPECT_EQ(probe.status()->text(),
              "Flashing successful — you can unplug your Dunt now, then plug it back in normally.");
    EXPECT_EQ(probe.status()->styleSheet(), "color:#1e8449; font-weight:bold;");
    // Success ends the dialog's work: both action buttons stay off and closing is what remains.
    EXPECT_FALSE(probe.connect_btn()->isEnabled());
    EXPECT_FALSE(probe.update_btn()->isEnabled());
    EXPECT_TRUE(probe.close_btn()->isEnabled());
    EXPECT_EQ(probe.progress()->value(), 100);
    EXPECT_GT(shown.size(), 3U) << "a value per block";
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_TRUE(peer.faults().empty()) << ::testing::PrintToString(peer.faults());
    EXPECT_TRUE(peer.stream_finished());
    // The peer's flash is read back from offset 0 for the length of the image, which checks the
    // written bytes themselves and not just the reported success.
    EXPECT_TRUE(peer.flash(0, bytes_.size()) == bytes_);
}

TEST_F(DuntOnAPty, ABoardPulledOutMidProbeIsAFailedConnection) {
    devices::FakeRomPeer peer({.hang_up_after_syncs = 1});
    DuntUpdateDialog dialog(service(peer));
    const DuntUpdateDialogProbe probe(dialog);
    dialog.show();
    probe.connect_btn()->click();
    ASSERT_TRUE(settle(probe));
    // The part after the colon is the system's text for EIO, shown behind the dialog's own prefix.
    EXPECT_EQ(probe.status()->text(), "Connection failed: Input/output error");
    EXPECT_EQ(probe.status()->styleSheet(), "color:#c0392b; font-weight:bold;");
    // A failed connection can be retried at once, but flashing stays off and no port is
    // remembered.
    EXPECT_TRUE(probe.connect_btn()->isEnabled());
    EXPECT_FALSE(probe.update_btn()->isEnabled());
    EXPECT_EQ(probe.com_port(), std::nullopt);
}

TEST(DuntUpdateEntry, TheProgramMakesTheDialogOverTheFlasher) {
    views::testing::test_application();
    // Checks that a factory is set; it isn't called, so no dialog is built and no device is looked
    // for.
    EXPECT_TRUE(production_deps(nullptr).dunt_update_dialog);
}

}  // namespace
}  // namespace tarkel::gui
