#include "tools/gui_screenshots/scenes.h"

#include "views/cascading_combo_box.h"
#include "views/selector_roles.h"
#include "views/tests/qt_test_support.h"

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <chrono>

namespace tarkel::tools {
namespace {

using views::CascadingComboBox;
using views::DevOnlyRole;

void settle() {
    views::testing::pump_until([] { return false; }, std::chrono::milliseconds(50));
}

// Closed faces side by side, each under its caption: plain, development-only, display-mapped,
// widest-sized, a disabled current item and a disabled combo.
QImage faces() {
    QWidget host;
    auto* grid = new QGridLayout(&host);
    int row = 0;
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
    mapped->refresh_display_width();
    add("id \"k1\" shown by its display name", mapped);

    auto* widest = new CascadingComboBox;
    widest->set_size_to_widest(true);
    widest->addItems({"Omni", "Adaptive Beam with Plosive Removal"});
    add("sized to the widest item", widest);

    auto* gated = new CascadingComboBox;
    gated->addItems({"Gated kit", "Other"});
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

}  // namespace

std::vector<PictureScene> selector_scenes() {
    return {
        {"selector_faces", faces},
    };
}

}  // namespace tarkel::tools
