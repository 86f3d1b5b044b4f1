#include "views/benchmarks_window.h"

#include "views/slot_guard.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>

BenchmarksWindow::BenchmarksWindow(QWidget* parent) : QDialog(parent) {
    setModal(false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(1400, 620);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    close_btn_ = new QPushButton;
    bottom->addWidget(close_btn_);
    layout->addLayout(bottom);
    connect(close_btn_, &QPushButton::clicked, this, &QWidget::close);

    _retranslate();
}

void BenchmarksWindow::set_data(const std::vector<tarkel::kits::ComparisonRow>& rows,
                                const tarkel::views::BenchmarksHeader& header) {
    rows_ = rows;
    header_ = header;
}

void BenchmarksWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) tarkel::views::guarded([this] { _retranslate(); });
    QDialog::changeEvent(event);
}

void BenchmarksWindow::_retranslate() {
    // Shared with the benchmark texts the window shows beside its own.
    close_btn_->setText(QCoreApplication::translate("BenchmarkingDialog", "Close"));
}
