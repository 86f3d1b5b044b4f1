/*
 * Drives a DodCalibrationDialog through its real widgets and checks the text, enabled state,
 * result and painted pixels that come out. A fixture builds a fresh dialog per test over a
 * temporary directory, with ScriptedDialogs standing in for the file pickers: a test queues an
 * answer in file_names, clicks a button, then reads the dialog's fields and the recorded calls. A
 * click with nothing queued acts as a cancelled picker, so an answer must be queued before its
 * click. Take folders written on disk supply the channel counts and missing parts. The closing
 * tests compare grabbed pictures, so they show the dialog and pump events first.
 */
#include "views/dod_calibration_dialog.h"

#include "foundation/tests/test_support.h"
#include "views/tests/qt_test_support.h"
#include "views/tests/take_folder.h"

#include <gtest/gtest.h>
#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

namespace fs = std::filesystem;
using testing::count_pixels;
using testing::grab_png;
using testing::ScriptedDialogs;
using testing::TakeParts;
using testing::test_application;
using testing::write_take_folder;

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Holds one dialog per test, with the scripted pickers and the directories it works in. Steps
// within a test share that dialog, so a later step starts from the name, ticks and destination the
// earlier ones left.
class DodCalibrationDialogTest : public ::testing::Test {
protected:
    // The application must exist before any QWidget is built, and out_dir_ must be set before it
    // is passed to the constructor.
    void SetUp() override {
        test_application();
        out_dir_ = root_ / "out";
        dialog_ = std::make_unique<DodCalibrationDialog>(nullptr, out_dir_, q(root_ / "start"), dialogs_);
    }
    // Destroys the dialog while the scripted pickers and the temporary directory are still alive.
    void TearDown() override { dialog_.reset(); }

    // Answers the take-folder picker with `folder` and presses its Browse….
    void choose_folder(const fs::path& folder) {
        // The queued answer has to be there first: click() runs the picker before it returns.
        dialogs_.file_names.push_back(q(folder));
        dialog_->folder_button()->click();
    }
    // Leaves exactly the given boxes ticked. Columns count from 0 although the box labels count
    // from 1, so {1} ticks the box labelled "2". Each column must be an index of an existing box.
    void tick_only(const std::vector<int>& columns) {
        // Clearing first makes the result independent of earlier ticks, including the state right
        // after a take is chosen, when all boxes are ticked.
        for (std::size_t i = 0; i < dialog_->capsule_boxes().size(); ++i)
            dialog_->capsule_boxes()[i]->setChecked(false);
        for (const int c : columns) dialog_->capsule_boxes()[static_cast<std::size_t>(c)]->setChecked(true);
    }

    // Declaration order matters: root_ is initialised from dir_, and dialog_ comes last so that it
    // is destroyed before what it was built with.
    const tarkel::testing::TempDir dir_;
    const fs::path root_ = dir_.path();
    fs::path out_dir_;
    ScriptedDialogs dialogs_;
    std::unique_ptr<DodCalibrationDialog> dialog_;
};

TEST_F(DodCalibrationDialogTest, StartsEmptyWithGenerateDisabled) {
    EXPECT_EQ(dialog_->windowTitle(), "Generate Vavoroziziv Uzizevirar Calibration");
    EXPECT_EQ(dialog_->width(), 560);
    EXPECT_EQ(dialog_->name_field()->placeholderText(), "e.g. My Device");
    EXPECT_TRUE(dialog_->folder_field()->isReadOnly());
    EXPECT_TRUE(dialog_->destination_field()->isReadOnly());
    EXPECT_EQ(dialog_->generate_button()->text(), "Generate");
    EXPECT_FALSE(dialog_->generate_button()->isEnabled());
    EXPECT_TRUE(dialog_->summary_label()->text().isEmpty());
    EXPECT_TRUE(dialog_->capsule_boxes().empty());
    const auto values = dialog_->values();
    EXPECT_TRUE(values.folder.isEmpty());
    EXPECT_TRUE(values.channels.empty());
    EXPECT_TRUE(values.name.isEmpty());
    EXPECT_TRUE(values.out_file.isEmpty());

    // The picker opens at start_dir, which never reaches the field; a cancel changes nothing.
    dialog_->folder_button()->click();
    // A hard assertion, because calls[0] is read next.
    ASSERT_EQ(dialogs_.calls.size(), 1U);
    EXPECT_EQ(dialogs_.calls[0].kind, "existing_directory");
    EXPECT_EQ(dialogs_.calls[0].caption, "3QUEST take folder");
    EXPECT_EQ(dialogs_.calls[0].dir_or_text, q(root_ / "start"));
    EXPECT_TRUE(dialog_->folder_field()->text().isEmpty());
}

