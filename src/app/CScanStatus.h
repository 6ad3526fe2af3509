#pragma once

#include "Global.h"
#include "Save/CScanJournal.h"

#include <QObject>
#include <QString>

class CScanProgressBar;
class QLabel;

// What the results page says about its scan: one state (扫描中, 已暂停, 已停止, 扫描完成 or 扫描出错 with the
// reason), the position reached on the bar, and beside it the scanner's own figures (fragments, MB/s, elapsed, time
// left) or, once a run has ended, what it kept and dropped. A stopped or paused scan keeps its percentage; only a
// finished one shows 100 %.
class CScanStatus : public QObject
{
    Q_OBJECT

public:
    enum EState { kNotStarted, kRunning, kPaused, kStopped, kFinished, kFailed };

    CScanStatus(QLabel* pState, CScanProgressBar* pBar, QLabel* pFigures, QObject* parent = nullptr);

    // A new visit: no state yet, 0 %.
    void mfReset();
    // pReason is short, for the line: a text of this class's context (QT_TRANSLATE_NOOP), shown in the window's
    // language; strDetail (the system's words) goes into its tooltip.
    void mfSetState(EState state, const char* pReason = nullptr, const QString& strDetail = QString());
    EState mfState() const { return m_state; }
    // While the scan runs: the bar at the share done, the figures beside it.
    void mfShowProgress(const SProgress& progress, qint32 iFragments);
    // A run has ended, finished or not: the bar where it got to, what it kept and dropped.
    void mfShowEnd(const SProgress& progress, qint32 iFragments, const SDroppedCounts& dropped, bool bFinished);

    // The state and the figures of the last end again, in the language now installed.
    void mfRetranslate();

    static QString mfStateText(EState state, const char* pReason);
    static QString mfFiguresText(const SProgress& progress, qint32 iFragments);

private:
    void mfShowEndFigures();

    QLabel* m_pState;
    CScanProgressBar* m_pBar;
    QLabel* m_pFigures;
    EState m_state = kNotStarted;
    const char* m_pReason = nullptr;
    // What the last run kept and dropped, while the figures show it.
    bool m_bEndShown = false;
    qint32 m_iEndFragments = 0;
    SDroppedCounts m_endDropped;
};
