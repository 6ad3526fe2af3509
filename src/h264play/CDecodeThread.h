#pragma once

#include "CFramePacer.h"
#include "CH264Decoder.h"
#include "stream/CRecorderFrameParser.h"
#include "worker/CWorkerThread.h"

#include <atomic>

class CStreamBuffer;
class CVideoSurface;

// The decoder thread of a port: takes the pushed bytes from the stream buffer, cuts them into recorder frames,
// decodes the video payloads and hands each picture to the surface when it is due. Waiting for the due time before
// taking more bytes is what lets the stream buffer fill and the feed's chunks be refused. It runs until the buffer
// is closed or a stop is requested; a cleared buffer (a new epoch) makes it forget everything it held.
class CDecodeThread : public CWorkerThread
{
    Q_OBJECT

public:
    struct SCounters
    {
        std::atomic<quint64> u64Decoded { 0 };
        std::atomic<bool> bPaced { true };
    };

    CDecodeThread(CStreamBuffer* pBuffer, CVideoSurface* pSurface, SCounters* pCounters);
    ~CDecodeThread() override;

    bool openDecoder() { return m_decoder.open(); }

protected:
    void mfRun() override;

private:
    void restart(quint64 uEpoch);
    void decodeFrames();
    void show(const QImage& picture);

    CStreamBuffer* m_pBuffer;
    CVideoSurface* m_pSurface;
    SCounters* m_pCounters;
    CH264Decoder m_decoder;
    CRecorderFrameParser m_parser;
    CFramePacer m_pacer;
    quint64 m_uEpoch = 0;
    int m_iFpsByte = -1;
    QVector<QImage> m_pictures;
};
