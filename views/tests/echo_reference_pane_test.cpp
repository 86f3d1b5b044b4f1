/*
 * Checks the echo-reference pane in its two flavours, editable and read-only, from layout and
 * texts to mouse signals and rendered pixels. The pane stacks a plot over a placeholder, and most
 * tests follow which page shows as audio, a missing channel or nothing at all is set. Private
 * widgets are read through a probe, while changes go through the pane's public methods. Language
 * changes and painting arrive through the event loop, so those checks pump events until the
 * expected state appears. The picture tests count coloured pixels to prove that something was
 * really drawn.
 */
#include "views/echo_reference_pane.h"

#include "plot/figure.h"
#include "signal/audio_buffer.h"
#include "views/plot_painter.h"
#include "views/processor_pane.h"
#include "views/tests/echo_reference_pane_probe.h"
#include "views/tests/qt_test_support.h"
#include "views/waveform_plot.h"

#include <gtest/gtest.h>
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace tarkel::views {
namespace {

using signal::AudioBuffer;
using testing::count_pixels;
using testing::EchoReferencePaneProbe;
using testing::grab_png;
using testing::MarkingTranslator;
using testing::pump_until;
using testing::test_application;
using Kind = EchoReferencePane::PlaceholderKind;

const QString EMPTY_EDITABLE = "(load the audio the AEC Speaker will play while you record)";
const QString EMPTY_READ_ONLY = "(no AEC Speaker Playback)";
const QString MISSING = "(this file has no AEC Speaker Playback channel)";
const QString LOAD_STATUS =
    "Pick the audio the AEC Speaker plays while you record. The echo-cancelling track removes it from the mics.";

// Bundles a pane with its probe. Members are built in declaration order, and that order matters:
// the application must exist before the widget, and the pane before the probe that refers to it.
struct Pane {
    QApplication& application = test_application();  // before any widget
    EchoReferencePane pane;
    EchoReferencePaneProbe probe{pane};

    explicit Pane(bool editable) : pane(editable) {}

    // Page 0 is the plot and page 1 the placeholder.
    [[nodiscard]] int page() const { return probe.stack()->currentIndex(); }
    [[nodiscard]] QString placeholder_text() const { return probe.placeholder()->text(); }
};

// A second of a 3 Hz sine at 8 kHz: a few full swings across the plot.
AudioBuffer reference() {
    // 8000 samples at 8000 Hz last one second, so the sine completes three periods. Its first peak
    // of about 0.8 falls near sample 667, a quarter of the first period.
    std::vector<float> out(8000);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * 3.0 * static_cast<double>(i) / 8000.0));
    return AudioBuffer::vector(std::move(out));
}

// ---- construction ----

