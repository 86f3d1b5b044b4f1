#pragma once
#include <QtWidgets/QMainWindow>  // base class

/// The one main window of the workbench. Built under a wait cursor by the start-up; opens
/// maximised on top of a centred 1500 x 800 normal geometry.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
};
