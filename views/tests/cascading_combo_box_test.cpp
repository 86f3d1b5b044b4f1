/*
 * Tests a CascadingComboBox mostly against plain QComboBoxes: widths against a formula taken from
 * a plain copy, faces by comparing grabbed pixels, and the wheel by sending the same event to both
 * kinds. The sizing tests build each expected width from the parts plain_hint(), chrome(), slack()
 * and chip_room() give, measured on the live combo, so no pixel count depends on the font in use.
 * The pixel tests mostly take their combos from face(), which fixes size and focus so that two
 * images differ just by what a test changed. CascadingComboBoxProbe reads the private members.
 * Tests that create widgets call test_application() first, because a QWidget needs a QApplication.
 */
#include "views/cascading_combo_box.h"

#include "kits/kit_registry.h"
#include "views/dev_badge.h"
#include "views/selector_roles.h"
#include "views/tests/cascading_combo_box_probe.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtGui/QFontMetrics>
#include <QtGui/QStandardItemModel>
#include <QtGui/QWheelEvent>
#include <QtTest/QSpontaneKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarkel::views {
namespace {

using testing::CascadingComboBoxProbe;
using testing::difference;
using testing::grab_png;
using testing::test_application;

// Compile-time constants: they hold before any QApplication exists.
static_assert(DescriptionRole == Qt::UserRole + 1 && SourceKeyRole == Qt::UserRole + 2 &&
              DescriptionKeyRole == Qt::UserRole + 3 && HwIdRole == Qt::UserRole + 4 &&
              VariantKeyRole == Qt::UserRole + 5 && KitImagePathRole == Qt::UserRole + 6 &&
              DevOnlyRole == Qt::UserRole + 8 && MenuGroupRole == Qt::UserRole + 9);

TEST(SelectorRoles, LeaveUserRolePlusSevenFreeAndShareTheKitSeparator) {
    for (int role : {DescriptionRole, SourceKeyRole, DescriptionKeyRole, HwIdRole, VariantKeyRole, KitImagePathRole,
                     DevOnlyRole, MenuGroupRole})
        EXPECT_NE(role, Qt::UserRole + 7);
    // Spelled as UTF-8 bytes, so the expectation does not depend on how this source file is
    // encoded.
    EXPECT_EQ(kits::GROUP_LEVEL_SEP, "\x20\xC2\xB7\x20");  // a blank, U+00B7 MIDDLE DOT, a blank
}

// The plain QComboBox hint for the same items, font and sizing policy: the reference the face's
// frame-and-arrow allowance is taken from.
QSize plain_hint(const CascadingComboBox& combo) {
    // Built afresh on each call from the combo's present state, so a helper that calls this stays
    // right after a test changes items or font.
    QComboBox plain;
    plain.setFont(combo.font());
    plain.setSizeAdjustPolicy(combo.sizeAdjustPolicy());
    plain.setMinimumContentsLength(combo.minimumContentsLength());
    // Copies raw item texts and no role data, so neither a display function nor a development flag
    // can reach the reference hint.
    for (int i = 0; i < combo.count(); ++i) plain.addItem(combo.itemText(i));
    return plain.sizeHint();
}

// Measures the raw item texts, not the displayed names, because plain_hint() is built from raw
// texts too and the two must cancel in chrome(). Gives 0 for an empty combo.
int widest_raw_advance(const CascadingComboBox& combo) {
    int widest = 0;
    for (int i = 0; i < combo.count(); ++i)
        widest = std::max(widest, combo.fontMetrics().horizontalAdvance(combo.itemText(i)));
    return widest;
}

// Frame and arrow allowance: the plain hint less its widest text. With a hint of 100 and a widest
// text of 70 it is 30. Under a policy that ignores the contents the hint can be narrower than the
// text, say 40 against 200, and the result is held at 0 instead of going negative.
int chrome(const CascadingComboBox& combo) {
    return std::max(plain_hint(combo).width() - widest_raw_advance(combo), 0);
}

// The 10 is the gap between name and chip that the chip's pixel test also expects; the rest is the
// badge's own width in the combo's font.
int chip_room(const CascadingComboBox& combo) { return 10 + dev_badge_size(combo.font()).width(); }

int advance(const CascadingComboBox& combo, const QString& text) { return combo.fontMetrics().horizontalAdvance(text); }

// One "M" of extra width that sizeHint() is expected to add. The minimum pinned by
// refresh_display_width() does not include it.
int slack(const CascadingComboBox& combo) { return advance(combo, "M"); }

TEST(CascadingComboBoxFace, SizesToTheShownTextWithChromeSlackAndChipRoom) {
    test_application();
    const QString id = "k1abcd";
    const QString long_name = "Kit One with a thirty-char nam";
    ASSERT_EQ(long_name.size(), 30);
    const QString very_long(200, QChar('w'));
    // One row of the table: arrange() brings a fresh combo into the state under test, then width()
    // computes the expected hint width from that same combo.
    struct Case {
        const char* name;
        std::function<void(CascadingComboBox&)> arrange;
        std::function<int(const CascadingComboBox&)> width;  // none: the plain hint
    };
    // Some lambdas capture id, long_name and very_long by reference, and one display function
    // keeps such references. That holds because the combos live inside the loop below and die
    // before these locals.
    const std::vector<Case> cases = {
        {"empty combo", [](CascadingComboBox&) {}, nullptr},
        {"empty combo sized to the widest", [](CascadingComboBox& c) { c.set_size_to_widest(true); }, nullptr},
        {"no current row, current sizing",
         [](CascadingComboBox& c) {
             c.addItems({"Alpha", "A much longer item text"});
             // addItems() on an empty combo makes row 0 current, so the selection has to be
             // cleared explicitly to get a combo with items and no current row.
             c.setCurrentIndex(-1);
         },
         nullptr},
        {"no current row, widest sizing",
         [](CascadingComboBox& c) {
             c.addItems({"Alpha", "A much longer item text"});
             c.setCurrentIndex(-1);
             c.set_size_to_widest(true);
         },
         [](const CascadingComboBox& c) { return advance(c, "A much longer item text") + chrome(c) + slack(c); }},
        {"current sizing follows the current row",
         [](CascadingComboBox& c) {
             c.addItems({"Alpha", "A much longer item text"});
             // The longer item raises both the plain hint and the widest raw text by the same
             // amount, so chrome() is unaffected and the expected width rests on "Alpha" alone.
             c.setCurrentIndex(0);
         },
         [](const CascadingComboBox& c) { return advance(c, "Alpha") + chrome(c) + slack(c); }},
        {"a 200-character item is capped at 64 average widths",
         [&](CascadingComboBox& c) {
             // The cap replaces the text's advance only: chrome and slack are still added on top
             // of the 64 average widths.
             c.addItems({"Short", very_long});
             c.set_size_to_widest(true);
         },
         [](const CascadingComboBox& c) { return c.fontMetrics().averageCharWidth() * 64 + chrome(c) + slack(c); }},
        {"a display function's longer name",
         [&](CascadingComboBox& c) {
             c.set_display_fn([&](const QString& text) { return text == id ? long_name : text; });
             // The raw id sets the chrome and the mapped name sets the text width, so a hint that
             // measured "k1abcd" would come out too narrow.
             c.addItem(id);
         },
         [&](const CascadingComboBox& c) { return advance(c, long_name) + chrome(c) + slack(c); }},
        {"a base hint narrower than the text gives no chrome",
         [&](CascadingComboBox& c) {
             c.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
             // Makes the plain hint about one character wide whatever the item says, which drives
             // chrome() to its lower bound of 0.
             c.setMinimumContentsLength(1);
             c.addItem("An item far wider than one character");
         },
         [](const CascadingComboBox& c) {
             // Guards the premise of the case. It is an EXPECT because ASSERT macros return
             // without a value, which a lambda returning int does not allow.
             EXPECT_EQ(chrome(c), 0) << "the case must have a base hint below the text";
             return advance(c, "An item far wider than one character") + slack(c);
         }},
        {"a development-only current row",
         [](CascadingComboBox& c) {
             c.addItems({"Plain", "Dev kit"});
             c.setItemData(1, true, DevOnlyRole);
             c.setCurrentIndex(1);
         },
         [](const CascadingComboBox& c) { return advance(c, "Dev kit") + chrome(c) + slack(c) + chip_room(c); }},
        {"a plain row after a development-only one",
         [](CascadingComboBox& c) {
             c.addItems({"Plain", "Dev kit"});
             c.setItemData(1, true, DevOnlyRole);
             c.setCurrentIndex(1);
             // Passing through the development-only row and back shows that the chip's room is
             // given up again when the current row is plain.
             c.setCurrentIndex(0);
         },
         [](const CascadingComboBox& c) { return advance(c, "Plain") + chrome(c) + slack(c); }},
        {"widest sizing with one development-only row elsewhere",
         [](CascadingComboBox& c) {
             c.addItems({"Plain and long", "Dev"});
             // Text and chip come from different rows here: the widest text is row 0's, the flag
             // is row 1's, and the expected width adds both. That way the face need not change
             // width when either row is selected. The flag is a string to show that it need not be
             // a bool.
             c.setItemData(1, QStringLiteral("yes"), DevOnlyRole);
             c.set_size_to_widest(true);
             c.setCurrentIndex(0);
         },
         [](const CascadingComboBox& c) { return advance(c, "Plain and long") + chrome(c) + slack(c) + chip_room(c); }},
        {"a development flag with a false value",
         [](CascadingComboBox& c) {
             c.addItem("Kit");
             // The role is present but holds 0: what counts is the value's truth, not whether data
             // was set.
             c.setItemData(0, 0, DevOnlyRole);
         },
         [](const CascadingComboBox& c) { return advance(c, "Kit") + chrome(c) + slack(c); }},
        {"a display function giving the empty text",
         [](CascadingComboBox& c) {
             // An empty result is taken as the name to show, with an advance of 0; the hint must
             // not fall back to the width of "k1".
             c.set_display_fn([](const QString&) { return QString(); });
             c.addItem("k1");
         },
         [](const CascadingComboBox& c) { return chrome(c) + slack(c); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        CascadingComboBox combo;
        row.arrange(combo);
        const QSize hint = combo.sizeHint();
        // Taken after arrange(), since it copies the sizing policy, minimum length and items the
        // case has just set.
        const QSize plain = plain_hint(combo);
        EXPECT_EQ(hint.width(), row.width ? row.width(combo) : plain.width());
        EXPECT_EQ(hint.height(), plain.height());
        // The minimum equals the hint, so a layout that honours minimum size hints does not
        // squeeze the face below its text.
        EXPECT_EQ(combo.minimumSizeHint(), hint);
    }
}

// The widths are measured once per set of items and font, and measured again after any change of
// either, however the change is made.
TEST(CascadingComboBoxFace, TheWidestSizingFollowsEveryChangeOfTheItemsAndTheFont) {
    test_application();
    CascadingComboBox combo;
    combo.set_size_to_widest(true);
    combo.addItems({"Alpha", "Beta"});
    // Recomputes the expectation from the current font and items at each call; the caller names
    // only the text that should now be the widest.
    const auto widest_is = [&](const QString& text) {
        EXPECT_EQ(combo.sizeHint().width(), advance(combo, text) + chrome(combo) + slack(combo)) << text.toStdString();
    };
    widest_is("Alpha");
    // Row 1 is not the current row, so the growth comes from measuring the whole list and not from
    // the shown text.
    combo.setItemText(1, "A much longer item text");
    widest_is("A much longer item text");
    combo.removeItem(1);
    widest_is("Alpha");
    combo.insertItem(0, "Inserted and wider");
    widest_is("Inserted and wider");
    QFont larger = combo.font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    // Kept so that the last check can prove real growth: widest_is() alone would also pass if the
    // new font had changed neither side.
    const int before = combo.sizeHint().width();
    combo.setFont(larger);
    widest_is("Inserted and wider");
    EXPECT_GT(combo.sizeHint().width(), before);
    combo.set_display_fn([](const QString& text) { return text + text; });
    // The doubled name has 36 characters, short enough that the cap of 64 average widths is not
    // expected to cut in.
    widest_is("Inserted and widerInserted and wider");
}

TEST(CascadingComboBoxFace, DisplayFunctionPinsAMinimumForTheWidestName) {
    test_application();
    CascadingComboBox combo;
    CascadingComboBoxProbe probe(combo);
    EXPECT_EQ(probe.full_display_width(), std::nullopt) << "no items, no function";
    combo.addItems({"k1", "k2"});
    EXPECT_EQ(probe.full_display_width(), std::nullopt) << "no function";
    // With no display function there is no width to pin, so the refresh leaves the minimum at its
    // default of 0.
    combo.refresh_display_width();
    EXPECT_EQ(combo.minimumWidth(), 0);

    combo.set_display_fn([](const QString& id) { return id == "k2" ? QStringLiteral("The Second Kit Of All") : id; });
    combo.setItemData(1, true, DevOnlyRole);  // only the current row counts under current sizing
    // The pinned width covers the widest mapped name, here that of the non-current row, plus
    // chrome. Slack and chip room are left out, although row 1 is flagged.
    const int pinned = advance(combo, "The Second Kit Of All") + chrome(combo);
    EXPECT_EQ(probe.full_display_width(), pinned);
    combo.refresh_display_width();
    EXPECT_EQ(combo.minimumWidth(), pinned);
    EXPECT_EQ(combo.currentText(), "k1");

    // Without the function the face measures raw texts again, and the pinned minimum stays.
    combo.set_display_fn(nullptr);
    combo.refresh_display_width();
    EXPECT_EQ(combo.minimumWidth(), pinned);
    EXPECT_EQ(combo.sizeHint().width(), advance(combo, "k1") + chrome(combo) + slack(combo));
}

TEST(CascadingComboBoxFace, SelectingADisabledItemEnablesItForGood) {
    test_application();
    CascadingComboBox combo;
    combo.addItems({"a", "b", "c"});
    // A QComboBox starts with a QStandardItemModel of its own, which is why this cast succeeds and
    // items can be disabled one by one.
    auto* items = qobject_cast<QStandardItemModel*>(combo.model());
    items->item(1)->setEnabled(false);
    items->item(2)->setEnabled(false);
    combo.setCurrentIndex(1);
    EXPECT_TRUE(items->item(1)->isEnabled());
    combo.setCurrentIndex(0);
    EXPECT_TRUE(items->item(1)->isEnabled()) << "selecting away does not disable it again";
    EXPECT_FALSE(items->item(2)->isEnabled()) << "an item never selected stays disabled";

    // The same through QComboBox, whose setCurrentIndex the override cannot catch, and with the
    // combo's signals blocked.
    static_cast<QComboBox&>(combo).setCurrentIndex(2);
    // setCurrentIndex() is not virtual, so the call above runs QComboBox's version. Enabling the
    // item therefore cannot depend on the override alone.
    EXPECT_TRUE(items->item(2)->isEnabled());
    items->item(0)->setEnabled(false);
    // While blocked, the combo emits no currentIndexChanged, so enabling cannot depend on a slot
    // connected to that signal either.
    combo.blockSignals(true);
    combo.setCurrentIndex(0);
    combo.blockSignals(false);
    EXPECT_TRUE(items->item(0)->isEnabled());

    // Out of range: nothing is enabled.
    items->item(1)->setEnabled(false);
    // With three items the valid rows are 0 to 2, so these are no row, one past the end and far
    // past it. Row 0 was current when item 1 was disabled, so no selection of item 1 can enable
    // it.
    for (int index : {-1, 3, 99}) combo.setCurrentIndex(index);
    EXPECT_FALSE(items->item(1)->isEnabled());
}

TEST(CascadingComboBoxFace, MenuStyleSheetIsTheFixedTemplate) {
    // Without an argument the right padding is 10, the second of the four values in top, right,
    // bottom, left order. This runs before test_application() because building the string needs no
    // widget.
    EXPECT_EQ(CascadingComboBoxProbe::menu_qss(),
              "QMenu::item { padding: 3px 10px 3px 10px; }QMenu::item:selected {  background: palette(highlight);  "
              "color: palette(highlighted-text);}QMenu { padding: 4px 0px; background: palette(base); }");
    // Passing 22 changes that second value alone, from "3px 10px 3px 10px" to "3px 22px 3px 10px".
    EXPECT_EQ(CascadingComboBoxProbe::menu_qss(22),
              "QMenu::item { padding: 3px 22px 3px 10px; }QMenu::item:selected {  background: palette(highlight);  "
              "color: palette(highlighted-text);}QMenu { padding: 4px 0px; background: palette(base); }");
    test_application();
    CascadingComboBox combo;
    EXPECT_EQ(CascadingComboBoxProbe(combo).menu()->styleSheet(), CascadingComboBoxProbe::menu_qss());
    EXPECT_EQ(combo.styleSheet(), "") << "only the popup carries a sheet";
    EXPECT_EQ(combo.sizeAdjustPolicy(), QComboBox::AdjustToContents);
}

// ---- pixels of the face ----

constexpr QSize FACE_SIZE(200, 26);

// A face at a fixed size, so two combos whose hints differ paint the same area.
std::unique_ptr<CascadingComboBox> face(const QStringList& items, int current = 0) {
    auto combo = std::make_unique<CascadingComboBox>();
    // Keeps a focus frame from appearing on one of two faces being compared.
    combo->setFocusPolicy(Qt::NoFocus);
    combo->addItems(items);
    combo->setCurrentIndex(current);
    combo->resize(FACE_SIZE);
    return combo;
}

TEST(CascadingComboBoxFace, PaintsTheDisplayedNameAsAPlainComboWouldShowIt) {
    test_application();
    auto mapped = face({"k1"});
    mapped->set_display_fn([](const QString& id) { return id == "k1" ? QStringLiteral("Kit One") : id; });
    auto plain = face({"Kit One"});
    const QImage shown = grab_png(*mapped, "face_display_fn");
    EXPECT_EQ(shown, grab_png(*plain, "face_plain"));
    // Without this the equality above would also hold if both faces had painted nothing at all.
    EXPECT_NE(shown, face({"k1"})->grab().toImage()) << "the mapping changes what is painted";
    EXPECT_EQ(mapped->currentText(), "k1");

    // A name that maps to "" paints an empty face, as an item with no text does.
    auto blank = face({"k1"});
    blank->set_display_fn([](const QString&) { return QString(); });
    EXPECT_EQ(blank->grab().toImage(), face({""})->grab().toImage());
    EXPECT_NE(blank->grab().toImage(), face({"k1"})->grab().toImage());
}

TEST(CascadingComboBoxFace, ADisabledCurrentItemPaintsEnabledAndADisabledComboDoesNot) {
    test_application();
    auto enabled = face({"Kit One", "Kit Two"});
    auto gated = face({"Kit One", "Kit Two"});
    // Must come after face() has selected row 0, since selecting an item enables it; disabling it
    // now gives a current item that stays disabled.
    qobject_cast<QStandardItemModel*>(gated->model())->item(0)->setEnabled(false);
    const QImage normal = grab_png(*enabled, "face_enabled");
    EXPECT_EQ(grab_png(*gated, "face_current_item_disabled"), normal);

    auto off = face({"Kit One", "Kit Two"});
    off->setEnabled(false);
    const QImage disabled = grab_png(*off, "face_disabled");
    const QColor text = enabled->palette().color(QPalette::Active, QPalette::ButtonText);
    const QColor greyed = off->palette().color(QPalette::Disabled, QPalette::ButtonText);
    ASSERT_NE(text, greyed) << "the style must tell the two apart for the test to mean anything";
    // Accepts a colour less than 8 away in each channel: for a wanted red of 0, 7 passes and 8
    // does not. Antialiased edge pixels, blended with the background, mostly fall outside, so it
    // is the solid strokes that count.
    const auto near = [](QColor wanted) {
        return [wanted](QColor c) {
            return std::abs(c.red() - wanted.red()) < 8 && std::abs(c.green() - wanted.green()) < 8 &&
                   std::abs(c.blue() - wanted.blue()) < 8;
        };
    };
    EXPECT_GT(testing::count_pixels(normal, near(text)), 5);
    EXPECT_GT(testing::count_pixels(disabled, near(greyed)), 5);
    // Finding greyed pixels is not enough; no pixel near the normal text colour may remain.
    EXPECT_EQ(testing::count_pixels(disabled, near(text)), 0);
}

TEST(CascadingComboBoxFace, APressedFaceIsNeverDrawnSunken) {
    test_application();
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* pressed = new CascadingComboBox;
    pressed->addItems({"Kit One", "Kit Two"});
    // A press would otherwise give the combo focus, and the focus look would make the images
    // differ for a reason unrelated to the sunken state.
    pressed->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(pressed);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const QImage before = pressed->grab().toImage();
    // A press on the arrow marks it sunken and opens the popup; the face stays as it was.
    QTest::mousePress(pressed, Qt::LeftButton, {}, QPoint(pressed->width() - 6, pressed->height() / 2));
    EXPECT_EQ(grab_png(*pressed, "face_pressed"), before);
    // The popup is closed before the release so that the release goes to a combo with no open
    // popup and none outlives the test.
    pressed->hidePopup();
    QTest::mouseRelease(pressed, Qt::LeftButton, {}, QPoint(pressed->width() - 6, pressed->height() / 2));
}

TEST(CascadingComboBoxFace, DevChipFollowsTheNamesInkAndStaysInTheEditField) {
    test_application();
    struct Case {
        const char* name;
        QString text;
    };
    for (const Case& row : {Case{"short name", "Kit"}, Case{"name wider than the field", QString(60, QChar('W'))}}) {
        SCOPED_TRACE(row.name);
        // Three faces isolate the parts: blank against plain leaves the name's ink, plain against
        // development-only leaves the chip.
        auto blank = face({""});
        auto plain = face({row.text});
        auto dev = face({row.text});
        dev->setItemData(0, true, DevOnlyRole);
        const QImage without = plain->grab().toImage();
        const QImage with = grab_png(*dev, std::string("face_dev_") + (row.text.size() > 10 ? "long" : "short"));
        const QRect chip = difference(without, with);
        const QRect ink = difference(blank->grab().toImage(), without);
        // Narrowed by a pixel on the left and right, the area the chip is expected to keep within.
        const QRect field = CascadingComboBoxProbe(*dev).edit_field().adjusted(1, 0, -1, 0);
        // Stops the test here, because the positions of an empty rectangle would make the checks
        // below meaningless.
        ASSERT_FALSE(chip.isEmpty());
        const QSize chip_size = dev_badge_size(dev->font());
        EXPECT_NEAR(chip.width(), chip_size.width(), 1);
        EXPECT_NEAR(chip.height(), chip_size.height(), 1);
        // Centred on the field, one pixel lower.
        EXPECT_NEAR(chip.center().y(), field.center().y() + 1, 1);
        if (row.text.size() < 10) {
            // QRect::right() is the last pixel inside the rectangle, hence the + 1. With ink
            // ending at 30 and the chip starting at 41, 41 - 31 gives the 10 blank pixels.
            EXPECT_NEAR(chip.left() - (ink.right() + 1), 10, 1) << "10 px after the last inked pixel";
        } else {
            // A name too wide for the field pushes the chip against the field's right edge: it may
            // end on the last pixel or one before it, never beyond.
            EXPECT_LE(chip.right(), field.right());
            EXPECT_GE(chip.right(), field.right() - 1);
        }
    }
}

// ---- the wheel ----

TEST(NoWheelComboBox, TheWheelScrollsTheAreaAndChangesNoSelection) {
    test_application();
    // wheel_selects states whether the wheel should move the selection; the scroll bar is expected
    // to do the opposite.
    struct Case {
        const char* name;
        std::function<QComboBox*()> make;
        bool wheel_selects;
    };
    // The plain QComboBox shows that the wheel event below is one a combo would act on.
    for (const Case& row : {Case{"NoWheelComboBox", [] { return new NoWheelComboBox; }, false},
                            Case{"CascadingComboBox", [] { return new CascadingComboBox; }, false},
                            Case{"plain QComboBox", [] { return new QComboBox; }, true}}) {
        SCOPED_TRACE(row.name);
        QScrollArea area;
        area.resize(240, 120);
        auto* content = new QWidget;
        // Far taller than the 120-pixel area, so the vertical scroll bar has room to move when the
        // wheel reaches it.
        content->setMinimumSize(200, 1200);
        QComboBox* combo = row.make();
        // Hands the new combo to content, which the scroll area in turn owns after setWidget(), so
        // nothing here needs deleting.
        combo->setParent(content);
        combo->addItems({"a", "b", "c"});
        // The middle row leaves a row below for the wheel to move to, so an unchanged index means
        // the event was ignored and not that the list had ended.
        combo->setCurrentIndex(1);
        combo->move(10, 10);
        area.setWidget(content);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
        // Created after the selection above, so it counts just the changes the wheel causes.
        QSignalSpy changes(combo, &QComboBox::currentIndexChanged);
        const QPoint at = combo->rect().center();
        // An angle delta of -120 is one notch downwards, which takes a plain combo from row 1 to
        // row 2.
        QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // As the window system delivers it: only a spontaneous wheel event goes on to the parents.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        // Calls notify() directly because QCoreApplication::sendEvent() would clear the
        // spontaneous mark set on the line above.
        QApplication::instance()->notify(combo, &wheel);
        EXPECT_EQ(combo->currentIndex(), row.wheel_selects ? 2 : 1);
        EXPECT_EQ(changes.count(), row.wheel_selects ? 1 : 0);
        EXPECT_EQ(area.verticalScrollBar()->value() > 0, !row.wheel_selects) << "the area scrolls instead";
    }
}

}  // namespace
}  // namespace tarkel::views
