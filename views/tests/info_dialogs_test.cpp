/*
 * Checks the licence and changelog windows against files laid out in a temporary folder, the line
 * wrapping of message boxes against what Qt draws, and the choices read back from the recording
 * dialog. The text tests write files first and then build the dialog, which reads them as it is
 * constructed, so a later write needs a new dialog. The message box tests call fit_message_lines
 * before show and then run the event loop briefly, because label sizes and pixels count only once
 * the box is laid out. Several tests walk a table of rows, with SCOPED_TRACE naming the row that
 * failed.
 */
#include "views/info_dialogs.h"
#include "foundation/tests/test_support.h"
#include "views/cascading_combo_box.h"
#include "views/dialogs.h"
#include "views/recording_dialog.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QtCore/QRegularExpression>
#include <QtGui/QFontInfo>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>

#include <chrono>

namespace tarkel::views {
namespace {

namespace fs = std::filesystem;
using testing::test_application;

// A program folder and a source root of their own; `installed` decides whether the program folder
// is searched at all.
class ShippedTexts : public ::testing::Test {
protected:
    ShippedTexts() { test_application(); }
    foundation::ShippedFolders installed() const { return {dir_ / "bin", dir_ / "src"}; }
    foundation::ShippedFolders source_run() const { return {std::nullopt, dir_ / "src"}; }
    void program(const std::string& name, std::string_view bytes) const { dir_.write("bin/" + name, bytes); }
    void source(const std::string& name, std::string_view bytes) const { dir_.write("src/" + name, bytes); }
    static QStringList tab_titles(const LicensesDialog& dialog) {
        QStringList titles;
        for (int i = 0; i < dialog.tabs->count(); ++i) titles << dialog.tabs->tabText(i);
        return titles;
    }
    static QString tab_text(const LicensesDialog& dialog, int i) {
        return qobject_cast<QPlainTextEdit*>(dialog.tabs->widget(i))->toPlainText();
    }

