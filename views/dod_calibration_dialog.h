#pragma once
#include <QtWidgets/QDialog>  // base class

#include <QtCore/QString>

#include <filesystem>
#include <vector>

class QCheckBox;
class QDialogButtonBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
namespace tarkel::views {
class Dialogs;
}

/// The modal dialog that asks what a beamformer calibration is generated from: the calibration's
/// name, a 3QUEST take folder (its _dut, _reference and _labels files), the capsules to use (one
/// box per channel of the take's device recording) and the .dod file to write. It gathers and
/// checks; it starts no work and writes no file, and every picker goes through `dialogs`. The
/// destination follows the name inside `out_dir` until the user picks one. Outside any namespace,
/// so that tr() uses the context "DodCalibrationDialog". GUI thread only.
class DodCalibrationDialog : public QDialog {
    Q_OBJECT
public:
    /// What the dialog holds: the take folder and destination exactly as shown, the ticked boxes'
    /// 0-based channels ascending, the name with blanks at both ends removed.
    struct Values {
        QString folder;
        std::vector<int> channels;
        QString name;
        QString out_file;
    };

    /// `start_dir` is where the take-folder picker opens while no folder is chosen; it never fills
    /// the folder field. 560 px wide, Generate disabled.
    DodCalibrationDialog(QWidget* parent, std::filesystem::path out_dir, QString start_dir,
                         tarkel::views::Dialogs& dialogs);

    /// Reads the fields; changes nothing.
    [[nodiscard]] Values values() const;

    /// The widgets, for the window's tests and pictures.
    [[nodiscard]] QLineEdit* name_field() const { return name_; }
    [[nodiscard]] QLineEdit* folder_field() const { return folder_; }
    [[nodiscard]] QPushButton* folder_button() const { return browse_folder_; }
    [[nodiscard]] QLabel* summary_label() const { return found_; }
    [[nodiscard]] QWidget* capsule_row() const { return chan_box_; }
    [[nodiscard]] const std::vector<QCheckBox*>& capsule_boxes() const { return boxes_; }
    [[nodiscard]] QLineEdit* destination_field() const { return dest_; }
    [[nodiscard]] QPushButton* destination_button() const { return browse_dest_; }
    [[nodiscard]] QPushButton* generate_button() const;
    [[nodiscard]] QPushButton* cancel_button() const;

private:
    void pick_folder();
    void set_folder(const QString& folder);
    void pick_dest();
    void refresh();
    /// `_out_dir` / safe name + ".dod" in the platform's path form.
    [[nodiscard]] QString proposed_path(const QString& name) const;

    tarkel::views::Dialogs& dialogs_;
    std::filesystem::path out_dir_;
    QString start_;
    std::vector<QCheckBox*> boxes_;
    QString found_text_;
    QLineEdit* name_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* browse_folder_ = nullptr;
    QLabel* found_ = nullptr;
    QWidget* chan_box_ = nullptr;
    QHBoxLayout* chan_lay_ = nullptr;
    QLineEdit* dest_ = nullptr;
    QPushButton* browse_dest_ = nullptr;
    bool dest_picked_ = false;
    QDialogButtonBox* buttons_ = nullptr;
};
