#pragma once

#include <QImage>
#include <QWidget>

// The drawing surface laid over the widget the player was given: black, with the latest picture scaled to fit with
// its aspect ratio kept. It follows the widget's size and lets mouse events through to it.
class CVideoOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit CVideoOverlay(QWidget* pTarget);

    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QImage m_picture;
};
