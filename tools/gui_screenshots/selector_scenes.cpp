/*
 * Builds the pictures of the combo box selector: its closed faces, the rows of its popup, and the
 * popup open over a window. Each scene function makes its own host widget on the stack, shows it,
 * lets the event loop run through settle(), and grabs an image before the host is destroyed. The
 * two cascading menu scenes fill a combo with items and roles, then go through open_popup() to
 * popup_picture(), which opens the list, sets the hover and marks the list's region. Hover is
 * produced in code, so the real pointer is not needed. selector_scenes() pairs each function with
 * its scene name.
 */
#include "foundation/error.h"
#include "foundation/tests/test_support.h"
#include "tools/gui_screenshots/scenes.h"
#include "views/cascading_combo_box.h"
#include "views/selector_roles.h"
#include "views/selector_rows.h"
#include "views/tests/qt_test_support.h"

#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>
#include <QtWidgets/QWidgetAction>

#include <chrono>
#include <string>

namespace tarkel::tools {
namespace {

using views::AlgoRowWidget;
using views::CascadingComboBox;
using views::DescriptionRole;
using views::DevOnlyRole;
using views::KitImagePathRole;
using views::KitRowWidget;
using views::MenuGroupRole;
using views::VariantKeyRole;

const QString SEP = QString::fromUtf8(" \u00B7 ");

// Gives the event loop 50 ms, so that pending layout, show and paint events are handled before the
// next step measures or grabs a widget.
void settle() { views::testing::pump_for(std::chrono::milliseconds(50)); }

// Closed faces side by side, each under its caption: plain, development-only, display-mapped,
// widest-sized, a disabled current item and a disabled combo.
QImage faces() {
    QWidget host;
    auto* grid = new QGridLayout(&host);
    int row = 0;
    // Puts the caption and the combo in the same grid row, and moves `row` on only after the combo
    // is placed. Left alignment stops the grid from stretching the combo to its column, which
    // would hide the differences in width these faces are meant to show. The layout hands both
    // widgets to `host`, which deletes them.
    const auto add = [&](const char* caption, CascadingComboBox* combo) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption)), row, 0);
        grid->addWidget(combo, row++, 1, Qt::AlignLeft);
    };
    auto* plain = new CascadingComboBox;
    plain->addItems({"Linear Cardioid", "Omni"});
    add("plain", plain);

    auto* dev = new CascadingComboBox;
    dev->addItems({"Omni", "Adaptive Beam"});
    dev->setItemData(1, true, DevOnlyRole);
    dev->setCurrentIndex(1);
    add("development-only current item", dev);

    auto* mapped = new CascadingComboBox;
    mapped->set_display_fn([](const QString& id) { return id == "k1" ? QStringLiteral("Grellis Boom Kit") : id; });
    mapped->addItems({"k1", "k2"});
    // Called once the items are in, so the refresh works on both ids: "k1" goes through the
    // mapping to "Grellis Boom Kit", while "k2" is shown as it is.
    mapped->refresh_display_width();
    add("id \"k1\" shown by its display name", mapped);

    auto* widest = new CascadingComboBox;
    widest->set_size_to_widest(true);
    widest->addItems({"Omni", "Adaptive Beam with Plosive Removal"});
    add("sized to the widest item", widest);

    auto* gated = new CascadingComboBox;
    gated->addItems({"Gated kit", "Other"});
    // Adding items to an empty combo makes the first one current, so "Gated kit" is already
    // current when it is disabled here. The cast relies on the combo keeping the
    // QStandardItemModel that QComboBox creates by default; with another kind of model it would
    // give null.
    qobject_cast<QStandardItemModel*>(gated->model())->item(0)->setEnabled(false);
    add("current item disabled", gated);

    auto* off = new CascadingComboBox;
    off->addItems({"Disabled combo"});
    off->setEnabled(false);
    add("combo disabled", off);

    host.show();
    settle();
    return host.grab().toImage();
}