TEST(EchoReferencePane, BothFlavoursBuildTheirRowOverTheStackedPlot) {
    for (const bool editable : {true, false}) {
        SCOPED_TRACE(editable ? "editable" : "read-only");
        const Pane p(editable);
        const EchoReferencePane& pane = p.pane;
        EXPECT_EQ(p.probe.editable(), editable);

        auto* outer = qobject_cast<QVBoxLayout*>(pane.layout());
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(outer->contentsMargins(), QMargins(4, 2, 4, 2));
        EXPECT_EQ(outer->spacing(), 2);
        ASSERT_EQ(outer->count(), 2);
        auto* row = qobject_cast<QHBoxLayout*>(outer->itemAt(0)->layout());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->spacing(), 4);
        // Listed from left to right as they stand in the row; the loop below compares each
        // position with this list.
        const std::vector<const QWidget*> widgets = {
            p.probe.title(), p.probe.name_label(), p.probe.reading_label(), p.probe.reading_bar(),
            pane.load_btn(), pane.sample_btn(),    pane.clear_btn()};
        ASSERT_EQ(row->count(), static_cast<int>(widgets.size()));
        for (int i = 0; i < row->count(); ++i) {
            EXPECT_EQ(row->itemAt(i)->widget(), widgets[static_cast<std::size_t>(i)]) << i;
            // The name label at index 1 takes the spare width, which pushes the reading display
            // and the buttons to the right.
            EXPECT_EQ(row->stretch(i), i == 1 ? 1 : 0) << i;
        }
        EXPECT_EQ(outer->itemAt(1)->widget(), p.probe.stack_host());
        // The plot area takes the spare height, so the control row keeps its natural size.
        EXPECT_EQ(outer->stretch(1), 1);

        // The flavour decides which buttons show; the clear button waits for a reference name.
        EXPECT_EQ(pane.load_btn()->isHidden(), !editable);
        EXPECT_EQ(pane.sample_btn()->isHidden(), !editable);
        EXPECT_TRUE(pane.clear_btn()->isHidden());
        for (const QWidget* button :
             {static_cast<const QWidget*>(pane.load_btn()), static_cast<const QWidget*>(pane.sample_btn()),
              static_cast<const QWidget*>(pane.clear_btn())})
            EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(pane.clear_btn()->text(), QString::fromUtf8("\u2715"));
        EXPECT_EQ(pane.clear_btn()->minimumWidth(), 28);
        EXPECT_EQ(pane.clear_btn()->maximumWidth(), 28);
        EXPECT_EQ(pane.sample_btn()->popupMode(), QToolButton::InstantPopup);
        EXPECT_EQ(pane.sample_btn()->toolButtonStyle(), Qt::ToolButtonTextOnly);
        // Its menu arrow is drawn inside the button: the text must leave room for it on the right.
        const int arrow = pane.sample_btn()->style()->pixelMetric(QStyle::PM_MenuButtonIndicator);
        // The minimum is the text's width plus twice the arrow's, so a translated or wider text
        // needs a new minimum to keep clear of the arrow.
        EXPECT_GE(pane.sample_btn()->minimumWidth(),
                  pane.sample_btn()->fontMetrics().horizontalAdvance(pane.sample_btn()->text()) + 2 * arrow);
        EXPECT_EQ(pane.sample_btn()->menu(), pane.sample_menu());
        // As a child of the button, the menu is deleted together with it.
        EXPECT_EQ(pane.sample_menu()->parent(), pane.sample_btn());
        EXPECT_TRUE(pane.sample_menu()->isEmpty()) << "its owner fills it";

        EXPECT_EQ(p.probe.name_label()->text(), "");
        EXPECT_EQ(p.probe.name_label()->textFormat(), Qt::PlainText);
        EXPECT_EQ(p.probe.name_label()->styleSheet(), "color: palette(mid);");

        QWidget& host = *p.probe.stack_host();
        EXPECT_EQ(host.minimumHeight(), 90);
        EXPECT_EQ(host.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        EXPECT_EQ(host.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        EXPECT_EQ(p.probe.stack()->contentsMargins(), QMargins());
        EXPECT_EQ(p.probe.stack()->widget(0), pane.plot());
        EXPECT_EQ(p.probe.stack()->widget(1), p.probe.placeholder());
        // A new pane starts on the placeholder, with the kind that stands for no reference loaded.
        EXPECT_EQ(p.page(), 1);
        EXPECT_EQ(p.probe.placeholder_kind(), Kind::empty);
        EXPECT_EQ(p.placeholder_text(), editable ? EMPTY_EDITABLE : EMPTY_READ_ONLY);
        EXPECT_EQ(p.probe.placeholder()->alignment(), Qt::AlignCenter);
        EXPECT_TRUE(p.probe.placeholder()->wordWrap());
        EXPECT_EQ(p.probe.placeholder()->styleSheet(), "color: #666; font-style: italic; font-size: 12pt;");
        EXPECT_EQ(pane.plot()->curve().pen.color, plot::Color::hex("#b0b0b0"));
        EXPECT_EQ(p.probe.view_mode(), "waveform");
        EXPECT_EQ(p.probe.x_link_plot(), nullptr);
        EXPECT_EQ(pane.parentWidget(), nullptr);
        EXPECT_EQ(pane.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        EXPECT_EQ(pane.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    }
}

TEST(EchoReferencePane, IdsInterleaveWithTheTrackPanesAndThePlotReportsWithIt) {
    test_application();
    set_plot_defaults();
    // Both pane types draw their ids from one sequence. With the echo pane built between two track
    // panes, the ids are n, n + 1 and n + 2, so an id in a signal identifies one pane among both
    // types.
    const ProcessorPane before;
    Pane p(false);
    const ProcessorPane after;
    const int n = before.proc_id();
    EXPECT_EQ(p.pane.proc_id(), n + 1);
    EXPECT_EQ(after.proc_id(), n + 2);

    p.pane.resize(600, 160);
    p.pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.pane));
    p.pane.set_audio(reference(), 8000);
    p.pane.set_x_limits(0.0, 1.0);
    // Fixes the visible range to exactly one second, so that a share of the plot's width equals a
    // time in seconds.
    p.pane.plot()->set_x_range(0.0, 1.0);
    // The plot must be on screen before its geometry is read, or the click position below would be
    // computed from a stale rectangle.
    ASSERT_TRUE(pump_until([&] { return p.pane.plot()->isVisible(); }));
    QSignalSpy clicked(&p.pane, &EchoReferencePane::clicked_at_time);
    QSignalSpy double_clicked(&p.pane, &EchoReferencePane::double_clicked_at_time);
    QSignalSpy right_clicked(&p.pane, &EchoReferencePane::right_clicked);

    const ViewBox& view = p.pane.plot()->main_lane().view_box();
    const QRectF data = view.rect_in_canvas();
    // A quarter of the way across a range of 0 to 1 s is 0.25 s.
    const QPoint at = QPointF(data.left() + 0.25 * data.width(), data.center().y()).toPoint();
    QWidget* canvas = p.pane.plot()->viewport();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), n + 1);
    // The position was rounded to a whole pixel, so the time may be off slightly; two pixels'
    // worth of time is allowed.
    EXPECT_NEAR(clicked[0][1].toDouble(), 0.25, 2.0 / data.width());
    QTest::mouseClick(canvas, Qt::RightButton, {}, at);
    ASSERT_EQ(right_clicked.count(), 1);
    // Unlike the two left-button signals, a right click carries neither an id nor a time.
    EXPECT_TRUE(right_clicked[0].isEmpty());
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, at);
    ASSERT_EQ(double_clicked.count(), 1);
    EXPECT_EQ(double_clicked[0][0].toInt(), n + 1);
    EXPECT_NEAR(double_clicked[0][1].toDouble(), 0.25, 2.0 / data.width());
}

