/*
 * Writes a scan's state, position and figures into two labels and the progress bar. Running
 * figures and the end line share one label; m_bEndShown is true while the end line stands there,
 * and its counts are stored so that a language change can build it again. State changes come in
 * separately and clear that label only when a scan runs on after an end.
 */
#include "CScanStatus.h"

#include "CScanProgressBar.h"

#include <QLabel>

namespace {

QString duration(qint64 i64Seconds)
{
    // Hours are not wrapped into days: 3725 s gives 1:02:05 and 90000 s gives 25:00:00.
    return QString::asprintf("%lld:%02lld:%02lld", i64Seconds / 3600, i64Seconds / 60 % 60, i64Seconds % 60);
}

} // namespace

CScanStatus::CScanStatus(QLabel* pState, CScanProgressBar* pBar, QLabel* pFigures, QObject* parent)
    : QObject(parent)
    , m_pState(pState)
    , m_pBar(pBar)
    , m_pFigures(pFigures)
{
    mfReset();
}

void CScanStatus::mfReset()
{
    m_state = kNotStarted;
    m_pReason = nullptr;
    m_bEndShown = false;
    m_pState->clear();
    m_pState->setToolTip(QString());
    m_pFigures->clear();
    m_pFigures->setToolTip(QString());
    m_pBar->mfShow(0.0);
}

void CScanStatus::mfSetState(EState state, const char* pReason, const QString& strDetail)
{
    m_state = state;
    // Only the pointer is kept, and mfRetranslate reads it again later, so the text must live on
    // after this call, as a string literal does.
    m_pReason = pReason;
    m_pState->setText(mfStateText(state, pReason));
    m_pState->setToolTip(strDetail);
    if (state == kFinished)
        m_pBar->mfShow(1.0);
    // What an earlier run kept is no longer news once the scan runs on.
    if (state == kRunning && m_bEndShown) {
        m_bEndShown = false;
        m_pFigures->clear();
        m_pFigures->setToolTip(QString());
    }
}

void CScanStatus::mfShowProgress(const SProgress& progress, qint32 iFragments)
{
    m_bEndShown = false;
    m_pFigures->setToolTip(QString());
    // The scanner's count may run a little ahead of the total; only the end says finished.
    m_pBar->mfShow(qMin(progress.dFraction, 0.999));
    m_pFigures->setText(mfFiguresText(progress, iFragments));
}

void CScanStatus::mfShowEnd(const SProgress& progress, qint32 iFragments, const SDroppedCounts& dropped, bool bFinished)
{
    // An unfinished run is capped at 0.999, shown as 99.9%, even if its count has passed the
    // total.
    if (bFinished)
        m_pBar->mfShow(1.0);
    else
        m_pBar->mfShow(qMin(progress.dFraction, 0.999));
    m_bEndShown = true;
    m_iEndFragments = iFragments;
    m_endDropped = dropped;
    mfShowEndFigures();
}

// One short line beside the bar; why each was dropped in its tooltip.
void CScanStatus::mfShowEndFigures()
{
    const qint64 i64Dropped = m_endDropped.i64Small + m_endDropped.i64Window + m_endDropped.i64Instant;
    m_pFigures->setText(tr("共 %1 个片段 · 未保留 %2 个").arg(m_iEndFragments).arg(i64Dropped));
    m_pFigures->setToolTip(tr("未保留：%1 个小于最小大小，%2 个不在时间范围内，%3 个只有一个时间点")
                               .arg(m_endDropped.i64Small)
                               .arg(m_endDropped.i64Window)
                               .arg(m_endDropped.i64Instant));
}

void CScanStatus::mfRetranslate()
{
    m_pState->setText(mfStateText(m_state, m_pReason));
    // Running figures are not rebuilt here; the next mfShowProgress writes them in the new
    // language.
    if (m_bEndShown)
        mfShowEndFigures();
}

QString CScanStatus::mfStateText(EState state, const char* pReason)
{
    switch (state) {
    case kRunning:
        return tr("扫描中");
    case kPaused:
        return tr("已暂停");
    case kStopped:
        return tr("已停止");
    case kFinished:
        return tr("扫描完成");
    case kFailed:
        return tr("扫描出错：%1").arg(pReason ? tr(pReason) : QString());
    case kNotStarted:
        break;
    }
    return QString();
}

// The rate is what this run read over the time it read, pauses left out.
QString CScanStatus::mfFiguresText(const SProgress& progress, qint32 iFragments)
{
    // 50,000,000 bytes in 2500 ms give 50 / 2.5 = 20.0 MB/s; with no time read yet the rate is
    // 0.0, which avoids dividing by zero.
    const double dSeconds = progress.i64ElapsedMs / 1000.0;
    const double dRate = dSeconds > 0 ? progress.i64Bytes / 1e6 / dSeconds : 0.0;
    // An elapsed time past the total counts as 0:00:00 left, not a negative time; without a total
    // the time left is unknown.
    const QString left
        = progress.iTotal > 0 ? duration(qMax(0, progress.iTotal - progress.iElapsed)) : QStringLiteral("--");
    return tr("%1 个片段 · %2 MB/s · 已用 %3 · 剩余 %4")
        .arg(iFragments)
        .arg(dRate, 0, 'f', 1)
        .arg(duration(progress.iElapsed))
        .arg(left);
}
