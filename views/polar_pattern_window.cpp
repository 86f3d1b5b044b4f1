#include "views/polar_pattern_window.h"

PolarPatternWindow::PolarPatternWindow(QWidget* parent) : QDialog(parent) {
    setModal(false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(1000, 780);
}

void PolarPatternWindow::set_request(const tarkel::polar::PolarRequest& request) {
    request_ = request;
    ++requests_received_;
}