// ---- texts ----

// Every text of the pane as it shows now.
struct Texts {
    // Copies the texts when it is constructed, so a later language change needs a new object.
    QString title, load, load_status, sample, sample_status, clear, clear_status, placeholder;
    explicit Texts(const Pane& p)
        : title(p.probe.title()->text()),
          load(p.pane.load_btn()->text()),
          load_status(p.pane.load_btn()->statusTip()),
          sample(p.pane.sample_btn()->text()),
          sample_status(p.pane.sample_btn()->statusTip()),
          clear(p.pane.clear_btn()->text()),
          clear_status(p.pane.clear_btn()->statusTip()),
          placeholder(p.placeholder_text()) {}
};

// `shown` maps an English source text to what should be on screen: unchanged without a translator,
// marked with one. The same list of expectations then serves both languages.
void expect_texts(const Pane& p, const std::function<QString(const QString&)>& shown) {
    const Texts t(p);
    const bool editable = p.probe.editable();
    EXPECT_EQ(t.title, shown("AEC Speaker Playback (Echo Reference):"));
    EXPECT_EQ(t.load, shown(QString::fromUtf8("Load Audio File\u2026")));
    // A read-only pane hides its load button and leaves its status tip empty, so the expected
    // value there is an empty string, not a translated one.
    EXPECT_EQ(t.load_status, editable ? shown(LOAD_STATUS) : QString()) << "only where the button shows";
    EXPECT_EQ(t.sample, shown("Load Sample Audio"));
    EXPECT_EQ(t.sample_status, shown("Pick a ready-made AEC Speaker Playback: speech or pink noise."));
    EXPECT_EQ(t.clear, QString::fromUtf8("\u2715")) << "a glyph, never translated";
    EXPECT_EQ(t.clear_status, shown("Remove the AEC Speaker Playback."));
    EXPECT_EQ(t.placeholder, shown(editable ? EMPTY_EDITABLE : EMPTY_READ_ONLY));
}

TEST(EchoReferencePane, ShowsItsTextsAndFollowsALanguageChange) {
    const auto english = [](const QString& text) { return text; };
    const auto marked = [](const QString& text) { return MarkingTranslator::mark(text); };
    // Both panes exist before the translator is installed, so their new texts can come only from
    // reacting to the change.
    Pane editable(true);
    Pane read_only(false);
    for (const Pane* p : {&editable, &read_only}) expect_texts(*p, english);

    MarkingTranslator translator("EchoReferencePane");
    QCoreApplication::installTranslator(&translator);
    for (const Pane* p : {&editable, &read_only}) {
        SCOPED_TRACE(p->probe.editable() ? "editable" : "read-only");
        // The change reaches the widgets through events. The title serves as the signal that this
        // pane has been updated, after which its other texts are compared at once.
        ASSERT_TRUE(
            pump_until([&] { return p->probe.title()->text() == marked("AEC Speaker Playback (Echo Reference):"); }));
        expect_texts(*p, marked);
    }
    // Removing the translator is a language change too, and must bring the English texts back.
    QCoreApplication::removeTranslator(&translator);
    for (const Pane* p : {&editable, &read_only}) {
        ASSERT_TRUE(pump_until([&] { return p->probe.title()->text() == "AEC Speaker Playback (Echo Reference):"; }));
        expect_texts(*p, english);
    }
}