    tarkel::testing::TempDir dir_;
};

// Relative to the source root; in the program folder the same notices go by
// THIRD_PARTY_LICENSES_vmblock.txt instead.
const std::string LIBRARY_SOURCE = "vmblock/library_header/tarkels/THIRD_PARTY_LICENSES.txt";
// Stands as the text of the Application tab when its file is missing or empty; the library tab has
// no such message and is left out instead.
const QString MISSING_NOTICES =
    "THIRD_PARTY_LICENSES.txt could not be located. Please reinstall the application or "
    "contact support@velmora.com.";

// Each row lays out files, builds the dialog and compares titles and texts in tab order. The last
// row shows what survives reading: the three bytes EF BB BF stay as the one character U+FEFF, the
// tags stay literal text, and both CR LF and a lone CR come back as one line feed.
TEST_F(ShippedTexts, LicenceTabsFollowTheFilesFound) {
    struct Row {
        const char* name;
        std::function<void()> lay_out;
        bool installed;
        QStringList titles;
        QStringList texts;
    };
    const std::vector<Row> rows{
        {"both in the program folder, which wins",
         [&] {
             // All four files exist with different texts, so the expected ones show which folder
             // was read.
             program("THIRD_PARTY_LICENSES.txt", "app notices\n");
             program("THIRD_PARTY_LICENSES_vmblock.txt", "block notices\n");
             source("THIRD_PARTY_LICENSES.txt", "stale app notices\n");
             source(LIBRARY_SOURCE, "stale block notices\n");
         },
         true,
         {"Application", "Audio Processing Library"},
         {"app notices\n", "block notices\n"}},
        {"a source run reads the library file below vmblock, never the program folder's name",
         [&] {
             source("THIRD_PARTY_LICENSES.txt", "app notices\n");
             source(LIBRARY_SOURCE, "block notices\n");
             source("THIRD_PARTY_LICENSES_vmblock.txt", "never read\n");
         },
         false,
         {"Application", "Audio Processing Library"},
         {"app notices\n", "block notices\n"}},
        {"no library file: one tab and no message",
         [&] { source("THIRD_PARTY_LICENSES.txt", "app notices\n"); },
         true,
         {"Application"},
         {"app notices\n"}},
        {"no application file: the message, and the library tab",
         [&] { program("THIRD_PARTY_LICENSES_vmblock.txt", "block notices\n"); },
         true,
         {"Application", "Audio Processing Library"},
         {MISSING_NOTICES, "block notices\n"}},
        {"zero bytes count as missing; a lone line end does not",
         [&] {
             // Size alone decides: 0 bytes gives the message, while the single line feed in the
             // library file earns it a tab.
             program("THIRD_PARTY_LICENSES.txt", "");
             program("THIRD_PARTY_LICENSES_vmblock.txt", "\n");
         },
         true,
         {"Application", "Audio Processing Library"},
         {MISSING_NOTICES, "\n"}},
        {"an empty library file gives no tab",
         [&] {
             program("THIRD_PARTY_LICENSES.txt", "app\n");
             program("THIRD_PARTY_LICENSES_vmblock.txt", "");
         },
         true,
         {"Application"},
         {"app\n"}},
        {"line ends, the byte-order mark and markup as written",
         [&] { program("THIRD_PARTY_LICENSES.txt", "\xEF\xBB\xBF<b>x</b>\r\nCR\rLF\n"); },
         true,
         {"Application"},
         {QString(QChar(0xFEFF)) + "<b>x</b>\nCR\nLF\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what the row before wrote, or its files would be found again; bin is made anew
        // because some rows write nothing into it.
        fs::remove_all(dir_.path());
        fs::create_directories(dir_ / "bin");
        row.lay_out();
        const LicensesDialog dialog(nullptr, row.installed ? installed() : source_run());
        EXPECT_EQ(tab_titles(dialog), row.titles);
        for (int i = 0; i < dialog.tabs->count(); ++i) EXPECT_EQ(tab_text(dialog, i), row.texts[i]);
        EXPECT_EQ(dialog.tabs->currentIndex(), 0);
    }
}

// The source root holds a good copy throughout, so falling through to it would return its text
// instead of throwing. A file that exists but cannot be read is thus told apart from one that is
// absent.
TEST_F(ShippedTexts, AnUnreadableFirstCandidateThrowsAndTheNextIsNeverTried) {
    source("CHANGELOG.txt", "the source root's history\n");
    struct Row {
        const char* name;
        std::function<void()> lay_out;
        std::string reason;
    };
    // Offsets count from 0: c, a and f take bytes 0 to 2, so the bad byte is at 3. E9 opens a
    // three-byte sequence that the line feed breaks; C3 wants one more byte and the file ends.
    const std::vector<Row> rows{
        {"invalid UTF-8", [&] { program("CHANGELOG.txt", "caf\xE9\n"); }, "not valid UTF-8 at byte 3"},
        {"a truncated last sequence", [&] { program("CHANGELOG.txt", "caf\xC3"); }, "not valid UTF-8 at byte 3"},
        {"a folder of that name", [&] { fs::create_directories(dir_ / "bin/CHANGELOG.txt"); }, "Is a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir_ / "bin");
        fs::create_directories(dir_ / "bin");
        row.lay_out();
        const std::string message =
            tarkel::testing::message_of<TextFileError>([&] { (void)_load_changelog(installed()); });
        EXPECT_EQ(message, "cannot read " + (dir_ / "bin/CHANGELOG.txt").string() + ": " + row.reason);
    }
    // The folder left in bin by the last row does not matter here, because a source run skips bin.
    EXPECT_EQ(_load_changelog(source_run()), "the source root's history\n");
    // A candidate that does not exist is no error: with none left the result is empty.
    EXPECT_EQ(_read_first({dir_ / "nowhere.txt"}), "");
}

TEST_F(ShippedTexts, ChangelogShowsTheFileOrTheMessage) {
    // No changelog has been written yet. The temporary dialog lives to the end of the expression,
    // long enough for its text to be copied out.
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(ChangelogDialog(nullptr, installed()).findChild<QPlainTextEdit*>())
                  ->toPlainText(),
              "CHANGELOG.txt could not be located. Please reinstall the application or contact support@velmora.com.");
    program("CHANGELOG.txt", "2026.11.6\n  - first\n");
    const ChangelogDialog dialog(nullptr, installed());
    EXPECT_EQ(dialog.windowTitle(), "Changelog");
    EXPECT_EQ(dialog.size(), QSize(760, 640));
    const auto* view = dialog.findChild<QPlainTextEdit*>();
    EXPECT_EQ(view->toPlainText(), "2026.11.6\n  - first\n");
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_EQ(view->lineWrapMode(), QPlainTextEdit::NoWrap);
    // QFontInfo describes the font the system really matched, where the requested QFont could
    // claim a fixed pitch it did not get.
    EXPECT_TRUE(QFontInfo(view->font()).fixedPitch()) << QFontInfo(view->font()).family().toStdString();
    auto* close = dialog.findChild<QPushButton*>();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "Close");
}

TEST_F(ShippedTexts, ALongLineScrollsSidewaysAndBothTabsDraw) {
    program("THIRD_PARTY_LICENSES.txt", std::string(400, 'W') + "\nshort\n");
    program("THIRD_PARTY_LICENSES_vmblock.txt", "block notices\n");
    LicensesDialog dialog(nullptr, installed());
    EXPECT_EQ(dialog.windowTitle(), "Third-Party Licenses");
    dialog.show();
    ASSERT_TRUE(testing::pump_until([&] { return dialog.isVisible(); }));
    testing::pump_for(std::chrono::milliseconds(50));
    auto* view = qobject_cast<QPlainTextEdit*>(dialog.tabs->widget(0));
    EXPECT_TRUE(view->horizontalScrollBar()->isVisible());
    EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
    EXPECT_TRUE(QFontInfo(view->font()).fixedPitch());
    // The text paints dark on the light view; the second tab's page paints its own text once shown.
    auto dark = [](QColor c) { return c.lightness() < 100; };
    const QImage first = testing::grab_png(dialog, "licenses_dialog_application");
    // The viewport's place inside the view, shifted by the view's place in the dialog, gives the
    // text area in the coordinates of the grabbed picture. Tabs and buttons stay out of the count,
    // and the same area serves the second tab.
    const QRect page = view->viewport()->geometry().translated(view->mapTo(&dialog, QPoint(0, 0)));
    EXPECT_GT(testing::count_pixels(first, dark, page), 200);
    dialog.tabs->setCurrentIndex(1);
    testing::pump_for(std::chrono::milliseconds(50));
    const QImage second = testing::grab_png(dialog, "licenses_dialog_library");
    EXPECT_GT(testing::count_pixels(second, dark, page), 50);
    EXPECT_FALSE(testing::difference(first, second).isEmpty());
}

// ---- the recording dialog ----

using Devices = std::vector<RecordingDialog::InputDevice>;

// A message box of the program's dialogs keeps each short line on one line, where Qt alone wraps
// every text past about 500 pixels and splits a figure from its label; a paragraph still wraps.
TEST(MessageBoxLines, ShortLinesStayWholeAndAParagraphStillWraps) {
    test_application();
    const QString score =
        QString::fromUtf8("Azimuth+Elevation: angular error 4.3° · Detection 91% · False alarm 3% · over 1187 updates");
    const QString text = "take.wav — 1187 tracked updates over 24.6s.\n\nScored against take.txt (6 labels):\n" +
                         score + "\n\nWrote:\ntake_doa.txt\ntake_score.png";
    const auto label_of = [](QMessageBox& box) { return box.findChild<QLabel*>("qt_msgbox_label"); };
    // Gives the rows of text the label has room for, rounded down. The box is shown and the loop
    // run first, since the label gets its final height from the layout.
    const auto shown_lines = [&](QMessageBox& box) {
        box.show();
        testing::pump_for(std::chrono::milliseconds(20));
        QLabel* label = label_of(box);
        return label->height() / label->fontMetrics().lineSpacing();
    };
    QMessageBox plain(QMessageBox::Information, "DoA applied", text);
    QMessageBox kept(QMessageBox::Information, "DoA applied", text);
    fit_message_lines(kept);
    // Seven line feeds make 8 lines, blank ones included; a box that wraps nothing shows just
    // these.
    const int lines = static_cast<int>(text.count('\n')) + 1;
    // Must hold for the comparison to mean anything: a narrower score would not wrap in the plain
    // box either.
    ASSERT_GT(label_of(kept)->fontMetrics().horizontalAdvance(score), 500) << "a line Qt alone would wrap";
    EXPECT_GT(shown_lines(plain), lines) << "Qt alone wraps the score line";
    EXPECT_EQ(shown_lines(kept), lines);
    EXPECT_GE(label_of(kept)->width(), label_of(kept)->fontMetrics().horizontalAdvance(score));

    // A paragraph far past a line's width still wraps, and the box stays within its bounds.
    QMessageBox paragraph(QMessageBox::Information, "DoA applied",
                          QString(60, 'x').replace("x", "word ") + "\n" + score);
    fit_message_lines(paragraph);
    EXPECT_GT(shown_lines(paragraph), 2);
    EXPECT_LE(paragraph.width(), 1000);
}

// A line just past a paragraph's width among short lines (a failed plug-in and its reader's
// reason) wraps whole: the box as wide as its short lines stayed below the width where Qt starts
// to wrap, and the line ran on past the box's edge, cut at "…: rea".
TEST(MessageBoxLines, ALongLineAmongShortOnesWrapsWholeInsteadOfRunningOffTheBox) {
    test_application();
    const QString line = QString::fromUtf8(
        "\u2022 live.vmp: couldn't read exports of live.vmp: read of 2 bytes at offset 0x3c past the end of the file "
        "(4 bytes), and then its kit's name");
    QMessageBox box(QMessageBox::Warning, "Reload Plugins", "Reload failed:\n\n" + line);
    fit_message_lines(box);
    box.show();
    testing::pump_for(std::chrono::milliseconds(20));
    QLabel* label = box.findChild<QLabel*>("qt_msgbox_label");
    // Makes sure the font in use gives the case meant here; with a line of 700 pixels or less the
    // checks below would prove little.
    ASSERT_GT(label->fontMetrics().horizontalAdvance(line), 700) << "a line longer than one kept whole";
    ASSERT_TRUE(label->wordWrap());
    // heightForWidth is the height the wrapped text needs at the label's present width; anything
    // less would cut rows off the bottom.
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "every wrapped line is shown";
    EXPECT_LE(box.width(), box.screen()->availableGeometry().width());
    // No text runs into the label's last columns: a cut line is drawn up to its edge.
    const QImage picture = label->grab().toImage();
    int dark = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = picture.width() - 3; x < picture.width(); ++x) dark += qGray(picture.pixel(x, y)) < 128;
    EXPECT_EQ(dark, 0);
    int text = 0;  // and the text itself is drawn
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) text += qGray(picture.pixel(x, y)) < 128;
    EXPECT_GT(text, 200);
}

// Every box is as wide as its longest line up to what the screen allows; a line longer than that
// wraps at its spaces or after a path's separators, with every word shown whole inside the box.
// The pixels show it: the text's ink runs across the label's width and down through all its lines.
TEST(MessageBoxLines, EveryLineIsShownWholeOrWrappedInsideTheBox) {
    test_application();
    const QString path =
        "/home/someone/.local/share/TarkelStudio/calibrations/Sound Tracking (Wadrel)/"
        "a_folder_with_a_long_name/another_folder/doa_camera_calibration.json";
    struct Case {
        const char* name;
        QString text;
    };
    const std::vector<Case> cases{
        {"short", "Nothing to undo."},
        {"long", "meeting_room_2026-01-05_100000.wav has 2 channel(s); this recording's tracker needs at least 4."},
        {"the Pellow refusal",
         "Pellow_2026-01-05_100000.wav has 3 channel(s); the Pellow's direction-of-arrival (DoA) needs its W, X, "
         "Y and Z columns."},
        {"very long, with a path", "The camera calibration at " + path + " couldn't be read."},
        {"very long, words only", QString("every word of this paragraph shows ").repeated(12)},
        {"several lines",
         "take.wav — 1187 tracked updates over 24.6s.\n\nScored against take.txt (6 labels):\n"
         "Azimuth+Elevation: angular error 4.3° · Detection 91% · False alarm 3% · over 1187 "
         "updates\n\nWrote:\ntake_doa.txt\n" +
             path},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMessageBox box(QMessageBox::Warning, "Can't apply DoA", c.text);
        fit_message_lines(box);
        box.show();
        testing::pump_for(std::chrono::milliseconds(20));
        const auto* label = box.findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), c.text) << "the whole text";
        const QFontMetrics metrics = label->fontMetrics();
        const QRect text_area = label->contentsRect();
        EXPECT_LE(box.width(), message_box_width_limit(box));
        EXPECT_TRUE(box.rect().contains(label->geometry())) << "the label inside the box";

