#pragma once

#include "CWakeSemaphore.h"
#include "Global.h"
#include "worker/CWorkerThread.h"

#include <atomic>

// The player thread: feeds one fragment at a time into the play SDK stream on port 0.
//
// The stream is opened by the constructor and torn down by the destructor; every run in between uses it. A run
// walks the fragment's extents in order, reads each 4,096-byte chunk through an aligned 51,200-byte read, so raw
// disks are read in whole sectors, and pushes it with H264_PLAY_InputData, one chunk per 10 ms. A chunk the SDK
// refuses (its buffer is full) is dropped after a pause of 1,000 ms. Every run ends with H264_PLAY_Stop and one
// signalPlayOver() from the feeding thread.
//
// All operations but run() belong to the interface thread. The record of a run is borrowed: its owner keeps it
// alive until the run has ended.
class CPlayThread : public CWorkerThread
{
    Q_OBJECT

public:
    static constexpr int kReadSize = 51200;
    static constexpr int kChunkSize = 4096;
    static constexpr int kSectorSize = 512;
    static constexpr unsigned long kFeedPauseMs = 10;
    static constexpr unsigned long kRefusedPauseMs = 1000;
    static constexpr unsigned long kPollMs = 10;
    // After the SDK has taken its last bytes: time for the pictures still in decoding to be shown.
    static constexpr unsigned long kDrainGraceMs = 200;

    explicit CPlayThread(unsigned long hWnd);
    // Ends a run still in progress, then Stop, CloseStream and ReleasePort on the stream.
    ~CPlayThread() override;

    // Play into the window, end the run in progress (the interface thread waits for it), then feed pFragment.
    void mfStartPlayer(SFragmentFileInfo* pFragment);
    void mfPause();
    void mfContinue();
    void mfStop();
    // Bytes the last run fed to the SDK, and bytes of its extents it could not read (a bad area, a source shorter
    // than the fragment): a run that fed nothing and read nothing had nothing to play.
    qint64 mfFedBytes() const { return m_i64Fed.load(); }
    qint64 mfUnreadBytes() const { return m_i64Unread.load(); }

signals:
    void signalPlayOver();

protected:
    void mfRun() override;
    // A paused feed wakes to see the stop and feeds nothing more.
    void mfWakeForStop() override;

private:
    // Moves to the next extent when the position has passed the current one; false when no extent is left.
    bool mfSeekExtent(const QVector<SExtent>& extents);
    void mfFeedChunk(const SExtent& extent);
    void mfDrain();
    void mfEndRun();

    const unsigned long m_hWnd;
    CWakeSemaphore m_wake;
    std::atomic<bool> m_bPaused { false };
    std::atomic<qint64> m_i64Fed { 0 };
    std::atomic<qint64> m_i64Unread { 0 };
    // The run's state: written by the interface thread only while no run is active.
    qint64 m_i64Position = 0;
    qint32 m_iExtentIndex = 0;
    SFragmentFileInfo* m_pFragment = nullptr;
    CIO* m_pIO = nullptr;
    // Fixed buffers of the feed, so a run allocates nothing per chunk.
    unsigned char m_readBuffer[kReadSize];
    unsigned char m_chunk[kChunkSize];
};
