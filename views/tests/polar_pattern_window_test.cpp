/*
 * Drives the polar pattern window, its picture label and the name it suggests for a saved figure,
 * on the test's own thread. The windows here stand on held services: started workers are stored
 * instead of run, so results enter by calling display through the probe, and file dialogs answer
 * from a queue filled beforehand. Checks then read the private widgets through the same probe. The
 * session stimulus is static and outlives a window, so the tests that depend on it set it before
 * they build one.
 */
#include "views/polar_pattern_window.h"

#include "foundation/file_io.h"
#include "foundation/i18n.h"
#include "foundation/tests/test_support.h"
#include "views/cascading_combo_box.h"
#include "views/figure_label.h"
#include "views/png_figure_renderer.h"
#include "views/selector_roles.h"
#include "views/tests/plot_samples.h"
#include "views/tests/polar_window_fakes.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QTranslator>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

using testing::HeldPolarServices;
using testing::PolarPatternWindowProbe;
using testing::test_application;

// A PNG of `size` filled with `colour`.
std::string png_of(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    // The buffer writes straight into `bytes` without owning it, so the array is declared first
    // and holds the whole PNG once save returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// QPixmap has no comparison of contents, while QImage compares pixel by pixel, hence the
// conversion.
QImage shown(const FigureLabel& label) { return label.pixmap().toImage(); }

TEST(FigureLabel, ShowsItsPictureScaledFromTheFullOneEveryTime) {
    // Qt needs its application object before the first widget or pixmap exists, so this comes
    // ahead of the label.
    test_application();
    FigureLabel label;
    EXPECT_EQ(label.minimumSize(), QSize(320, 240));
    EXPECT_EQ(label.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(label.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(label.alignment(), Qt::AlignCenter);
    label.show();  // a hidden widget's resize events wait for its show
    label.resize(400, 300);
    EXPECT_TRUE(label.pixmap().isNull()) << "empty when new and after a resize";

    // A wide picture fills the width, a tall one the height; a small one is enlarged.
    struct Row {
        // The scale is the smaller of the two side ratios. In the 400x300 label, 800x200 gives
        // min(0.5, 1.5) = 0.5 and so 400x100; 100x600 gives min(4, 0.5) = 0.5 and so 50x300; 40x30
        // gives 10 both ways and fills the label.
        QSize picture;
        QSize want;
    } rows[] = {{{800, 200}, {400, 100}}, {{100, 600}, {50, 300}}, {{40, 30}, {400, 300}}};
    for (const Row& row : rows) {
        label.set_png(png_of(row.picture, Qt::red));
        EXPECT_EQ(label.pixmap().size(), row.want);
    }

    // None, empty and junk bytes after a picture: empty.
    for (const std::optional<std::string_view> data :
         {std::optional<std::string_view>(), std::optional<std::string_view>(""),
          std::optional<std::string_view>("not a png at all")}) {
        // A valid picture goes in before each bad input, so an empty label afterwards can only
        // come from that input and not from the round before.
        label.set_png(png_of({50, 50}, Qt::blue));
        ASSERT_FALSE(label.pixmap().isNull());
        label.set_png(data);
        EXPECT_TRUE(label.pixmap().isNull());
        // The full-size source has to go as well as the scaled pixmap; if it stayed, the next
        // resize would bring the old picture back.
        EXPECT_FALSE(label.full_picture());
    }

    // Shrinking to the minimum and back shows exactly one scaling of the original.
    QImage gradient(900, 600, QImage::Format_RGB32);
    // Every pixel row and column differs from its neighbours, so scaling twice gives other pixels
    // than scaling once; a flat colour would hide the difference. Pixel (300, 10), for example, is
    // (44, 10, 184), since 3000 % 256 is 184.
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 900; ++x) gradient.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    gradient.save(&buffer, "PNG");
    label.set_png(bytes.toStdString());
    label.resize(320, 240);
    // The width limits here: 320/900 is less than 240/600, and 600 * 320/900 is 213.3, which
    // becomes 213.
    EXPECT_EQ(label.pixmap().size(), QSize(320, 213));
    // Growing again is the telling step: a label that enlarged its 320x213 pixmap would show a
    // blurred picture and fail the comparison below.
    label.resize(600, 400);
    const QImage want =
        QPixmap::fromImage(gradient).scaled(QSize(600, 400), Qt::KeepAspectRatio, Qt::SmoothTransformation).toImage();
    // QImage equality also compares the pixel format, and a pixmap may come back in another one,
    // so both sides are brought to RGB32 first.
    EXPECT_TRUE(shown(label).convertToFormat(QImage::Format_RGB32) == want.convertToFormat(QImage::Format_RGB32));
}

// A window over held services, its probe and its services.
struct Window {
    // Members are built in this order and destroyed in reverse: the application exists before any
    // widget, the services before the window that takes them, and the window outlives the probe's
    // reference to it.
    QApplication& application = test_application();
    HeldPolarServices held;
    PolarPatternWindow window{held.services()};
    PolarPatternWindowProbe probe{window};
};

// The name and mode carry &, <, > and double quotes so that the rich-text title has something to
// escape.
polar::PolarRequest quad_request() {
    polar::PolarRequest r;
    r.tarkel = "A&B <x>";
    r.mode = "Delay \"and\" Sum";
    r.out_sr = 48000;
    r.entry.tarkel = r.tarkel;
    r.entry.measurement_id = 7;
    r.entry.file = "7.npz";
    return r;
}

// The result is filled while it is still mutable and handed out as a pointer to const, the form
// display takes.
std::shared_ptr<const polar::PolarResult> warning_result(std::vector<std::string> warnings) {
    auto r = std::make_shared<polar::PolarResult>();
    r->warnings = std::move(warnings);
    return r;
}

// Kinds are not checked against the window's tabs, which lets a test pass one that has no tab.
polar::FigureMap map_of(std::vector<std::pair<std::string, std::string>> entries) {
    polar::FigureMap map;
    for (auto& [kind, png] : entries) map.insert(kind, png);
    return map;
}

TEST(PolarPatternWindow, IsBuiltAsItsLayoutSays) {
    // An earlier test in the same process may have left another choice in this static, so it is
    // set before the window reads it.
    PolarPatternWindow::_session_stimulus() = "speech";
    Window w;
    const PolarPatternWindowProbe& p = w.probe;
    EXPECT_EQ(w.window.windowTitle(), "Acoustic Measurements");
    EXPECT_EQ(w.window.size(), QSize(1000, 780));
    EXPECT_FALSE(w.window.isModal());
    EXPECT_FALSE(w.window.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(p.title()->text(), "");
    EXPECT_EQ(p.title()->textFormat(), Qt::RichText);
    EXPECT_TRUE(p.title()->wordWrap());
    EXPECT_EQ(p.stimulus_label()->text(), "Stimulus:");
    ASSERT_EQ(p.stimulus()->count(), 2);
    EXPECT_EQ(p.stimulus()->itemData(0).toString(), "sweep");
    EXPECT_EQ(p.stimulus()->itemText(0), "Sweep");
    EXPECT_EQ(p.stimulus()->itemData(1, DescriptionRole).toString(),
              "12 s of speech; the output's level on the\nframes where the speech is active. The track\n"
              "runs exactly as configured, AI included, so\nnonlinear and AI modes can be judged.");
    // Three line breaks, so four lines of description.
    EXPECT_EQ(p.stimulus()->itemData(0, DescriptionRole).toString().count('\n'), 3);
    EXPECT_EQ(w.window.stimulus(), "speech") << "the first window starts on speech";
    ASSERT_EQ(p.tabs()->count(), 5);
    const char* titles[] = {"Polar Plot", "Heatmap", "Sensitivity", "Noise PSD", "SNR"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p.tabs()->tabText(i), titles[i]);
        // The tab titles and KINDS are parallel lists: index i must name the same figure in both,
        // or a picture lands under the wrong heading.
        EXPECT_EQ(p.tabs()->widget(i), p.figure(PolarPatternWindow::KINDS[static_cast<std::size_t>(i)]));
        EXPECT_TRUE(p.figure(PolarPatternWindow::KINDS[static_cast<std::size_t>(i)])->pixmap().isNull());
    }
    EXPECT_FALSE(p.progress_bar()->isTextVisible());
    EXPECT_EQ(p.progress_text()->text(), "");
    EXPECT_EQ(p.note()->text(), "");
    EXPECT_EQ(p.note()->styleSheet(), "color: palette(mid); font-style: italic;");
    EXPECT_TRUE(p.note()->wordWrap());
    EXPECT_EQ(p.note()->textFormat(), Qt::PlainText) << "outside text is never markup";
    EXPECT_EQ(p.progress_text()->textFormat(), Qt::PlainText);
    EXPECT_EQ(p.save_btn()->text(), "Save PNG…");
    EXPECT_FALSE(p.save_btn()->isEnabled());
    EXPECT_EQ(p.close_btn()->text(), "Close");
    EXPECT_TRUE(p.close_btn()->isEnabled());

    // The layout: margins 10, the tabs (in the canvas that holds them or a first run's progress)
    // take the spare height, bar and text 1 : 2, Save left of Close.
    auto* layout = qobject_cast<QVBoxLayout*>(w.window.layout());
    // The lines below dereference the layout, so a null one has to end the test here.
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->contentsMargins(), QMargins(10, 10, 10, 10));
    EXPECT_EQ(layout->stretch(layout->indexOf(p.canvas())), 1);
    EXPECT_EQ(p.canvas()->currentWidget(), p.tabs()) << "no run yet: the empty tabs";
    // The window grows from 780 to 1200 in height, so there is plenty of spare space, and the tabs
    // pass 900 only if they receive it.
    w.window.resize(1000, 1200);
    w.window.show();
    // Geometry is settled by the layout once the window is shown and events have run; reading it
    // earlier would give stale rectangles.
    testing::pump_for(std::chrono::milliseconds(20));
    EXPECT_GT(p.tabs()->height(), 900);
    EXPECT_LT(p.save_btn()->geometry().right(), p.close_btn()->geometry().left());
    // QRect::right() is left + width - 1, so a button flush with the margin ends at 989, one off
    // the 990 written here and within the tolerance.
    EXPECT_NEAR(p.close_btn()->geometry().right(), 1000 - 10, 2);
    EXPECT_NEAR(p.progress_text()->width(), 2 * p.progress_bar()->width(), 30);
    EXPECT_LT(p.stimulus()->geometry().right(), 400) << "the selector at the left of its row";

    // The title line, escaped.
    w.window.set_request(quad_request());
    EXPECT_EQ(p.title()->text(), "<b>A&amp;B &lt;x&gt;</b> · Delay &quot;and&quot; Sum · 48000 Hz · Speech · ID 7");
    polar::PolarRequest no_id = quad_request();
    // Without an id the title drops the whole last part, its separator included.
    no_id.entry.measurement_id.reset();
    w.window.set_request(no_id);
    EXPECT_EQ(p.title()->text(), "<b>A&amp;B &lt;x&gt;</b> · Delay &quot;and&quot; Sum · 48000 Hz · Speech");
}

TEST(PolarPatternWindow, TheSessionStimulusIsWhatAUserLastPicked) {
    PolarPatternWindow::_session_stimulus() = "speech";
    Window first;
    EXPECT_EQ(PolarPatternWindow::_session_stimulus(), "speech") << "construction picks nothing";
    first.window.set_request(quad_request());
    // Changing the index from code counts as a pick: it stores the choice for later windows and
    // rebuilds the title at once.
    first.probe.stimulus()->setCurrentIndex(0);
    EXPECT_EQ(PolarPatternWindow::_session_stimulus(), "sweep");
    EXPECT_TRUE(first.probe.title()->text().endsWith(" · Sweep · ID 7"));
    Window second;
    EXPECT_EQ(second.window.stimulus(), "sweep");
    // The static outlives this test, so the starting value is put back.
    PolarPatternWindow::_session_stimulus() = "speech";
}

TEST(PolarPatternWindow, ALanguageChangeRelabelsTheFixedTextsOnly) {
    PolarPatternWindow::_session_stimulus() = "speech";
    Window w;
    w.window.set_request(quad_request());
    // This sets the run's own texts, "Done." and the warning, which the language change must leave
    // alone.
    w.probe.display({}, warning_result({"a warning"}));
    w.probe.tabs()->setCurrentIndex(2);
    const auto qm = foundation::qm_path("fr");
    ASSERT_TRUE(qm);
    QTranslator french;
    ASSERT_TRUE(french.load(QString::fromStdString(qm->string())));
    QCoreApplication::installTranslator(&french);
    // Installing a translator only queues the change for top-level windows, so it is delivered
    // here before any text is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    // The lookup happens at each call, so this gives French only while the translator is
    // installed. A text absent from the catalogue comes back unchanged, which is why the window
    // title is also checked to differ from the English.
    const auto fr = [](const char* text) { return QCoreApplication::translate("PolarPatternWindow", text); };
    EXPECT_EQ(w.window.windowTitle(), fr("Acoustic Measurements"));
    EXPECT_NE(w.window.windowTitle(), "Acoustic Measurements");
    EXPECT_EQ(w.probe.stimulus_label()->text(), fr("Stimulus:"));
    EXPECT_EQ(w.probe.stimulus()->itemText(1), fr("Speech"));
    EXPECT_EQ(w.probe.tabs()->tabText(3), fr("Noise PSD"));
    EXPECT_EQ(w.probe.save_btn()->text(), fr("Save PNG…"));
    EXPECT_EQ(w.probe.close_btn()->text(), fr("Close"));
    EXPECT_TRUE(w.probe.title()->text().contains(" · " + fr("Speech") + " · ID 7"));
    EXPECT_EQ(w.probe.progress_text()->text(), "Done.") << "run texts stay as they were set";
    EXPECT_EQ(w.probe.note()->text(), "a warning");
    EXPECT_EQ(w.probe.tabs()->currentIndex(), 2);
    EXPECT_EQ(w.window.stimulus(), "speech");
    QCoreApplication::removeTranslator(&french);
    // Removing the translator queues a second change. Delivering it returns the window to its
    // source texts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    EXPECT_EQ(w.window.windowTitle(), "Acoustic Measurements");
}

TEST(PolarPatternWindow, DisplayShowsEachKindInItsTab) {
    Window w;
    const std::string png = png_of({90, 60}, Qt::darkGreen);
    auto result = std::make_shared<polar::PolarResult>();
    result->warnings = {"one", "two", "three"};
    // Four cases in one map: decodable pictures, bytes that are no picture, a kind without a tab,
    // and "snr" left out.
    w.probe.display(map_of({{"polar", png}, {"heatmap", png}, {"sensitivity", "junk"}, {"noise", png}, {"extra", png}}),
                    result);
    for (const char* kind : {"polar", "heatmap", "noise"})
        EXPECT_FALSE(w.probe.figure(kind)->pixmap().isNull()) << kind;
    EXPECT_TRUE(w.probe.figure("sensitivity")->pixmap().isNull()) << "undecodable bytes";
    EXPECT_TRUE(w.probe.figure("snr")->pixmap().isNull()) << "no snr";
    ASSERT_NE(w.probe.pngs().find("extra"), nullptr) << "kept, shown nowhere";
    EXPECT_TRUE(w.probe.save_btn()->isEnabled());
    EXPECT_EQ(w.probe.note()->text(), "one\ntwo\nthree");
    // Value 1 of maximum 1 draws a full bar; a maximum of 0 would make it a busy indicator.
    EXPECT_EQ(w.probe.progress_bar()->maximum(), 1);
    EXPECT_EQ(w.probe.progress_bar()->value(), 1);
    EXPECT_EQ(w.probe.progress_text()->text(), "Done.");
    EXPECT_EQ(w.probe.result(), result);

    w.probe.display({}, std::make_shared<const polar::PolarResult>());
    for (const std::string_view kind : PolarPatternWindow::KINDS) EXPECT_TRUE(w.probe.figure(kind)->pixmap().isNull());
    EXPECT_EQ(w.probe.note()->text(), "") << "no warnings clear an earlier note";
    // The button follows whether a result was displayed, not whether there are figures, so saving
    // has to check for itself that the tab in front has bytes.
    EXPECT_TRUE(w.probe.save_btn()->isEnabled());
}

TEST(PolarPatternWindow, SuggestedNames) {
    // Letters and digits stay, including é, ½ and ²; each other character becomes one underscore,
    // runs are not merged, and underscores at the very start are dropped. "Kit A (beam) · 1.2" has
    // four such characters between "beam" and "1", hence four underscores. «Test» loses the
    // leading one but keeps the trailing one, which meets the separator as "Test__sweep".
    struct Row {
        const char* title;
        const char* stimulus;
        const char* kind;
        const char* want;
    } rows[] = {
        {"Kit A (beam) · 1.2", "speech", "polar", "Kit_A__beam____1_2_speech_polar.png"},
        {"", "sweep", "heatmap", "sweep_heatmap.png"},
        {"Mic (x)", "speech", "snr", "Mic__x__speech_snr.png"},
        {"«Test»", "sweep", "noise", "Test__sweep_noise.png"},
        {"Café 2", "speech", "sensitivity", "Café_2_speech_sensitivity.png"},
        {"½ dB²", "speech", "noise", "½_dB²_speech_noise.png"},
        {"—a—", "sweep", "snr", "a__sweep_snr.png"},
        {"e\u0301", "sweep", "polar", "e__sweep_polar.png"},        // a combining accent: one underscore
        {"ok\U0001F600", "sweep", "polar", "ok__sweep_polar.png"},  // an emoji: one underscore
    };
    for (const Row& row : rows)
        EXPECT_EQ(suggested_figure_name(row.title, row.stimulus, row.kind), row.want) << row.title;
}

TEST(PolarPatternWindow, SaveWritesTheBytesOfTheTabInFront) {
    const tarkel::testing::TempDir temp;
    Window w;
    auto result = std::make_shared<polar::PolarResult>();
    // The suggested name checked below is built from this title and stimulus; the space, dot and
    // space turn into three underscores.
    result->title = "Kit · Beam";
    result->stimulus = "sweep";
    const std::string png = png_of({30, 20}, Qt::red);
    // The two kinds hold different bytes, so saving the wrong tab would show in the file.
    w.probe.display(map_of({{"polar", "P"}, {"heatmap", png}}), result);

    // Nothing to save: no dialog.
    w.probe.tabs()->setCurrentIndex(4);
    w.probe.save();
    EXPECT_TRUE(w.held.dialogs->calls.empty());

    // The bytes of the tab in front, under the name typed, taken before the dialog opens.
    w.probe.tabs()->setCurrentIndex(1);
    const auto target = temp.path() / "typed";
    w.held.dialogs->file_names.push_back(QString::fromStdString(target.string()));
    w.probe.save();
    ASSERT_EQ(w.held.dialogs->calls.size(), 1u);
    EXPECT_EQ(w.held.dialogs->calls[0].kind, "save_file_name");
    EXPECT_EQ(w.held.dialogs->calls[0].caption, "Save Figure");
    EXPECT_EQ(w.held.dialogs->calls[0].dir_or_text, "Kit___Beam_sweep_heatmap.png");
    EXPECT_EQ(w.held.dialogs->calls[0].filter, "PNG image (*.png)");
    EXPECT_EQ(foundation::read_file(target), png) << "no suffix added";

    // A cancelled dialog writes nothing.
    w.probe.save();
    // No file name was queued this time, which the scripted dialog treats as a cancel: it opened,
    // and nothing followed.
    EXPECT_EQ(w.held.dialogs->calls.size(), 2u);

    // A failing write: one warning, the old file and the window as they were.
    std::filesystem::create_directory(temp.path() / "dir");
    // A directory cannot be opened as a file for writing, so the write fails without any change of
    // permissions.
    w.held.dialogs->file_names.push_back(QString::fromStdString((temp.path() / "dir").string()));
    w.probe.save();
    // Two calls from before, then this file dialog and the warning that follows it.
    ASSERT_EQ(w.held.dialogs->calls.size(), 4u);
    EXPECT_EQ(w.held.dialogs->calls[3].kind, "warning");
    EXPECT_EQ(w.held.dialogs->calls[3].caption, "Save Figure");
    EXPECT_EQ(w.held.dialogs->calls[3].dir_or_text.toStdString(),
              "cannot write " + (temp.path() / "dir").string() + ": Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(temp.path() / "dir"));
    EXPECT_TRUE(w.probe.save_btn()->isEnabled());
}

TEST(PolarPatternWindow, SaveKeepsTheBytesTakenBeforeTheDialog) {
    const tarkel::testing::TempDir temp;
    Window w;
    auto first = std::make_shared<polar::PolarResult>();
    first->stimulus = "sweep";
    w.probe.display(map_of({{"polar", "old bytes"}}), first);
    const auto target = temp.path() / "f.png";
    w.held.dialogs->file_names.push_back(QString::fromStdString(target.string()));
    // A run finishing while the dialog is open shows new figures.
    w.held.dialogs->while_open = [&](const auto&) { w.probe.display(map_of({{"polar", "new bytes"}}), first); };
    w.probe.save();
    // Proves the hook ran; otherwise the file check below would pass without testing anything.
    EXPECT_EQ(*w.probe.pngs().find("polar"), "new bytes");
    EXPECT_EQ(foundation::read_file(target), "old bytes");
}

TEST(PolarPatternWindow, APictureOfRealFiguresShowsTheCurveAndAFullBar) {
    Window w;
    // Made after the window, whose first member sets up the application that drawing text needs.
    PngFigureRenderer renderer;
    const auto result = std::make_shared<const polar::PolarResult>(testing::delay_and_sum_result());
    w.probe.display(polar::render_figures(*result, renderer), result);
    w.window.show();
    testing::pump_for(std::chrono::milliseconds(50));
    const QImage picture = w.window.grab().toImage();
    const QColor first = QColor(plot::color_cycle()[0].r, plot::color_cycle()[0].g, plot::color_cycle()[0].b);
    const QRect tab = w.probe.tabs()->geometry();
    // The label shows a smoothly scaled copy of the figure, which blends thin lines with their
    // background, so the colour match is loose.
    EXPECT_GT(testing::count_pixels(
                  picture, [&](QColor c) { return testing::near(c, first, 30); }, tab),
              200);
    const QRect bar = w.probe.progress_bar()->geometry();
    const QImage bar_picture = w.probe.progress_bar()->grab().toImage();
    const QColor chunk = w.probe.progress_bar()->palette().color(QPalette::Highlight);
    // The grab has the bar's own coordinates, so the area starts from 0 and not from the bar's
    // place in the window. It covers 80 to 90 percent of the width: for a 300 pixel bar, x from
    // 240 up to 270, short of the border.
    EXPECT_GT(testing::count_pixels(
                  bar_picture, [&](QColor c) { return testing::near(c, chunk, 40); },
                  QRect(bar.width() * 8 / 10, 0, bar.width() / 10, bar.height())),
              0)
        << "full to its right end";
    // The note in the palette's mid grey.
    w.probe.display({}, warning_result({"WWWWWWWW"}));
    testing::pump_for(std::chrono::milliseconds(20));
    const QImage note = w.probe.note()->grab().toImage();
    const QColor mid = w.probe.note()->palette().color(QPalette::Mid);
    // Wide letters give enough solid strokes for the count, as the edges of glyphs are blended and
    // may miss the colour.
    EXPECT_GT(testing::count_pixels(note, [&](QColor c) { return testing::near(c, mid, 40); }), 20);
    EXPECT_EQ(testing::count_pixels(note, [](QColor c) { return c.lightness() < 40; }), 0) << "not black";
}

}  // namespace
}  // namespace tarkel::views
