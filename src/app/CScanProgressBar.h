#pragma once

#include <QObject>

class QLabel;
class QWidget;

// The scan progress of the results page: a bar inside its frame and the percentage beside it.
//
// The bar is a free child of the frame rather than a layout item, so a full bar never holds the frame (and with it
// the window) at its width. Its length follows the frame's width: every resize of the frame redraws it with the
// fraction last shown.
class CScanProgressBar : public QObject
{
    Q_OBJECT

public:
    // The bar sits this far inside the frame's top-left corner; empty it is kStub long, full the frame's width
    // less kSpare plus kStub, so it ends as far inside the frame's right edge.
    static constexpr int kInset = 10;
    static constexpr int kStub = 20;
    static constexpr int kSpare = 40;
    static constexpr int kBarHeight = 19;

    CScanProgressBar(QWidget* pFrame, QWidget* pBar, QLabel* pText, QObject* parent = nullptr);

    // 1 means done; a fraction above 1 (the scanner's count may run ahead of the total) is shown as 1.
    void mfShow(double dFraction);
    double mfFraction() const { return m_dFraction; }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void mfPlaceBar();

    QWidget* m_pFrame;
    QWidget* m_pBar;
    QLabel* m_pText;
    double m_dFraction = 0.0;
};
