#pragma once

#include "CDecodeThread.h"

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>

class CStreamBuffer;
class CVideoSurface;

// The state behind port 0 of the C API. Calls come from the interface thread (Play, set-up and teardown) and from a
// feeding thread (InputData, Stop); one mutex orders them, and none of them waits for the interface thread, which
// may itself be waiting for the feeding thread to finish.
//
// Stop drops the buffered bytes, makes the decoder forget its stream and blanks the picture, but leaves the decoder
// thread and the window in place: a caller switching recordings calls Play for the new one before the old run's
// Stop, and the new data that follows must still be shown.
class CH264Port
{
public:
    CH264Port();
    ~CH264Port();

    bool setStreamOpenMode(unsigned int uMode);
    bool openStream(const unsigned char* pHeader, unsigned int uHeaderSize, unsigned int uBufferSize);
    bool play(quintptr wid);
    bool inputData(const unsigned char* pData, unsigned int uLength);
    bool stop();
    bool closeStream();
    bool releasePort();
    unsigned int lastError() const { return m_uLastError; }
    unsigned int bufferedBytes();
    void setLastError(unsigned int uError) { m_uLastError = uError; }

    CDecodeThread::SCounters& counters() { return m_counters; }

private:
    bool fail(unsigned int uError);
    void closeLocked();
    void deleteSurface();

    std::mutex m_mutex;
    std::atomic<unsigned int> m_uLastError { 0 };
    unsigned int m_uMode = 0;
    bool m_bOpen = false;
    std::unique_ptr<CStreamBuffer> m_pBuffer;
    CVideoSurface* m_pSurface = nullptr; // lives in the interface thread
    std::unique_ptr<CDecodeThread> m_pThread;
    CDecodeThread::SCounters m_counters;
};