        // widest is the longest line before wrapping, in pixels; wrapped_lines counts the rows the
        // label has to show, at least one per line of text.
        int widest = 0, wrapped_lines = 0;
        for (const QString& line : c.text.split('\n')) {
            const int width = metrics.horizontalAdvance(line);
            widest = std::max(widest, width);
            // A line that fits is one row, a blank one included. For a longer one the pattern
            // below cuts after a slash, which stays with its piece, and at a space, which is
            // dropped: "a/b c" gives "a/", "b" and "c". Each piece has to fit, as one wider than
            // the label could not be shown whole.
            if (width <= text_area.width()) {
                ++wrapped_lines;
                continue;
            }
            // Wrapped: each piece between break places fits the label's width.
            for (const QString& word : line.split(QRegularExpression("(?<=/)| "), Qt::SkipEmptyParts))
                EXPECT_LE(metrics.horizontalAdvance(word), text_area.width()) << word.toStdString();
            // Lets Qt wrap the line to the label's width, with 100000 leaving the height free, and
            // turns the height into rows: 51 pixels at a line spacing of 17 are 3.
            wrapped_lines +=
                metrics.boundingRect(QRect(0, 0, text_area.width(), 100000), Qt::TextWordWrap, line).height() /
                metrics.lineSpacing();
        }
        // Never narrower than the longest line while the screen has room for it.
        const int room = message_box_width_limit(box) - (box.width() - label->width());
        // room is the box's limit less whatever surrounds the label. With a limit of 1000, a box
        // of 600 and a label of 500 it is 900: a longest line of 700 must get its 700, one of 1500
        // at least 896 when the margin is 0.
        EXPECT_GE(label->width(), std::min(widest, room - 2 * label->margin() - 4));
        EXPECT_GE(text_area.height(), wrapped_lines * metrics.lineSpacing()) << "every line shown";

