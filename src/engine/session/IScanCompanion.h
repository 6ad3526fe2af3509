#pragma once

#include <QByteArray>
#include <QtGlobal>

class CSourceSet;

// What works beside a scan on the fragments it stores (the thumbnail maker). The engine knows it only through
// this, so that it links nothing that draws; the scan session starts it with the task's readers and ends it before
// they go.
class IScanCompanion
{
public:
    virtual ~IScanCompanion() = default;

    // The store holds fragments 1 to iStored of the task; their bytes are read through pSources until the end.
    virtual void mfBeginTask(const CSourceSet* pSources, qint32 iStored) = 0;
    // What the scanner kept of fragment iId as its bytes passed (CKeyFrameHold): its start through its first key
    // frame, or all of it (bWhole). Comes before mfFragmentSaved(iId), for fragments whose bytes could be kept; on
    // the scanner's thread: it must not wait for anything.
    virtual void mfFragmentStart(qint32 iId, const QByteArray& bytes, bool bWhole) = 0;
    // The store has just saved fragment iId. On the scanner's thread: it must not wait for anything.
    virtual void mfFragmentSaved(qint32 iId) = 0;
    // Whether a scan runs beside it.
    virtual void mfSetScanRunning(bool bRunning) = 0;
    // Returns once nothing of it reads through the sources any more.
    virtual void mfEndTask() = 0;
};