TEST(EchoReferencePane, AHiddenMissingPlaceholderIsRetranslatedAsMissing) {
    Pane p(true);
    p.pane.show_missing();
    EXPECT_EQ(p.probe.placeholder_kind(), Kind::missing);
    EXPECT_EQ(p.placeholder_text(), MISSING);
    EXPECT_EQ(p.page(), 1);
    // Audio switches to the plot but leaves the placeholder, now hidden, with its kind and text.
    p.pane.set_audio(reference(), 8000);
    EXPECT_EQ(p.page(), 0);
    EXPECT_EQ(p.probe.placeholder_kind(), Kind::missing) << "audio leaves the kind alone";

    MarkingTranslator translator("EchoReferencePane");
    QCoreApplication::installTranslator(&translator);
    // The hidden placeholder is translated by its kind. If a language change reset it to the empty
    // text, this wait would time out.
    ASSERT_TRUE(pump_until([&] { return p.placeholder_text() == MarkingTranslator::mark(MISSING); }));
    EXPECT_EQ(p.page(), 0);
    // Clearing the audio is what turns the kind back to empty, and the text set at that moment is
    // already in the current language.
    p.pane.set_audio(std::nullopt, 8000);
    EXPECT_EQ(p.placeholder_text(), MarkingTranslator::mark(EMPTY_EDITABLE));
    QCoreApplication::removeTranslator(&translator);
    ASSERT_TRUE(pump_until([&] { return p.placeholder_text() == EMPTY_EDITABLE; }));
}

// ---- reference name, audio and controls ----

