#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

// Moves a frameless top-level window with the left button pressed anywhere on it (or on a child that leaves the
// press to it). Owned by the window it moves.
class CWindowDrag : public QObject
{
    Q_OBJECT

public:
    explicit CWindowDrag(QWidget* pWindow);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QWidget* m_pWindow;
    QPoint m_dragOffset;
};