TEST_F(DodCalibrationDialogTest, IncompleteTakesNameWhatIsMissing) {
    struct Case {
        TakeParts parts;
        const char* summary;
    };
    // The three flags say whether the device, reference and labels files are written, in that
    // order; {true, true, false} therefore leaves out only the labels.
    const std::vector<Case> cases = {
        {{true, true, false}, "Not a 3QUEST take: no labels (_labels.txt)."},
        {{false, false, false},
         "Not a 3QUEST take: no device (_dut.wav), reference (_reference.wav), labels (_labels.txt)."},
    };
    for (const Case& c : cases) {
        // Using the expected message as the folder name gives each case a folder of its own.
        const fs::path folder = write_take_folder(root_ / c.summary, "t", 4, c.parts);
        choose_folder(folder);
        EXPECT_EQ(dialog_->summary_label()->text(), c.summary);
        EXPECT_EQ(dialog_->folder_field()->text(), q(folder));
        EXPECT_TRUE(dialog_->capsule_boxes().empty());
        EXPECT_TRUE(dialog_->name_field()->text().isEmpty()) << "an incomplete take leaves the name alone";
        EXPECT_FALSE(dialog_->generate_button()->isEnabled());
    }
}

TEST_F(DodCalibrationDialogTest, ACompleteTakeGivesOneTickedBoxPerChannel) {
    choose_folder(write_take_folder(root_ / "mono", "t", 1));
    ASSERT_EQ(dialog_->capsule_boxes().size(), 1U);
    EXPECT_EQ(dialog_->capsule_boxes()[0]->text(), "1");
    // A single ticked box is not a supported count, so even a complete mono take shows the hint.
    EXPECT_EQ(dialog_->summary_label()->text(), "t_dut.wav: 1 channels\nTick 2, 3, 4, 6, 8 capsules.");
    // The name comes from the folder, "mono", not from the "t" prefix of the files inside it.
    EXPECT_EQ(dialog_->name_field()->text(), "mono");

    // The picker now starts at the shown folder; choosing it again rebuilds every box ticked, and
    // the list holds only the new boxes while the old widgets still wait for deletion.
    const fs::path four = write_take_folder(root_ / "four", "bench7", 4);
    choose_folder(four);
    tick_only({1});
    // A QPointer turns null once its widget is destroyed, so these copies can tell a box that is
    // waiting for deletion from one that is gone.
    const std::vector<QPointer<QCheckBox>> old(dialog_->capsule_boxes().begin(), dialog_->capsule_boxes().end());
    choose_folder(four);
    EXPECT_EQ(dialogs_.calls.back().dir_or_text, q(four));
    ASSERT_EQ(dialog_->capsule_boxes().size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
        // The old box must still be alive for the next comparison to mean anything, since a freed
        // widget's address could be reused by a new one.
        ASSERT_FALSE(old[i].isNull());
        EXPECT_NE(dialog_->capsule_boxes()[i], old[i].data());
        EXPECT_TRUE(dialog_->capsule_boxes()[i]->isChecked());
        EXPECT_EQ(dialog_->capsule_boxes()[i]->text(), QString::number(i + 1));
    }
    // Channels are numbered from 0, so boxes "1" to "4" give 0 to 3.
    EXPECT_EQ(dialog_->values().channels, (std::vector<int>{0, 1, 2, 3}));
    // No event loop is running here to carry out deferred deletions, so they are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& box : old) EXPECT_TRUE(box.isNull());
}