// The popup's rows on their own: mode rows plain, current, hovered with the chip and disabled;
// kit rows with and without a photo, a development-only one and a family header.
QImage rows() {
    QWidget host;
    // The height of 10 is only a lower start: the layout enforces its minimum size on a top-level
    // window, so the window grows to fit the rows while the width stays at 360 if they fit in it.
    host.resize(360, 10);
    auto* column = new QVBoxLayout(&host);
    column->setSpacing(2);
    const QString desc = QStringLiteral(
        "A fixed, distortionless beamformer toward the\nspeaker's mouth preserving natural voice quality.");
    column->addWidget(new AlgoRowWidget("Linear Cardioid", desc, false));
    column->addWidget(new AlgoRowWidget("Omni", QStringLiteral("Output of the array's omni microphone."), true));
    auto* hovered = new AlgoRowWidget(
        "Adaptive Beam", QStringLiteral("Steers the beamformer toward the dominant\nspeaker."), false, nullptr, true);
    hovered->set_hover(true);
    column->addWidget(hovered);
    auto* disabled = new AlgoRowWidget("Gated Mode", QStringLiteral("Not available for this kit."), false);
    disabled->setEnabled(false);
    column->addWidget(disabled);
    column->addWidget(new KitRowWidget("Grellis Boom", "/photo/of/the/kit.png"));
    column->addWidget(new KitRowWidget("Tolkar Array", ""));
    column->addWidget(new KitRowWidget("Dev Board", "", nullptr, {.dev_only = true}));
    auto* header = new KitRowWidget("Tolkar", "", nullptr, {.submenu = true});
    column->addWidget(header);
    host.show();
    settle();
    return host.grab().toImage();
}