TEST(EchoReferencePane, TheReferenceNameDecidesTheClearButtonOnAnEditablePaneOnly) {
    struct Case {
        const char* name;
        bool editable;
        // No value and an empty string are different inputs: the first means there is no
        // reference, the second a reference whose name is empty.
        std::optional<QString> reference;
        std::optional<QString> tooltip;
        QString shown_name;
        QString shown_tooltip;
        bool clear_shown;
    };
    // The clear button depends on a name being present, not on its length, so an empty name still
    // shows it on an editable pane. A read-only pane never shows it in these rows. Markup in a
    // name appears literally because the label is plain text.
    const std::vector<Case> cases = {
        {"editable, a file", true, "speech.wav", "/clips/speech.wav", "speech.wav", "/clips/speech.wav", true},
        {"editable, an empty name", true, "", std::nullopt, "", "", true},
        {"editable, none", true, std::nullopt, std::nullopt, "", "", false},
        {"read-only, a column", false, "channel 9", std::nullopt, "channel 9", "", false},
        {"read-only, an empty name", false, "", "", "", "", false},
        {"a name with markup", true, "<b>take</b>.wav", std::nullopt, "<b>take</b>.wav", "", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Pane p(row.editable);
        QSignalSpy loads(&p.pane, &EchoReferencePane::load_requested);
        QSignalSpy clears(&p.pane, &EchoReferencePane::clear_requested);
        // Starts from a name and a tooltip already set, so the rows without a value prove that old
        // contents are removed and not merely absent from the start.
        p.pane.set_reference_name("earlier.wav", "an earlier tooltip");
        p.pane.set_reference_name(row.reference, row.tooltip);
        EXPECT_EQ(p.probe.name_label()->text(), row.shown_name);
        EXPECT_EQ(p.probe.name_label()->toolTip(), row.shown_tooltip);
        EXPECT_EQ(p.pane.clear_btn()->isHidden(), !row.clear_shown);
        // Setting a name from code must not look like a user's request to load or clear.
        EXPECT_EQ(loads.count() + clears.count(), 0);
    }
}

TEST(EchoReferencePane, NoAudioOrNoSamplesShowTheEmptyPlaceholderWithThePlotCleared) {
    struct Case {
        const char* name;
        std::optional<AudioBuffer> audio;
    };
    // A buffer that exists but holds no samples is treated just like no buffer.
    const std::vector<Case> cases = {{"none", std::nullopt}, {"zero samples", AudioBuffer::vector(std::size_t{0})}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Pane p(false);
        // Leaves the kind at missing, so that finding it empty below proves set_audio() changed
        // it.
        p.pane.show_missing();
        p.pane.set_audio(reference(), 8000);
        // Makes sure there is a curve to remove; otherwise the final check could pass without any
        // clearing.
        ASSERT_TRUE(p.pane.plot()->raw().has_value());
        p.pane.set_audio(row.audio, 8000);
        EXPECT_EQ(p.page(), 1);
        EXPECT_EQ(p.probe.placeholder_kind(), Kind::empty);
        EXPECT_EQ(p.placeholder_text(), EMPTY_READ_ONLY);
        EXPECT_FALSE(p.pane.plot()->raw().has_value());
    }

    Pane p(false);
    p.pane.set_audio(reference(), 8000);
    EXPECT_EQ(p.pane.plot()->raw()->frames(), 8000u);
    EXPECT_EQ(p.pane.plot()->valid_end(), std::nullopt) << "the whole reference is valid";
    // The plot's data is dropped as well as hidden, so no earlier reference is left behind the
    // placeholder.
    p.pane.show_missing();
    EXPECT_EQ(p.page(), 1);
    EXPECT_FALSE(p.pane.plot()->raw().has_value());
}

TEST(EchoReferencePane, FrozenControlsStayDisabledWhateverShowsThem) {
    Pane p(true);
    p.pane.set_controls_enabled(false);
    for (QWidget* button : {static_cast<QWidget*>(p.pane.load_btn()), static_cast<QWidget*>(p.pane.sample_btn()),
                            static_cast<QWidget*>(p.pane.clear_btn())})
        EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(p.pane.clear_btn()->isHidden()) << "visibility untouched";
    // Setting a name makes the button visible but must not enable it: visibility follows the name,
    // enabling follows set_controls_enabled().
    p.pane.set_reference_name("speech.wav");
    EXPECT_FALSE(p.pane.clear_btn()->isHidden());
    EXPECT_FALSE(p.pane.clear_btn()->isEnabled());
    p.pane.set_controls_enabled(true);
    // The button that became visible during the freeze is enabled along with the others.
    EXPECT_TRUE(p.pane.clear_btn()->isEnabled());
    EXPECT_TRUE(p.pane.load_btn()->isEnabled());
    EXPECT_TRUE(p.pane.sample_btn()->isEnabled());
}

TEST(EchoReferencePane, TheButtonsReportAndTheSampleButtonOpensItsMenu) {
    Pane p(true);
    // An editable pane hides its clear button until it has a name, and the test needs it on screen
    // to click it.
    p.pane.set_reference_name("speech.wav");
    p.pane.resize(700, 160);
    p.pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.pane));
    QSignalSpy loads(&p.pane, &EchoReferencePane::load_requested);
    QSignalSpy clears(&p.pane, &EchoReferencePane::clear_requested);
    QTest::mouseClick(p.pane.load_btn(), Qt::LeftButton);
    QTest::mouseClick(p.pane.clear_btn(), Qt::LeftButton);
    EXPECT_EQ(loads.count(), 1);
    EXPECT_EQ(clears.count(), 1);
    EXPECT_TRUE(loads[0].isEmpty());
    EXPECT_TRUE(clears[0].isEmpty());

    // The owner fills the menu each time it is about to show, as the main window does.
    QMenu& menu = *p.pane.sample_menu();
    QSignalSpy about_to_show(&menu, &QMenu::aboutToShow);
    bool shown = false;
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&] {
        // The menu is refilled at every opening, so without clearing it first the entries would
        // pile up.
        menu.clear();
        menu.addAction("Speech (female)");
        // aboutToShow fires before the menu is visible, so the check waits for the next turn of
        // the event loop. The timer also closes the menu: the button blocks while its menu is
        // open, and the press below would otherwise not return.
        QTimer::singleShot(0, &menu, [&] {
            shown = menu.isVisible();
            menu.close();
        });
    });
    QTest::mousePress(p.pane.sample_btn(), Qt::LeftButton);  // opens on the press
    // Waits for the menu to have been announced and closed again, whichever way the press was
    // handled.
    ASSERT_TRUE(pump_until([&] { return about_to_show.count() == 1 && !menu.isVisible(); }));
    EXPECT_TRUE(shown);
    // Still 1 from the click on the load button: opening the sample menu asks for no file.
    EXPECT_EQ(loads.count(), 1);
}

// ---- pictures ----

