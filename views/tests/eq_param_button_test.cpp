/*
 * Exercises the button that holds an optional EQ, sums it up in its text and opens an EqDialog to
 * edit it. Tests that click hand click_and_answer a lambda that plays the user while the editor is
 * open: it sets or reads values and ends the editor. Once the click returns, the test reads
 * value() and text() to see what the button kept. The steps of a test share one button, so a later
 * step starts from the EQ an earlier one left.
 */
#include "views/eq_param_button.h"

#include "views/eq_dialog.h"
#include "views/plot_painter.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtCore/QPointer>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <memory>
#include <optional>
#include <vector>

namespace tarkel::views {
namespace {

using calibration::Eq;
using calibration::Stage;
using testing::click_and_answer;
using testing::MarkingTranslator;
using testing::test_application;

// Three running stages and a -2 dB master.
Eq three_stages() {
    std::vector<Stage> stages = calibration::DEFAULT_STAGES();
    stages[0] = Stage("highpass", 80.0, 0.0, 0.707);
    stages[1] = Stage("peaking", 1000.0, 3.0, 1.4);
    stages[2] = Stage("highshelf", 8000.0, -4.0, 0.9);
    return Eq(std::move(stages), 3, -2.0);
}

void press(EqDialog& dialog, QDialogButtonBox::StandardButton which) {
    dialog.findChild<QDialogButtonBox*>()->button(which)->click();
}

// Finds the button by its reset role. The editor stays open afterwards, so a caller still has to
// press Ok or Cancel.
void press_flat(EqDialog& dialog) {
    auto* box = dialog.findChild<QDialogButtonBox*>();
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QDialogButtonBox::ResetRole) button->click();
    }
}

class EqParamButtonTest : public ::testing::Test {
protected:
    // The member initialiser below runs before this body, so the application exists by the time
    // the plot defaults are set.
    EqParamButtonTest() { set_plot_defaults(); }
    QApplication& application = test_application();
};