// A stand-in product photo: a board on a bench, drawn so the picture is recognisably a photo.
QImage stand_in_photo() {
    QImage photo(400, 300, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient bench(0, 0, 0, 300);
    bench.setColorAt(0, QColor("#d9d4c7"));
    bench.setColorAt(1, QColor("#8f8778"));
    painter.fillRect(photo.rect(), bench);
    painter.setBrush(QColor("#1f5f3a"));
    painter.setPen(QPen(QColor("#0d2b1a"), 3));
    painter.drawRoundedRect(QRect(60, 70, 280, 160), 12, 12);
    painter.setBrush(QColor("#c0c0c0"));
    // The circles are centred at x = 110, 170, 230 and 290, all inside the board, which spans x
    // from 60 to 340.
    for (int i = 0; i < 4; ++i) painter.drawEllipse(QPoint(110 + i * 60, 150), 16, 16);
    // Painting has to finish before the image is returned, as the painter would otherwise still be
    // active on it at that point.
    painter.end();
    return photo;
}

// A kit row whose info glyph the pointer rests on: the photo opens to the right of the row.
QImage kit_photo_popup() {
    // Declared before `host`, so it is destroyed after it: the photo's folder outlives the row
    // that holds its path.
    tarkel::testing::TempDir dir;
    const QString photo_path = QString::fromStdString((dir / "kit.png").string());
    stand_in_photo().save(photo_path, "PNG");
    QWidget host;
    host.move(40, 40);
    auto* column = new QVBoxLayout(&host);
    column->addWidget(new KitRowWidget("Tolkar Array", ""));
    auto* row = new KitRowWidget("Grellis Boom", photo_path);
    column->addWidget(row);
    column->addWidget(new KitRowWidget("Vimbel Desk", ""));
    host.resize(260, 10);
    host.show();
    settle();
    row->set_hover(true);
    // The event goes straight to the row's tool button, with the same point as local, scene and
    // global position. sendEvent() delivers it at once and takes no ownership, so an event on the
    // stack is fine.
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(row->findChild<QToolButton*>(), &enter);
    settle();
    return views::testing::grab_with_popups(host, "selector_kit_photo");
}

// The menu's action whose row or text shows `text`, searching `menu` and its submenus.
QAction* action_showing(QMenu* menu, const QString& text) {
    // Searches depth first in menu order and returns the first match. An entry is compared before
    // its own submenu is entered, so a family header wins over a variant inside it with the same
    // text. The result is null when nothing matches.
    for (QAction* action : menu->actions()) {
        // A widget action draws its text in its row widget, so the row is asked first; the
        // action's own text is still tried when the row is of another type or shows something
        // else.
        if (auto* widget_action = qobject_cast<QWidgetAction*>(action))
            if (auto* row = qobject_cast<views::SelectorRow*>(widget_action->defaultWidget());
                row && row->text() == text)
                return action;
        if (action->text() == text) return action;
        if (action->menu())
            if (QAction* inner = action_showing(action->menu(), text)) return inner;
    }
    return nullptr;
}

// A host window holding one combo, its popup opened, `hover` hovered and `open` (a submenu's
// entry) shown open; the picture holds the window and every popup over it.
Picture open_popup(CascadingComboBox* combo, QSize window_size, const QString& hover, const QString& open,
                   const char* name) {
    QWidget host;
    host.move(30, 30);
    host.resize(window_size);
    // The host becomes the owner and deletes the combo when this function returns, so callers pass
    // one made with new and must not use it afterwards. Reparenting comes before host.show() so
    // that the combo appears together with its window.
    combo->setParent(&host);
    combo->move(12, 12);
    combo->rebuild_menu();
    host.show();
    // No layout manages the combo here, so it must be given its size by hand.
    combo->resize(combo->sizeHint());
    return popup_picture(host, *combo, hover, open, name);
}

// A track's mode selector open: two-line rows, the current one highlighted, a development-only one
// hovered, and the "Long Boom" group's submenu open.
Picture mode_popup() {
    auto* combo = new CascadingComboBox;
    combo->set_size_to_widest(true);
    const struct {
        const char* text;
        const char* group;
        const char* desc;
        bool dev;
    } modes[] = {
        {"Omni", nullptr,
         "Outputs the equalized omnidirectional microphone\nsignal, used as a reference for performance\ncomparison.",
         false},
        {"Linear Cardioid", nullptr,
         "A fixed, distortionless beamformer toward the\nspeaker's mouth preserving natural voice quality.", false},
        {"Adaptive Beam", nullptr,
         "A beamformer that dynamically switches polar\npatterns to minimize background noise, maintaining\nminimal "
         "distortion.",
         true},
        {"Long Boom · Omni", "Long Boom", "Output of the boom's omni microphone.", false},
        {"Long Boom · Supercardioid", "Long Boom", "Applies an EQ to the raw supercardioid boom mic\nsample output.",
         false},
    };
    for (const auto& mode : modes) {
        // The count before the insertion is the index of the item about to be added: 0 for "Omni",
        // 4 for the last mode. The roles below are set on that index.
        const int i = combo->count();
        combo->addItem(QString::fromUtf8(mode.text));
        if (mode.group) combo->setItemData(i, QString::fromUtf8(mode.group), MenuGroupRole);
        combo->setItemData(i, QString::fromUtf8(mode.desc), DescriptionRole);
        if (mode.dev) combo->setItemData(i, true, DevOnlyRole);
    }
    // Index 1 is "Linear Cardioid", so the current row and the hovered "Adaptive Beam" row are
    // different ones and both states can be seen.
    combo->setCurrentIndex(1);
    return open_popup(combo, {720, 520}, "Adaptive Beam", "", "selector_popup_modes");
}

// The kit selector open: kit rows with and without a photo, a development-only family whose header
// carries the chip, and the Tolkar family's submenu open with a variant hovered.
Picture kit_popup() {
    auto* combo = new CascadingComboBox;
    combo->set_display_fn([](const QString& id) {
        if (id == "grellis") return QStringLiteral("Grellis Boom");
        if (id == "vimbel") return QStringLiteral("Vimbel Desk");
        return id;
    });
    const struct {
        const char* id;
        const char* family;
        const char* photo;
        bool dev;
    } kits[] = {
        {"grellis", nullptr, "/photo/grellis.png", false},
        {"vimbel", nullptr, "", false},
        {"Tolkar 4-Mic", "Tolkar", "/photo/tolkar4.png", false},
        {"Tolkar 6-Mic", "Tolkar", "", false},
        {"Prototype A", "Lab Boards", "", true},
        {"Prototype B", "Lab Boards", "", true},
    };
    for (const auto& kit : kits) {
        const int i = combo->count();
        combo->addItem(QString::fromUtf8(kit.id));
        if (kit.family) combo->setItemData(i, QString::fromUtf8(kit.family), VariantKeyRole);
        combo->setItemData(i, QString::fromUtf8(kit.photo), KitImagePathRole);
        if (kit.dev) combo->setItemData(i, true, DevOnlyRole);
    }
    combo->refresh_display_width();
    // Both texts are what the entries show, since action_showing() compares shown text: the
    // variant is looked up as "6-Mic", not by its item id "Tolkar 6-Mic".
    return open_popup(combo, {520, 320}, "6-Mic", "Tolkar", "selector_popup_kits");
}

// A mode selector with more modes than its window has room for on either side: one scrolling
// list, centred on the current mode, another mode hovered.
QImage scrolling_list() {
    QWidget host;
    host.move(30, 30);
    host.resize(460, 360);
    auto* combo = new CascadingComboBox(&host);
    for (int i = 0; i < 40; ++i) {
        combo->addItem(QStringLiteral("Beam %1").arg(i + 1));
        combo->setItemData(i, QStringLiteral("Steers the beamformer toward talker %1.").arg(i + 1), DescriptionRole);
        // Labels count from 1, so index 22 is "Beam 23", the same row that is hovered below. The
        // current index 20 is "Beam 21".
        if (i == 22) combo->setItemData(i, true, DevOnlyRole);
    }
    combo->setCurrentIndex(20);
    // With the combo at y = 150 in a window 360 high, neither the space above nor the space below
    // can hold 40 two-line rows.
    combo->move(12, 150);
    combo->resize(combo->sizeHint());
    combo->rebuild_menu();
    host.show();
    settle();
    combo->showPopup();
    settle();
    // Rows are matched by text and must also be visible, so a row of the same name that is not on
    // screen gets no enter event.
    for (auto* row : combo->findChildren<views::AlgoRowWidget*>())
        if (row->text() == QStringLiteral("Beam 23") && row->isVisible()) {
            QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
            QApplication::sendEvent(row, &enter);
        }
    settle();
    QImage picture = views::testing::grab_with_popups(host, "selector_scrolling_list");
    combo->hidePopup();
    return picture;
}

}  // namespace