TEST_F(DodCalibrationDialogTest, TheNameIsFilledFromTheFolderOnlyWhenBlank) {
    const fs::path a = write_take_folder(root_ / "take_a", "a", 2);
    const fs::path b = write_take_folder(root_ / "take_b", "b", 2);
    choose_folder(a);
    EXPECT_EQ(dialog_->name_field()->text(), "take_a");
    choose_folder(b);
    EXPECT_EQ(dialog_->name_field()->text(), "take_a") << "a filled name stays";
    dialog_->name_field()->setText("Typed");
    choose_folder(a);
    EXPECT_EQ(dialog_->name_field()->text(), "Typed");
    // A name of spaces alone counts as blank, so the next folder fills it in.
    dialog_->name_field()->setText("   ");
    choose_folder(b);
    EXPECT_EQ(dialog_->name_field()->text(), "take_b");
}

TEST_F(DodCalibrationDialogTest, TheDestinationFollowsTheNameUntilPicked) {
    choose_folder(write_take_folder(root_ / "take", "t", 2));
    // Surrounding spaces are dropped both from the reported name and from the file name derived
    // from it.
    dialog_->name_field()->setText("  My Device  ");
    EXPECT_EQ(dialog_->destination_field()->text(), q(out_dir_ / "My Device.dod"));
    EXPECT_EQ(dialog_->values().name, "My Device");
    EXPECT_TRUE(dialog_->generate_button()->isEnabled());
    dialog_->name_field()->setText("  ");
    EXPECT_TRUE(dialog_->destination_field()->text().isEmpty());
    EXPECT_FALSE(dialog_->generate_button()->isEnabled());
    // ".." is not blank but gives no usable file name, so the destination falls back to
    // "calibration.dod".
    dialog_->name_field()->setText("..");
    EXPECT_EQ(dialog_->destination_field()->text(), q(out_dir_ / "calibration.dod"));

    // A cancelled pick changes nothing; a completed one pins the file against later edits.
    dialog_->destination_button()->click();
    EXPECT_EQ(dialog_->destination_field()->text(), q(out_dir_ / "calibration.dod"));
    dialog_->name_field()->setText("Other");
    EXPECT_EQ(dialog_->destination_field()->text(), q(out_dir_ / "Other.dod"));
    // The answer has no extension; the dialog adds ".dod" before showing it.
    dialogs_.file_names.push_back(q(root_ / "picked"));
    dialog_->destination_button()->click();
    dialog_->name_field()->setText("Third");
    EXPECT_EQ(dialog_->destination_field()->text(), q(root_ / "picked.dod"));
    EXPECT_TRUE(dialog_->generate_button()->isEnabled());
    // An unpicked destination would empty along with the name; a picked one stays.
    dialog_->name_field()->clear();
    EXPECT_EQ(dialog_->destination_field()->text(), q(root_ / "picked.dod"));
    EXPECT_FALSE(dialog_->generate_button()->isEnabled()) << "Generate still needs a name";
}

