#include "gui/model/gui_constants.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <cstdlib>
#include <string>

namespace tarkel::gui {
namespace {

using views::testing::count_pixels;
using views::testing::grab_png;

// A toolbar button as the main window makes one: the object name under the window's style sheet.
struct StyledButton {
    QWidget host;
    QPushButton* button = new QPushButton("Add Recorder");

    StyledButton() {
        host.setStyleSheet(QString::fromUtf8(TOOLBAR_QSS.data(), static_cast<qsizetype>(TOOLBAR_QSS.size())));
        auto* layout = new QHBoxLayout(&host);
        layout->setContentsMargins(6, 6, 6, 6);
        button->setObjectName("toolbar_btn");
        button->setCheckable(true);
        layout->addWidget(button);
        host.show();
    }
    QImage grab(const std::string& name) {
        views::testing::pump_until([] { return false; }, std::chrono::milliseconds(30));
        return grab_png(*button, name);
    }
};

// The face colour: the pixel left of the text, inside the 1 px border and the 3 px corner.
QColor face(const QImage& image) { return image.pixelColor(4, image.height() / 2); }

// The text's own colour: the pixel farthest from the face (glyph stems are fully covered, their
// edges blend toward the face), and how many pixels the text covers at least half-way.
struct TextInk {
    QColor colour;
    int pixels = 0;
};

TextInk text_ink(const QImage& image) {
    const QColor background = face(image);
    auto distance = [&](QColor c) {
        return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
               std::abs(c.blue() - background.blue());
    };
    TextInk ink;
    int farthest = 0;
    const QRect inside = image.rect().adjusted(3, 3, -3, -3);  // the border and its corners left out
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (const int d = distance(image.pixelColor(x, y)); d > farthest)
                farthest = d, ink.colour = image.pixelColor(x, y);
    ink.pixels = count_pixels(
        image, [&](QColor c) { return 2 * distance(c) >= farthest; }, inside);
    return ink;
}

TEST(ToolbarStyle, UncheckedCheckedAndDisabledButtons) {
    views::testing::test_application();
    StyledButton styled;
    struct State {
        const char* name;
        bool checked;
        bool enabled;
        QColor face;
        QColor border;
        QColor text;
    };
    const State states[] = {
        {"unchecked", false, true, QColor("#f5f5f5"), QColor("#b0b0b0"), QColor("#1f1f1f")},
        {"checked", true, true, QColor("#2ea043"), QColor("#238636"), QColor("white")},
        {"disabled", false, false, QColor("#f5f5f5"), QColor("#b0b0b0"), QColor("#8a8a8a")},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        styled.button->setChecked(state.checked);
        styled.button->setEnabled(state.enabled);
        const QImage image = styled.grab(std::string("toolbar_btn_") + state.name);
        EXPECT_EQ(face(image), state.face);
        EXPECT_EQ(image.pixelColor(0, image.height() / 2), state.border);
        const TextInk ink = text_ink(image);
        EXPECT_EQ(ink.colour, state.text);
        EXPECT_GT(ink.pixels, 40) << "the label's letters";
    }
}

}  // namespace
}  // namespace tarkel::gui