        // The ink of the text: across the label's width (the longest line, or the wrapped width)
        // and down to its last line.
        const QImage picture = box.grab().toImage();
        const QRect label_box = label->geometry();
        // Starts null and grows to the smallest rectangle around the label's pixels darker than
        // 100.
        QRect ink;
        for (int y = label_box.top(); y <= label_box.bottom(); ++y)
            for (int x = label_box.left(); x <= label_box.right(); ++x)
                if (qGray(picture.pixel(x, y)) < 100) ink |= QRect(x, y, 1, 1);
        // Wrapped rows end at a break place, short of the right edge, so 80 percent is enough: a
        // text area of 500 pixels needs 400 of ink.
        EXPECT_GE(ink.width(), std::min(widest, text_area.width()) * 8 / 10);
        // One row less than counted, since letters need not reach the top of the first row or the
        // bottom of the last: 8 rows need 7 line spacings of ink.
        EXPECT_GE(ink.height(), (wrapped_lines - 1) * metrics.lineSpacing());
        box.close();
    }
}

TEST(RecordingDialogTest, ListsWhatItIsGivenAndReadsTheChoicesBack) {
    test_application();
    // An entry is a device index, a name and a channel count. The last two entries are equal, and
    // both have to be listed, not merged.
    const RecordingDialog dialog({{7, "Mic", 2}, {3, "N", 12}, {3, "N", 12}}, {"Kit A", "Kit B"}, "Kit B");
    EXPECT_EQ(dialog.windowTitle(), "Start Live Recording");
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.size(), QSize(420, 200));
    ASSERT_EQ(dialog.device_combo->count(), 3);
    EXPECT_EQ(dialog.device_combo->itemText(1), "N  (12 ch)");
    EXPECT_EQ(dialog.device_combo->itemText(2), "N  (12 ch)");
    // The index from the device's own entry, 7, not its place in the list, which is 0.
    EXPECT_EQ(dialog.selected_device_index(), 7);
    dialog.device_combo->setCurrentIndex(1);
    EXPECT_EQ(dialog.selected_device_index(), 3);
    EXPECT_EQ(dialog.selected_device_name(), "N  (12 ch)");
    EXPECT_EQ(dialog.selected_hardware_label(), "Kit B");
    EXPECT_EQ(dialog.max_duration_sec(), 300);
    // The spin box holds the value between 5 and 3600 seconds, so 1 becomes 5 and 99999 becomes
    // 3600.
    dialog.dur_spin->setValue(1);
    EXPECT_EQ(dialog.max_duration_sec(), 5);
    dialog.dur_spin->setValue(99999);
    EXPECT_EQ(dialog.max_duration_sec(), 3600);
    EXPECT_EQ(dialog.dur_spin->suffix(), " s");
    EXPECT_FALSE(dialog.dur_spin->toolTip().isEmpty());
    auto* form = dialog.findChild<QFormLayout*>();
    EXPECT_TRUE(form->labelAlignment() & Qt::AlignRight);
    QStringList labels;
    for (int row = 0; row < form->rowCount(); ++row)
        labels << qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text();
    EXPECT_EQ(labels, (QStringList{"Input device:", "Hardware:", "Max duration:"}));
    EXPECT_EQ(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text(), "Start");
}