// A file on its way: its name and a bar filled to the share read, beside the reference still shown,
// in the present language; gone once the file has come.
TEST(EchoReferencePane, AFileBeingReadShowsItsNameAndABarBesideThePlot) {
    test_application();
    set_plot_defaults();
    Pane p(true);
    p.pane.resize(900, 160);
    p.pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.pane));
    p.pane.set_audio(reference(), 8000);
    QLabel& label = *p.probe.reading_label();
    QProgressBar& bar = *p.probe.reading_bar();
    EXPECT_FALSE(label.isVisible() || bar.isVisible()) << "nothing read yet";

    // The name is passed bare and the surrounding wording is the pane's, which is why that wording
    // can be translated while the file is still being read.
    p.pane.set_reading(QStringLiteral("hour.wav"), 40);
    ASSERT_TRUE(pump_until([&] { return bar.isVisible(); }));
    EXPECT_EQ(label.text(), QString::fromUtf8("Reading hour.wav…"));
    EXPECT_EQ(bar.value(), 40);
    EXPECT_EQ(p.page(), 0) << "the reference stays shown meanwhile";
    const QImage shown = grab_png(bar, "echo_reference_pane_reading");
    // The bar's chunk, drawn in shades of the highlight colour; its text and ground are grey.
    const QColor chunk = bar.palette().color(QPalette::Highlight);
    // The saturation limit drops greys, and the hue window accepts lighter and darker shades of
    // the highlight colour.
    const auto filled = [chunk](QColor c) { return c.saturation() > 60 && std::abs(c.hue() - chunk.hue()) < 20; };
    const int w = shown.width(), h = shown.height();
    EXPECT_GT(count_pixels(shown, filled, QRect(0, 0, w / 4, h)), 20) << "filled from the left";
    // The last quarter begins at 75 % of the width, well beyond a fill of 40 %, so no highlight
    // pixel may occur there.
    EXPECT_EQ(count_pixels(shown, filled, QRect(w * 3 / 4, 0, w / 4, h)), 0) << "to about 40 %";

    MarkingTranslator translator("EchoReferencePane");
    QCoreApplication::installTranslator(&translator);
    // The line is built anew from the stored file name, since no further set_reading() call is
    // made here.
    ASSERT_TRUE(pump_until([&] { return label.text() == QString::fromUtf8("«Reading hour.wav…»"); }))
        << label.text().toStdString();
    QCoreApplication::removeTranslator(&translator);
    ASSERT_TRUE(pump_until([&] { return label.text() == QString::fromUtf8("Reading hour.wav…"); }));

    // No value ends the reading display and hides the label and the bar together.
    p.pane.set_reading(std::nullopt);
    EXPECT_FALSE(label.isVisible() || bar.isVisible());
}

TEST(EchoReferencePane, TheReferenceInksGreyAndTheMissingTextInks666) {
    test_application();
    set_plot_defaults();
    Pane p(false);
    p.pane.resize(700, 160);
    p.pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.pane));
    p.pane.set_x_limits(0.0, 1.0);
    // Given before the audio, so the range to show is already known when the curve arrives.
    p.pane.set_initial_x_range(0.0, 1.0);
    p.pane.set_audio(reference(), 8000);
    ASSERT_TRUE(pump_until([&] { return p.pane.plot()->isVisible(); }));
    // Demands the exact colour. Blended pixels at the edges of a stroke do not count, so the
    // threshold below rests on fully inked ones.
    const auto curve_grey = [](QColor c) { return c.rgb() == QColor("#b0b0b0").rgb(); };
    const QImage audio = grab_png(*p.pane.plot(), "echo_reference_pane_audio");
    EXPECT_GT(count_pixels(audio, curve_grey), 300) << "the curve's strokes";

    p.pane.show_missing();
    ASSERT_TRUE(pump_until([&] { return p.probe.placeholder()->isVisible(); }));
    const QImage missing = grab_png(*p.probe.stack_host(), "echo_reference_pane_missing");
    const auto text_ink = [](QColor c) { return c.rgb() == QColor("#666666").rgb(); };
    // Looks at the middle half of the width, where centred text must leave ink.
    const QRect centre(missing.width() / 4, 0, missing.width() / 2, missing.height());
    EXPECT_GT(count_pixels(missing, text_ink, centre), 50) << "the italic text is inked in #666";
    // The leftmost eighth must stay free of text ink, which left-aligned text would break.
    EXPECT_EQ(count_pixels(missing, text_ink, QRect(0, 0, missing.width() / 8, missing.height())), 0) << "centred";
}

}  // namespace
}  // namespace tarkel::views
