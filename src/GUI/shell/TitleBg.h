#pragma once

#include <QWidget>

#include <functional>

namespace Ui {
class TitleBg;
}

// The main window's own title bar: drags, minimises, maximises, restores and closes the frameless window.
//
// `maximised` follows only the changes made through this bar; a change made by other means is not tracked.
class TitleBg : public QWidget
{
    Q_OBJECT

public:
    // window: the main window, which the bar moves; also the bar's parent.
    explicit TitleBg(QWidget* window);
    ~TitleBg() override;

    bool mfIsMaximised() const;
    // Asked when the user closes the window: whether a scan runs, which the close then stops.
    void mfSetScanRunningQuery(std::function<bool()> query) { m_scanRunning = std::move(query); }

private slots:
    void on_Min_clicked();
    void on_Normal_clicked();
    void on_Max_clicked();
    void on_Close_clicked();

protected:
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int dragOffsetX = 0;
    int dragOffsetY = 0;
    QWidget* window;
    Ui::TitleBg* ui;
    bool maximised = false;
    std::function<bool()> m_scanRunning;
};