// A long destination shows whole: the field widens to it and starts at its leading "/", which a
// line edit scrolled to its end would cut.
// A path field shows where its path starts and where it ends: whole, the field widened to it,
// when it fits the widest the field grows; elided in its middle otherwise (a data folder deep in
// a user's home), its whole text the field's text and tool tip. The paths need not exist, so the
// rows are as long as they say wherever the test's own folders lie.
TEST_F(DodCalibrationDialogTest, TheDestinationShowsWhereItsPathStartsAndEnds) {
    choose_folder(write_take_folder(root_ / "take", "t", 2));
    // The second path has 300 underscores, which makes it wider than the field may grow.
    const struct {
        const char* name;
        QString path;
        bool fits;
    } rows[] = {
        {"a short path, whole", "/cal/bench.dod", true},
        {"a long path, elided in its middle", "/" + QString(300, '_') + "/calibration.dod", false},
    };
    dialog_->show();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        dialogs_.file_names.push_back(row.path);
        dialog_->destination_button()->click();
        testing::pump_for(std::chrono::milliseconds(30));
        QLineEdit* field = dialog_->destination_field();
        // text() holds the full path even when the drawing is elided, so the pixel checks below
        // are what prove which parts can be seen.
        EXPECT_EQ(field->text(), row.path);
        EXPECT_EQ(field->toolTip(), row.path);
        // Compares the field's width with the width of the whole path: the short row must fit and
        // the long one must not.
        EXPECT_EQ(field->width() >= field->fontMetrics().horizontalAdvance(row.path), row.fits);
        const QImage picture = field->grab().toImage();
        const QRect room = field->contentsRect();
        const auto dark = [](QColor c) { return c.lightness() < 110; };
        // The leading "/" is drawn: ink in the field's first text columns.
        EXPECT_GT(testing::count_pixels(picture, dark, QRect(room.left(), 0, 12, picture.height())), 3);
        // The file name ends the text: the tall letters of "bench.dod" or "calibration.dod" near
        // its end, above the underscores' line.
        const int text_end =
            room.left() + 2 + std::min(field->fontMetrics().horizontalAdvance(row.path), room.width() - 4);
        // Looks at the last 20 columns of the text, upper half only, so underscores low on the
        // line cannot pass for letters. The end is capped by the field: with a room 400 wide and a
        // longer path, text_end is room.left() + 398.
        EXPECT_GT(testing::count_pixels(picture, dark, QRect(text_end - 20, 0, 20, picture.height() / 2 + 1)), 3);
    }
}

TEST_F(DodCalibrationDialogTest, ThePickedFileEndsInDod) {
    // The extension is matched without regard to case, and only at the end: "Cal.DOD" stays as
    // typed, while "x.dod.txt" gains another ".dod".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cal", "cal.dod"}, {"Cal.DOD", "Cal.DOD"}, {"x.dod.txt", "x.dod.txt.dod"}};
    for (const auto& [chosen, shown] : cases) {
        dialogs_.file_names.push_back(q(root_ / chosen));
        dialog_->destination_button()->click();
        EXPECT_EQ(dialog_->destination_field()->text(), q(root_ / shown)) << chosen;
    }
    EXPECT_EQ(dialogs_.calls.back().caption, "Save calibration as");
    EXPECT_EQ(dialogs_.calls.back().filter, "Vavoroziziv Uzizevirar calibrations (*.dod)");
}

TEST_F(DodCalibrationDialogTest, TheSavePickerStartsAtTheShownDestination) {
    // Empty name and destination; a destination that follows the name; a picked one.
    dialog_->destination_button()->click();
    // The picker is offered a default file name even though the destination field is still empty.
    EXPECT_EQ(dialogs_.calls.back().dir_or_text, q(out_dir_ / "calibration.dod"));
    dialog_->name_field()->setText("Bench 7");
    dialog_->destination_button()->click();
    EXPECT_EQ(dialogs_.calls.back().dir_or_text, q(out_dir_ / "Bench 7.dod"));
    dialogs_.file_names.push_back(q(root_ / "mine.dod"));
    dialog_->destination_button()->click();
    // The first click consumes the queued answer; this one finds none and only records where the
    // picker opened.
    dialog_->destination_button()->click();
    EXPECT_EQ(dialogs_.calls.back().dir_or_text, q(root_ / "mine.dod"));
}

