#include "views/dod_calibration_dialog.h"

#include "audio/sound_file.h"
#include "dod_calibrator/ubf/product/dod_calibrate.h"
#include "views/dialogs.h"

#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFrame>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <exception>
#include <iostream>

namespace {

namespace dod_calibrate = tarkel::ubf::dod_calibrate;

QString path_text(std::filesystem::path path) { return QString::fromStdString(path.make_preferred().string()); }

// The widest a path field grows to show its whole path; a longer path shows elided in its middle.
constexpr int PATH_FIELD_MAX_WIDTH = 720;

// A read-only path field. A path wider than the field shows elided in its middle while the field
// does not have the focus, so that both where it starts (the "/") and its file name show, as a
// user's long data folder would otherwise lose one of them; the whole path is still the field's
// text (what values() reads), its tool tip, and what the field scrolls through once it has the
// focus.
class PathField final : public QLineEdit {
public:
    explicit PathField(QWidget* parent) : QLineEdit(parent) { setReadOnly(true); }

protected:
    void paintEvent(QPaintEvent* event) override {
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        // Where QLineEdit draws its text: its contents less the text margins and its own margins
        // round the text (2 px across, 1 px down).
        const QRect room = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
                               .marginsRemoved(textMargins())
                               .adjusted(2, 1, -2, -1);
        if (hasFocus() || fontMetrics().horizontalAdvance(text()) <= room.width()) {
            QLineEdit::paintEvent(event);
            return;
        }
        QPainter painter(this);
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width()));
    }
};

// Shows `path` in a path field: the field widened to it (up to the bound above), scrolled to its
// first character (where a line edit would otherwise keep its end in view and cut the "/"), and
// the whole path in its tool tip.
void show_path(QLineEdit& field, const QString& path) {
    field.setText(path);
    field.setToolTip(path);
    const QMargins margins = field.textMargins() + field.contentsMargins();
    const int wanted = field.fontMetrics().horizontalAdvance(path) + margins.left() + margins.right() + 12;
    field.setMinimumWidth(std::min(wanted, PATH_FIELD_MAX_WIDTH));
    field.setCursorPosition(0);
}

bool supported_count(std::size_t ticked) {
    const auto& counts = dod_calibrate::SUPPORTED_COUNTS;
    return std::find(counts.begin(), counts.end(), ticked) != counts.end();
}

QString supported_counts_text() {
    QStringList parts;
    for (const std::size_t count : dod_calibrate::SUPPORTED_COUNTS) parts << QString::number(count);
    return parts.join(QStringLiteral(", "));
}

}  // namespace