TEST(RecordingDialogTest, PreselectsTheKitOnlyOnAnExactMatch) {
    test_application();
    const std::vector<std::string> kits{"Kit A", "Kit B"};
    // Anything but the exact name falls back to the first kit: nothing given, an empty name,
    // another case, or a kit not in the list.
    for (const auto& [given, expected] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {"Kit B", "Kit B"}, {std::nullopt, "Kit A"}, {"", "Kit A"}, {"kit b", "Kit A"}, {"Kit C", "Kit A"}}) {
        SCOPED_TRACE(given.value_or("(none)"));
        EXPECT_EQ(RecordingDialog({{0, "Mic", 2}}, kits, given).selected_hardware_label(), expected);
    }
    // Both lists may be empty; the index is then none rather than 0, which is a real device index
    // in the rows above.
    const RecordingDialog empty({}, {});
    EXPECT_EQ(empty.selected_device_index(), std::nullopt);
    EXPECT_EQ(empty.selected_device_name(), "");
    EXPECT_EQ(empty.selected_hardware_label(), "");
}

TEST(RecordingDialogTest, TheWheelChangesNeitherList) {
    test_application();
    RecordingDialog dialog({{0, "A", 2}, {1, "B", 2}}, {"Kit A", "Kit B"});
    dialog.show();
    for (NoWheelComboBox* combo : {dialog.device_combo, dialog.hw_combo}) {
        const QPointF at(combo->width() / 2.0, combo->height() / 2.0);
        // One notch down, the direction that would move a plain combo box from entry 0 to 1; a
        // notch up could change nothing at the first entry and so would prove nothing.
        QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(combo, &wheel);
        EXPECT_EQ(combo->currentIndex(), 0);
    }
}

TEST(RecordingDialogTest, OnlyStartAccepts) {
    test_application();
    struct Row {
        const char* name;
        std::function<void(RecordingDialog&)> act;
        int result;
    };
    const std::vector<Row> rows{
        {"Start", [](RecordingDialog& d) { d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); },
         QDialog::Accepted},
        {"Cancel",
         [](RecordingDialog& d) { d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click(); },
         QDialog::Rejected},
        {"Escape", [](RecordingDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
        {"the close box", [](RecordingDialog& d) { d.close(); }, QDialog::Rejected},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingDialog dialog({{0, "A", 2}}, {"Kit A"});
        // -1 is neither Accepted nor Rejected. A new dialog's result already equals Rejected, so
        // without this the three rejecting rows would pass even if nothing happened.
        dialog.setResult(-1);
        // Shown first because a dialog's close event rejects only while it is visible.
        dialog.show();
        row.act(dialog);
        EXPECT_EQ(dialog.result(), row.result);
    }
}

}  // namespace
}  // namespace tarkel::views