TEST_F(DodCalibrationDialogTest, GenerateNeedsASupportedCapsuleCount) {
    choose_folder(write_take_folder(root_ / "eight", "t", 8));
    for (const std::size_t ticked : {0U, 1U, 5U, 7U, 2U, 3U, 4U, 6U, 8U}) {
        std::vector<int> columns;
        // Ticks from the last column down, so 3 gives {7, 6, 5}. This shows that the number of
        // boxes decides, not which ones.
        for (std::size_t c = 0; c < ticked; ++c) columns.push_back(static_cast<int>(7 - c));
        tick_only(columns);
        const bool supported = ticked != 0 && ticked != 1 && ticked != 5 && ticked != 7;
        EXPECT_EQ(dialog_->generate_button()->isEnabled(), supported) << ticked;
        EXPECT_EQ(dialog_->summary_label()->text(),
                  supported ? QString("t_dut.wav: 8 channels")
                            : QString("t_dut.wav: 8 channels\nTick 2, 3, 4, 6, 8 capsules."))
            << ticked;
    }
    // Ticked out of order on purpose: the channels come back in ascending order.
    tick_only({6, 0, 3});
    EXPECT_EQ(dialog_->values().channels, (std::vector<int>{0, 3, 6}));
}

TEST_F(DodCalibrationDialogTest, AnUnreadableDeviceFileIsReportedNotThrown) {
    // The writer leaves the device file out and the next line creates it with junk, so the take
    // has all three names but its audio cannot be read.
    const fs::path folder = write_take_folder(root_ / "junk", "t", 2, {false, true, true});
    std::ofstream(folder / "t_dut.wav") << "not audio";
    ::testing::internal::CaptureStderr();
    // Capture must already be running, because the message is written during this click.
    choose_folder(folder);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(dialog_->summary_label()->text().startsWith("Cannot read t_dut.wav: "))
        << dialog_->summary_label()->text().toStdString();
    // Some reason must follow the prefix.
    EXPECT_GT(dialog_->summary_label()->text().size(), QString("Cannot read t_dut.wav: ").size());
    EXPECT_TRUE(dialog_->capsule_boxes().empty());
    EXPECT_FALSE(dialog_->generate_button()->isEnabled());
    // rfind with position 0 matches only at the start, so this tests for a prefix. The newline
    // count then requires a single line of output.
    EXPECT_EQ(err.rfind("[dod-calibrate] ", 0), 0U) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(DodCalibrationDialogTest, OnlyGenerateAccepts) {
    // Two ticked channels and a name taken from the folder enable Generate; a click on a disabled
    // button would do nothing.
    choose_folder(write_take_folder(root_ / "take", "t", 2));
    struct Case {
        const char* how;
        std::function<void(DodCalibrationDialog&)> end;
        int result;
    };
    const std::vector<Case> cases = {
        {"generate", [](DodCalibrationDialog& d) { d.generate_button()->click(); }, QDialog::Accepted},
        {"cancel", [](DodCalibrationDialog& d) { d.cancel_button()->click(); }, QDialog::Rejected},
        {"close", [](DodCalibrationDialog& d) { d.close(); }, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        // -1 is neither Accepted nor Rejected, so a result left by the previous case cannot
        // satisfy this one.
        dialog_->setResult(-1);
        // Each ending hides the dialog, and QDialog turns close() into a rejection only while it
        // is visible.
        dialog_->show();
        c.end(*dialog_);
        EXPECT_EQ(dialog_->result(), c.result) << c.how;
    }
}

// Pixels whose colour is within `tolerance` of `colour` in every channel.
int pixels_near(const QImage& image, QColor colour, QRect area, int tolerance = 24) {
    return count_pixels(
        image, [&](QColor c) { return testing::near(c, colour, tolerance); }, area);
}

// How many text lines the dark pixels of `label`'s picture span: their height over the line spacing.
int text_lines(QLabel& label, const char* name) {
    const QImage image = grab_png(label, name);
    int top = -1;
    int bottom = -1;
    // Finds the first and last rows holding a dark pixel; one such pixel settles a row, hence the
    // break.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)).lightness() < 110) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    if (top < 0) return 0;
    // Ink of one line is lower than the line spacing, so the division adds one per further line.
    // With a spacing of 16, ink 12 high gives 1 + 12 / 16 = 1, and two lines with ink 28 high give
    // 1 + 28 / 16 = 2.
    return 1 + (bottom - top + 1) / label.fontMetrics().lineSpacing();
}

TEST_F(DodCalibrationDialogTest, PicturesShowBoxesSummaryAndGenerateState) {
    choose_folder(write_take_folder(root_ / "bench7", "bench7", 4));
    dialog_->name_field()->setText("Bench 7");
    dialog_->show();
    testing::pump_for(std::chrono::milliseconds(50));
    EXPECT_EQ(text_lines(*dialog_->summary_label(), "dod_dialog_summary_one_line"), 1);

    // One of four ticked: a count the beamformer does not take.
    tick_only({0});
    testing::pump_for(std::chrono::milliseconds(50));
    const QImage row = grab_png(*dialog_->capsule_row(), "dod_dialog_capsules");
    const auto& boxes = dialog_->capsule_boxes();
    std::vector<int> marks;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (i > 0) {
            EXPECT_GT(boxes[i]->x(), boxes[i - 1]->x() + boxes[i - 1]->width() / 2);
        }
        EXPECT_EQ(boxes[i]->y(), boxes[0]->y());
        QStyleOptionButton option;
        option.initFrom(boxes[i]);
        // The style gives the indicator in the box's own coordinates; adding the box's position
        // moves it into the picture of the row.
        const QRect indicator = boxes[i]->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, boxes[i]);
        marks.push_back(count_pixels(
            row, [](QColor c) { return c.lightness() < 110; }, indicator.translated(boxes[i]->pos())));
    }
    ASSERT_EQ(marks.size(), 4U);
    for (std::size_t i = 1; i < 4; ++i) {
        // An unticked indicator may have dark pixels in its frame, so the mark is measured against
        // the other boxes and not against zero.
        EXPECT_GT(marks[0], marks[i] + 3) << "only box 1 shows its mark";
        EXPECT_EQ(marks[i], marks[1]) << "the unticked boxes look alike";
    }
    EXPECT_EQ(text_lines(*dialog_->summary_label(), "dod_dialog_summary_hint"), 2);

    QPushButton& generate = *dialog_->generate_button();
    // The label's rectangle centred in the button, which keeps the frame out of the count. For an
    // 80 by 24 button and a 56 by 16 text, the centre (39, 11) less (28, 8) puts its corner at
    // (11, 3).
    const QRect text_area =
        QRect(QPoint(0, 0), generate.fontMetrics().boundingRect("Generate").size())
            .translated(generate.rect().center() - QPoint(generate.fontMetrics().horizontalAdvance("Generate") / 2,
                                                          generate.fontMetrics().height() / 2));
    const QColor disabled = generate.palette().color(QPalette::Disabled, QPalette::ButtonText);
    const QColor enabled = generate.palette().color(QPalette::Active, QPalette::ButtonText);
    // The pixel checks only mean something if the colours are far enough apart. The tolerances
    // used below, 24 and 10, add up to 34, so with a gap over 40 in some channel no pixel can
    // match both colours.
    ASSERT_FALSE(testing::near(disabled, enabled, 40));
    const QImage off = grab_png(generate, "dod_dialog_generate_disabled");
    EXPECT_GT(pixels_near(off, disabled, text_area), 5);
    EXPECT_EQ(pixels_near(off, enabled, text_area, 10), 0);
    // Box 1 is still ticked, so this makes two, a supported count. The name was set at the start,
    // so the count was all that held Generate back.
    boxes[3]->setChecked(true);  // two ticked
    testing::pump_for(std::chrono::milliseconds(50));
    const QImage on = grab_png(generate, "dod_dialog_generate_enabled");
    EXPECT_GT(pixels_near(on, enabled, text_area, 10), 5);
}

}  // namespace
}  // namespace tarkel::views