DodCalibrationDialog::DodCalibrationDialog(QWidget* parent, std::filesystem::path out_dir, QString start_dir,
                                           tarkel::views::Dialogs& dialogs)
    : QDialog(parent), dialogs_(dialogs), out_dir_(std::move(out_dir)), start_(std::move(start_dir)) {
    setWindowTitle(tr("Generate Vavoroziziv Uzizevirar Calibration"));

    name_ = new QLineEdit(this);
    name_->setPlaceholderText(tr("e.g. My Device"));
    folder_ = new PathField(this);
    browse_folder_ = new QPushButton(tr("Browse…"), this);
    connect(browse_folder_, &QPushButton::clicked, this, [this] { pick_folder(); });
    auto* row = new QHBoxLayout;
    row->addWidget(folder_, 1);
    row->addWidget(browse_folder_);

    found_ = new QLabel(this);
    found_->setWordWrap(true);
    chan_box_ = new QWidget(this);
    chan_lay_ = new QHBoxLayout(chan_box_);
    chan_lay_->setContentsMargins(0, 0, 0, 0);

    dest_ = new PathField(this);
    browse_dest_ = new QPushButton(tr("Browse…"), this);
    connect(browse_dest_, &QPushButton::clicked, this, [this] { pick_dest(); });
    auto* dest_row = new QHBoxLayout;
    dest_row->addWidget(dest_, 1);
    dest_row->addWidget(browse_dest_);

    auto* form = new QFormLayout;
    form->addRow(tr("Name:"), name_);
    form->addRow(tr("3QUEST take:"), row);
    form->addRow(QString(), found_);
    form->addRow(tr("Capsules:"), chan_box_);
    form->addRow(tr("Save as:"), dest_row);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setText(tr("Generate"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* note = new QLabel(tr("Pick a standard 3QUEST take of the device (its folder holds the _dut, _reference "
                               "and _labels files) and tick the capsules to use. The array, the omni, the talker's "
                               "direction and the tonal curve are measured from the take. It takes a minute or two."),
                            this);
    note->setWordWrap(true);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(note);
    lay->addLayout(form);
    lay->addWidget(buttons_);

    connect(name_, &QLineEdit::textChanged, this, [this] { refresh(); });
    resize(560, sizeHint().height());
    refresh();
}

QPushButton* DodCalibrationDialog::generate_button() const { return buttons_->button(QDialogButtonBox::Ok); }

QPushButton* DodCalibrationDialog::cancel_button() const { return buttons_->button(QDialogButtonBox::Cancel); }

DodCalibrationDialog::Values DodCalibrationDialog::values() const {
    Values values{folder_->text(), {}, name_->text().trimmed(), dest_->text()};
    for (std::size_t i = 0; i < boxes_.size(); ++i)
        if (boxes_[i]->isChecked()) values.channels.push_back(static_cast<int>(i));
    return values;
}

void DodCalibrationDialog::pick_folder() {
    const QString start = folder_->text().isEmpty() ? start_ : folder_->text();
    const QString chosen = dialogs_.existing_directory(this, tr("3QUEST take folder"), start);
    if (!chosen.isEmpty()) set_folder(chosen);
}

void DodCalibrationDialog::set_folder(const QString& folder) {
    show_path(*folder_, folder);
    // The old boxes leave the list at once, so the refresh below and values() see only the new
    // take's, though the widgets themselves go when control is back in the event loop.
    for (QCheckBox* box : boxes_) box->deleteLater();
    boxes_.clear();

    const std::filesystem::path dir = folder.toStdString();
    QString dut_name = path_text(dir.filename());
    try {
        const auto files = dod_calibrate::take_files(dir);
        QStringList missing;
        if (!files.dut) missing << tr("device (_dut.wav)");
        if (!files.reference) missing << tr("reference (_reference.wav)");
        if (!files.labels) missing << tr("labels (_labels.txt)");
        if (!missing.isEmpty()) {
            found_text_ = tr("Not a 3QUEST take: no {missing}.")
                              .replace(QStringLiteral("{missing}"), missing.join(QStringLiteral(", ")));
        } else {
            dut_name = path_text(files.dut->filename());
            const int channels = tarkel::audio::sound_file_header(*files.dut).channels;
            found_text_ = tr("{dut}: {n} channels")
                              .replace(QStringLiteral("{dut}"), dut_name)
                              .replace(QStringLiteral("{n}"), QString::number(channels));
            for (int c = 0; c < channels; ++c) {
                auto* box = new QCheckBox(QString::number(c + 1), chan_box_);
                box->setChecked(true);
                connect(box, &QCheckBox::toggled, this, [this] { refresh(); });
                chan_lay_->addWidget(box);
                boxes_.push_back(box);
            }
            if (name_->text().trimmed().isEmpty()) name_->setText(path_text(dir.filename()));
        }
    } catch (const std::exception& error) {
        // A take that cannot be read is reported in the summary (no box was made), not thrown out
        // of a slot.
        found_text_ = tr("Cannot read {dut}: {error}")
                          .replace(QStringLiteral("{dut}"), dut_name)
                          .replace(QStringLiteral("{error}"), QString::fromStdString(error.what()));
        std::cerr << "[dod-calibrate] cannot read " << dir.string() << ": " << error.what() << '\n';
    }
    refresh();
}

QString DodCalibrationDialog::proposed_path(const QString& name) const {
    return path_text(out_dir_ / (dod_calibrate::safe_file_name(name.toStdString()) + ".dod"));
}

void DodCalibrationDialog::pick_dest() {
    const QString name = name_->text().trimmed();
    const QString start =
        dest_->text().isEmpty() ? proposed_path(name.isEmpty() ? QStringLiteral("calibration") : name) : dest_->text();
    QString chosen = dialogs_.save_file_name(this, tr("Save calibration as"), start,
                                             tr("Vavoroziziv Uzizevirar calibrations (*.dod)"));
    if (chosen.isEmpty()) return;
    if (!chosen.toLower().endsWith(QStringLiteral(".dod"))) chosen += QStringLiteral(".dod");
    show_path(*dest_, chosen);
    dest_picked_ = true;
    refresh();
}

void DodCalibrationDialog::refresh() {
    const QString name = name_->text().trimmed();
    if (!dest_picked_) show_path(*dest_, name.isEmpty() ? QString() : proposed_path(name));
    const Values now = values();
    const bool count_ok = supported_count(now.channels.size());
    generate_button()->setEnabled(!now.folder.isEmpty() && !boxes_.empty() && !now.name.isEmpty() &&
                                  !now.out_file.isEmpty() && count_ok);
    QStringList lines;
    if (!found_text_.isEmpty()) lines << found_text_;
    if (!boxes_.empty() && !count_ok)
        lines << tr("Tick {counts} capsules.").replace(QStringLiteral("{counts}"), supported_counts_text());
    found_->setText(lines.join(QLatin1Char('\n')));
    // A longer summary or a row of boxes must not be squeezed into the height the dialog opened at.
    // The form's height for our width falls a few pixels short for its word-wrapped summary row;
    // the size hint, laid out narrower, never does.
    if (layout()) layout()->activate();
    const int needed = std::max({heightForWidth(width()), sizeHint().height(), minimumSizeHint().height()});
    if (needed > height()) resize(width(), needed);
}
