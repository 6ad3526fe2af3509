#pragma once

#include "session/IScanCompanion.h"

class QEventLoop;

// The thumbnail maker as a command-line scan drives it: the scan session's companion, and the end of a scan's
// thumbnails waited for in an event loop.
class ICliThumbnails : public IScanCompanion
{
public:
    // No scan runs beside it any more: it makes everything queued, then quits pLoop (queued to the loop's thread).
    // False when no worker runs, and then nothing quits pLoop.
    virtual bool mfFinish(QEventLoop* pLoop) = 0;
    virtual qint32 mfMadeCount() const = 0;
    virtual qint32 mfFailedCount() const = 0;
};