TEST_F(EqParamButtonTest, TextSummarisesTheEqAndAnythingElseIsNone) {
    struct Row {
        const char* name;
        std::optional<kits::ParamValue> stored;
        const char* text;
        // Checked apart from the text, since a flat Eq and no Eq both read "Off - Edit..." and
        // value() alone tells them apart.
        std::optional<Eq> value;
    };
    const std::vector<Row> rows = {
        {"three stages and a master gain", three_stages(), "3 stages, -2 dB - Edit...", three_stages()},
        {"a flat Eq is held as given", Eq(), "Off - Edit...", Eq()},
        {"nothing stored", std::nullopt, "Off - Edit...", std::nullopt},
        {"coefficient bytes", calibration::Bytes(20, 0), "Off - Edit...", std::nullopt},
        {"a number", 2.5, "Off - Edit...", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EqParamButton button(row.stored, [] { return 48000; });
        EXPECT_EQ(button.text(), row.text);
        EXPECT_EQ(button.value(), row.value);
    }
}

// The template and the summary's own words come in the interface's language; the numbers are
// filled in after.
TEST_F(EqParamButtonTest, TheTemplateAndTheSummarysWordsAreTranslated) {
    MarkingTranslator translator("EqParamButton");
    QCoreApplication::installTranslator(&translator);
    // The marks nest: the stage count and the gain are translated on their own and set into the
    // translated template, so each has a pair inside the template's pair.
    const EqParamButton stages(three_stages(), [] { return 48000; });
    const EqParamButton one(Eq(calibration::DEFAULT_STAGES(), 1), [] { return 48000; });
    const EqParamButton none(std::nullopt, [] { return 48000; });
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(stages.text(), QString::fromUtf8("««3 stages», «-2 dB» - Edit...»"));
    // A single stage takes the singular, and an Eq built without a master gain adds no dB part.
    EXPECT_EQ(one.text(), QString::fromUtf8("««1 stage» - Edit...»"));
    EXPECT_EQ(none.text(), QString::fromUtf8("««Off» - Edit...»"));
}

TEST_F(EqParamButtonTest, AcceptedEditsAreKeptAndEverythingElseLeavesTheEq) {
    EqParamButton button(three_stages(), [] { return 48000; });

    EXPECT_TRUE(click_and_answer<EqDialog>(button, [](EqDialog& editor) {
        editor.count_spin()->setValue(1);
        press(editor, QDialogButtonBox::Cancel);
    }));
    EXPECT_EQ(button.value(), three_stages()) << "Cancel keeps the caller's EQ";
    EXPECT_EQ(button.text(), "3 stages, -2 dB - Edit...");

    EXPECT_TRUE(click_and_answer<EqDialog>(button, [](EqDialog& editor) {
        EXPECT_EQ(editor.count_spin()->value(), 3) << "the editor opens on the EQ held";
        editor.close();
    }));
    EXPECT_EQ(button.value(), three_stages()) << "closing the window keeps it too";

    EXPECT_TRUE(click_and_answer<EqDialog>(button, [](EqDialog& editor) {
        editor.count_spin()->setValue(1);
        press(editor, QDialogButtonBox::Ok);
    }));
    ASSERT_TRUE(button.value());
    EXPECT_EQ(button.value()->n_active(), 1);
    // Lowering the count changes how many stages run, not the list: stages two and three keep
    // their settings.
    EXPECT_EQ(button.value()->stages(), three_stages().stages());
    EXPECT_EQ(button.text(), "1 stage, -2 dB - Edit...");

    EXPECT_TRUE(click_and_answer<EqDialog>(button, [](EqDialog& editor) {
        press_flat(editor);
        press(editor, QDialogButtonBox::Ok);
    }));
    // Differs from the constructor, which holds a flat Eq as given: a flat result accepted in the
    // editor is stored as none.
    EXPECT_EQ(button.value(), std::nullopt) << "a flat result is no EQ";
    EXPECT_EQ(button.text(), "Off - Edit...");
}

TEST_F(EqParamButtonTest, TheEditorOpensAtTheRateTheSourceGivesAtTheClick) {
    int rate = 48000;
    std::vector<int> opened_at;
    EqParamButton button(std::nullopt, [&] { return rate; });
    const auto open_and_cancel = [&] {
        EXPECT_TRUE(click_and_answer<EqDialog>(button, [&](EqDialog& editor) {
            opened_at.push_back(editor.sample_rate());
            // The top frequency follows the rate: 0.49 * 48000 is 23520, 0.49 * 16000 is 7840.
            EXPECT_EQ(editor.rows()[0].freq->maximum(), 0.49 * rate);
            press(editor, QDialogButtonBox::Cancel);
        }));
    };
    open_and_cancel();
    rate = 16000;
    open_and_cancel();
    rate = 0;
    // A rate of 0 falls back to 48000. This click is written out because open_and_cancel would
    // expect a frequency limit of 0.49 * 0.
    EXPECT_TRUE(click_and_answer<EqDialog>(button, [&](EqDialog& editor) {
        opened_at.push_back(editor.sample_rate());
        press(editor, QDialogButtonBox::Cancel);
    }));
    EXPECT_EQ(opened_at, (std::vector<int>{48000, 16000, 48000}));

    EqParamButton without_source(std::nullopt, {});
    EXPECT_TRUE(click_and_answer<EqDialog>(without_source, [&](EqDialog& editor) {
        EXPECT_EQ(editor.sample_rate(), 48000);
        press(editor, QDialogButtonBox::Cancel);
    }));
}

TEST_F(EqParamButtonTest, SetValueOfNoneAfterAnEditTurnsTheEqOff) {
    EqParamButton button(std::nullopt, [] { return 48000; });
    EXPECT_TRUE(click_and_answer<EqDialog>(button, [](EqDialog& editor) {
        editor.master_spin()->setValue(4.5);
        press(editor, QDialogButtonBox::Ok);
    }));
    // A master gain alone is enough for an EQ: the text shows it with its sign and no stage part.
    EXPECT_EQ(button.text(), "+4.5 dB - Edit...");
    button.set_value(std::nullopt);
    EXPECT_EQ(button.value(), std::nullopt);
    EXPECT_EQ(button.text(), "Off - Edit...");
    button.set_value(three_stages());
    EXPECT_EQ(button.text(), "3 stages, -2 dB - Edit...");
    button.set_value(calibration::Bytes(40, 1));
    EXPECT_EQ(button.value(), std::nullopt);
}

TEST_F(EqParamButtonTest, AButtonDeletedWhileItsEditorRunsTakesTheEditorWithIt) {
    auto host = std::make_unique<QWidget>();
    // The host owns the button as its parent; deleting the button first takes it off the host's
    // list, so it is not destroyed twice.
    QPointer<EqParamButton> button = new EqParamButton(
        three_stages(), [] { return 48000; }, host.get());
    QPointer<EqDialog> opened;
    EXPECT_TRUE(click_and_answer<EqDialog>(*button, [&](EqDialog& editor) {
        opened = &editor;
        // Runs while the editor is still open. Nothing after this may use editor or the button, so
        // the checks below go through QPointers, which turn null when their object is destroyed.
        delete button.data();
    }));
    EXPECT_TRUE(button.isNull());
    EXPECT_TRUE(opened.isNull());
}

}  // namespace
}  // namespace tarkel::views
