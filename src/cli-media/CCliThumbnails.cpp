/*
 * Forwards the scan session's notices to one CThumbnailMaker and adds one thing of its own: the
 * end of the maker's work, which the maker reports as a signal, is turned into the end of an event
 * loop the caller waits in.
 */
#include "CCliThumbnails.h"

#include <QEventLoop>

CCliThumbnails::CCliThumbnails(CSchedule* pStore, const QString& strFolder)
    : m_maker(pStore, strFolder)
{
}

void CCliThumbnails::mfBeginTask(const CSourceSet* pSources, qint32 iStored)
{
    m_maker.mfBeginTask(pSources, iStored);
}

void CCliThumbnails::mfFragmentStart(qint32 iId, const QByteArray& bytes, bool bWhole)
{
    m_maker.mfFragmentStart(iId, bytes, bWhole);
}

void CCliThumbnails::mfFragmentSaved(qint32 iId)
{
    m_maker.mfFragmentSaved(iId);
}

void CCliThumbnails::mfSetScanRunning(bool bRunning)
{
    m_maker.mfSetScanRunning(bRunning);
}

void CCliThumbnails::mfEndTask()
{
    m_maker.mfEndTask();
}

bool CCliThumbnails::mfFinish(QEventLoop* pLoop)
{
    // Connected before the worker is told, so the signal cannot come first; Qt drops it with the loop.
    QObject::connect(&m_maker, &CThumbnailMaker::signalFinished, pLoop, &QEventLoop::quit);
    // The caller must look at this result before running the loop: after false no signal comes,
    // and the wait would not end.
    return m_maker.mfFinish();
}

qint32 CCliThumbnails::mfMadeCount() const
{
    return m_maker.mfMadeCount();
}

qint32 CCliThumbnails::mfFailedCount() const
{
    return m_maker.mfFailedCount();
}
