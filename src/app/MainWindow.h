#pragma once

#include <QMainWindow>

namespace Ui {
class MainWindow;
}

class QTimer;
class TitleBg;
class SelectUi;
class ScanUi;

// The frameless main window: its own title bar, the pages area with the source and results pages, the footer.
//
// It creates the program-wide store before any page, and stays hidden until the encoding-version dialog has been
// answered.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

public slots:
    void slotStart();

protected:
    void changeEvent(QEvent* event) override;
    // Remembers where the window was and how large, for the next start.
    void closeEvent(QCloseEvent* event) override;

private:
    Ui::MainWindow* ui;
    TitleBg* titleBar;
    QTimer* timer;
    ScanUi* scanUi;
    SelectUi* selectUi;
};