// Expects `combo` to sit in an already shown `host`. The popup has to stay open until the grab,
// the text reading and the region are done, so it is hidden last.
Picture popup_picture(QWidget& host, CascadingComboBox& combo, const QString& hover, const QString& open,
                      const char* name) {
    settle();
    combo.showPopup();
    settle();
    QMenu* menu = combo.findChild<views::CascadingPopupMenu*>();
    if (!open.isEmpty())
        if (QAction* header = action_showing(menu, open)) {
            menu->setActiveAction(header);
            // Opens the submenu directly, with its corner at the top right of its entry, in global
            // coordinates. `open` must therefore name an entry that has a submenu.
            header->menu()->popup(menu->mapToGlobal(menu->actionGeometry(header).topRight()));
        }
    // Walks down from the top menu through the visible submenu until it reaches the menu that
    // holds the action, because an action can only be made active in its own menu. For "6-Mic" the
    // top menu does not hold it, so the walk goes on to the open Tolkar submenu. If the submenu is
    // not open, the walk ends with nothing highlighted.
    if (QAction* hovered = action_showing(menu, hover))
        for (QMenu* owner = menu; owner;) {
            if (owner->actions().contains(hovered)) {
                owner->setActiveAction(hovered);
                break;
            }
            QMenu* next = nullptr;
            for (QAction* action : owner->actions())
                if (action->menu() && action->menu()->isVisible()) next = action->menu();
            owner = next;
        }
    settle();
    Picture picture(views::testing::grab_with_popups(host, name));
    picture.read(host);
    // The list's own window (the cascading menu, or Qt's list for plain items), drawn over the host.
    const QWidget* list = menu && menu->isVisible() ? menu : nullptr;
    // Reads each visible popup window, submenus included, relative to the host. When no cascading
    // menu is visible, the first popup found is taken as the list.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != &host && top->isVisible() && top->windowType() == Qt::Popup) {
            picture.read(*top, host);
            if (!list) list = top;
        }
    if (!list) throw Error(std::string(name) + ": the drop-down's list did not open");
    // Subtracting the two global origins gives the list's place in the host's coordinates: a host
    // at (30, 30) and a list at (42, 70) give a region starting at (12, 40).
    picture.mark_window("popup", QRect(list->mapToGlobal(QPoint(0, 0)) - host.mapToGlobal(QPoint(0, 0)), list->size()));
    combo.hidePopup();
    return picture;
}

// Only names and functions are listed, so no widget is made until a scene is run. The scenes with
// popups repeat their name in the call that grabs them, so both places must be changed together.
std::vector<PictureScene> selector_scenes() {
    return {
        {"selector_faces", faces},
        {"selector_rows", rows},
        {"selector_kit_photo", kit_photo_popup},
        {"selector_popup_modes", mode_popup},
        {"selector_popup_kits", kit_popup},
        {"selector_scrolling_list", scrolling_list},
    };
}

}  // namespace tarkel::tools
