#pragma once

#include <QtGlobal>

class CSchedule;
class CSourceSet;

// What a play through the play SDK came to.
struct SPlayResult
{
    bool bEnded = false; // signalPlayIsOver came within a minute
    quint64 uPictures = 0; // decoded
    unsigned int uLeftBuffered = 0; // bytes the SDK still held at the end
};

// Plays fragment iId of a store through the task's readers to its end, unpaced, into a window of its own, as the
// results page plays it.
SPlayResult PlayToEnd(CSchedule* pStore, const CSourceSet* pSources, qint32 iId);
