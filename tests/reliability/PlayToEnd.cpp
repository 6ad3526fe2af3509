/*
 * Plays one stored fragment unpaced in a small window and reports how far the player came by the
 * end signal or after a minute.
 */
#include "PlayToEnd.h"

#include "H264Play.h"
#include "H264PlayTesting.h"
#include "PlayFragment.h"

#include <QSignalSpy>
#include <QWidget>

SPlayResult PlayToEnd(CSchedule* pStore, const CSourceSet* pSources, qint32 iId)
{
    SPlayResult result;
    QWidget show;
    show.resize(352, 288);
    show.show();
    PlayFragment controller;
    controller.mfSetStore(pStore);
    controller.mfSetSources(pSources);
    controller.mfInitPlayer(static_cast<unsigned long>(show.winId()));
    H264PlayTesting::setPaced(false);
    QSignalSpy over(&controller, &PlayFragment::signalPlayIsOver);
    controller.slotPlayVideo(iId);
    // The signal may already have come during slotPlayVideo, and wait would only notice a new one.
    result.bEnded = over.count() > 0 || over.wait(60000);
    result.uPictures = H264PlayTesting::decodedPictures();
    result.uLeftBuffered = H264_PLAY_GetBufferedBytes(0);
    return result;
}
