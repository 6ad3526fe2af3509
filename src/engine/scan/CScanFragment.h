#pragma once

#include "Global.h"
#include "Save/CScanJournal.h"
#include "Save/StoreRecords.h"
#include "export/COutputGuard.h"
#include "h264/CH264Syntax.h"
#include "scan/CChunkPipeline.h"
#include "scan/CFrameRecognizer.h"
#include "scan/CKeyFrameHold.h"
#include "scan/CRecorderIndex.h"
#include "worker/CWorkerThread.h"

#include <QElapsedTimer>
#include <QList>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

class CFragmentWriter;

// The scanner: reads every source of a scan task from its first to its last byte, gathers the recorder frames it
// finds into fragments and hands every kept fragment, with the position it has reached, to the scan store.
//
// The interface thread owns the object and drives it (start, pause, continue, stop, progress); a run works on the
// scanner thread (CWorkerThread). Everything they share is atomic, except the pause gate (a std:: mutex with a
// wait condition, which ThreadSanitizer follows, unlike Qt 5's). What a run leaves is the owner's once the run has
// ended (mfWaitForRunEnd, or mfRunActive turning false): operations that need the scanner idle refuse while a run
// is active.
//
// The walk over a source is a single forward pass: each search starts exactly where the previous one stopped, so
// what is found does not depend on how the reads cut the source. Reads go into page-aligned buffers (CChunkPipeline,
// which overlaps reading with searching); only the few bytes a search has not yet examined are carried over to the
// next chunk.
//
// Cameras apart (the default setting): recorders write each camera into blocks of its own and interleave the
// blocks, so one open fragment per camera's stream is kept in the channel slots, and every frame goes to one. What a
// frame shows of its stream is read from its payload's first NAL units: an IDR picture or not, nal_ref_idc and
// frame_num (its width from the SPS the key frames carry), so within one stream the next picture's frame_num is known.
//   - a frame that starts where the frame before it ended, inside a block, continues that frame's stream when its
//     picture carries the frame_num the stream expects next (or is an IDR picture) and the time rule holds: a block
//     is one camera's. One that does not begins another stream, of the same camera.
//   - after a gap, and where touching frames meet where a recorder block begins, the run of frames from there up to
//     and including its first IDR picture is matched against the open streams: its first picture must continue a
//     stream's frame_num, the pictures in front of its IDR complete that stream's group of pictures (once its length
//     is known), and the IDR's time stamp passes the time rule, within a second of when the stream's own IDR pictures
//     say the next one comes. Exactly one stream must match (or exactly one to the second); none or several, and a
//     run without an IDR picture after a gap, begin a stream of their own: two cameras are never joined on a guess.
//     A run that begins with its IDR picture shows nothing but its time: it must come exactly when the stream's next
//     IDR would, and is joined to that stream only once the stream is committed without any other run having gone
//     on from it (two such runs: neither). Where the recorder's index says a run lies in the next data fragment of a
//     stream's recording, it goes on from that stream; streams the index puts on different cameras never join.
//   - where blocks begin: from the index's superblock, else learned from where frames begin after gaps (2 MiB
//     apart); until then any multiple of 512 may begin one, and there the stream of the frame before wins when the
//     run (not beginning with its IDR picture) matches it. A stream whose block had room for far more of its frames
//     ended there: no run goes on from it, and it is committed once the scan is past that block.
//   - audio and other frames without a picture follow the pictures they come with.
//   - the assembly rules hold per slot. A stream that no run can go on from any more (no IDR picture with its time
//     seen, no index vouching) is committed once the next frame is elsewhere; one that no frame has continued
//     within kIdleBytes of the source is committed, as is the one continued longest ago when all slots are taken;
//     at the end of a source every open stream is, in the order they began. A fragment whose frames the index
//     vouches for carries its camera.
// With cameras apart off, one slot gathers every frame, as scans did before cameras were told apart.
//
// The store's resume record always says where the scan may go on with nothing lost: the start of the earliest open
// fragment if one is open, else the search position. Beside it the scanner saves its open state (CScanCheckpoint)
// every few seconds, when it stops and when a source ends: the position and every open fragment with its stream as
// they were. A resume goes on from there, so that each camera's next frame finds its stream, and a resumed scan keeps
// exactly what an uninterrupted one does; fragments stored after that state was saved (a crash before the next
// save) are found again with the same ids and not stored twice. A store without that state (made before it
// existed) goes on from the record with nothing open: going on, the scan reads from the record rounded down to 512
// but searches from the offset itself, since a rounded start could find the last frames of the fragment before
// again. A finished scan's record says every source is done.
class CScanFragment : public CWorkerThread
{
    Q_OBJECT

public:
    enum EScanState { kIdle, kPaused, kRunning };
    // Extents a fragment may hold; the frame that would add one more commits it and opens the next fragment.
    // Real layouts measure about one extent per 2 MiB block, so this is some 16 GiB of one recording, which is then
    // only split in two, with nothing lost. Frames packed densely in noise reach it after 72 KiB of 9-byte frames
    // instead: such fragments fall below the growing minimum size after the first few dozen, so neither memory nor
    // the store's extent file grows with the noise.
    static constexpr int kMaxFragmentExtents = 8192;

    explicit CScanFragment(CSchedule* pSchedule = g_pSchedule);
    ~CScanFragment() override;

    // Id of the last kept fragment; the owner sets it to the number of fragments already stored before a scan.
    std::atomic<qint32> iFragmentId { 0 };
    // Set by the owner every few seconds: the scan saves its position at its next step.
    std::atomic<bool> bSaveNow { false };

    // Where the start of each kept fragment goes, its bytes through its first key frame (or all of them) as they
    // passed the read window (CKeyFrameHold): the thumbnails are made from them. Called on the scanner's thread
    // before the fragment is saved; it must not wait. None: nothing is kept. Set while no run is active.
    using KeyFrameSink = std::function<void(qint32 iId, const QByteArray& bytes, bool bWhole)>;
    void mfSetKeyFrameSink(KeyFrameSink sink) { m_keyFrameSink = std::move(sink); }
    // Settings for the next start (time window, export while scanning, a fixed minimum size).
    void mfSetExportInfo(const SExportInfo& info);
    // Replaces the task with sources whose readers the caller opened and keeps alive (CSourceSet); takes the nodes.
    // Their order is the task's: a kept fragment carries its source's number. False, with nothing taken, while a
    // run is active or when the resume record does not fit the sources. The open state the store saved for these
    // sources, when there is one, is where the next run goes on: iFragmentId is then set back to the fragments
    // stored when it was saved (the owner sets the minimum size from it after this call).
    bool mfSetScanTask(const QList<SSourceInfo*>& sources, const SProgressInfo& resume);
    // Starts a run. After a stop it goes on from the stop position; after a finished run it scans from the start.
    // A run still active is stopped and waited for first.
    bool mfStartScan();
    void mfPauseScan();
    void mfContinueScan();
    // The run ends at its next step; open fragments stay uncommitted, saved with the scanner's open state.
    void mfStopScan();
    EScanState mfGetScanState() const;
    // Where the last run has got to, by the scanner's own clock (time paused not counted); signalProgress brings
    // the same figures while it runs.
    SProgress mfGetProgress() const;
    // Saves pending fragments, then the resume record. During a run it asks the run to save at its next step.
    void mfFlush();
    // Forgets the sources and the resume position. False while a run is active.
    bool mfClearSources();

    // True when the last run went through every source (false after a stop, or before any run).
    bool mfIsFinished() const { return m_bFinished.load(); }
    // The resume record as the store gets it at the next save.
    SProgressInfo mfGetResumeRecord() const;
    // Bytes of the task in front of the resume record, which the next run counts as done without reading them.
    // For a scanner whose run has ended.
    qint64 mfGetResumedBytes() const;
    qint64 mfGetProcessedBytes() const { return m_i64Processed.load(); }
    // Kept fragments of the last run that the export while scanning could not write whole (or was refused).
    qint64 mfGetExportFailedCount() const { return m_i64ExportFailures.load(); }
    // Fragments the last run closed and did not keep, by the filter that dropped them.
    SDroppedCounts mfGetDroppedCounts() const
    {
        return SDroppedCounts { m_i64DroppedSmall.load(), m_i64DroppedWindow.load(), m_i64DroppedInstant.load() };
    }
    // The step of the growing minimum size once iKept fragments have been kept: what g_iMinSizeStep must be when a
    // scan of a store holding iKept fragments starts, so that a resumed scan keeps what the uninterrupted one does.
    static qint32 mfMinSizeStepAfter(qint32 iKept);
    qint64 mfGetTotalBytes() const { return m_i64Total.load(); }

    // The run's recogniser: type bytes as g_iVideoType was when the run started.
    bool mfFindFrame(const uchar* pData, int n, int* pPos, int* pLength, SFrameInfo* pInfo,
        int iGuard = CFrameRecognizer::kDefaultGuard) const;

signals:
    // From the scanner thread, at most every kProgressMs of its clock while a run reads, and once at its end.
    void signalProgress(SProgress progress);
    void signalScanIsOver();

protected:
    void mfRun() override;

private:
    static constexpr int kChannelSlots = 1000;
    static constexpr qint64 kProgressMs = 10;
    // An open stream that no frame has continued within this much of the source is committed: recorders write a
    // camera's next block within some hundred blocks even when others record far more.
    static constexpr qint64 kIdleBytes = 512 * 1024 * 1024;
    // Payload bytes a video frame is read for: its first NAL units up to the slice header, an SEI included.
    static constexpr int kPeekBytes = 2048;
    // A run longer than this without an IDR picture (noise that looks like frames) is decided without one.
    static constexpr int kMaxRunFrames = 1024;

    enum EFrameKind : quint8 { kMarkerFrame, kPictureFrame, kOtherFrame };
    // What the scanner keeps of one frame: where it lies and what its payload's first NAL units say, never its bytes.
    struct SScanFrame
    {
        qint64 i64Start = 0;
        qint32 iLength = 0;
        quint32 uTime = 0;
        EFrameKind kind = kOtherFrame;
        bool bIdr = false;
        bool bReference = false;
        quint8 uSpsBits = 0; // frame_num bits of an SPS in the payload, 0 none
        bool bSeparatePlane = false;
        quint8 uCamera = 0; // what the recorder's index vouches for, 0 nothing
        SH264SliceStart slice;
        // frame_num as last read under a width (mfFrameNum): most frames are asked twice, with one width.
        mutable qint8 iNumBits = -1;
        mutable bool bNumSeparate = false;
        mutable int iNum = -1;
        qint64 mfEnd() const { return i64Start + iLength; }
        bool mfIsIdr() const { return kind == kPictureFrame && bIdr; }
    };
    // The stream an open slot gathers, beside its fragment (m_slots): what its next picture must be.
    struct SStream
    {
        int iFrameNumBits = 0; // from its last SPS, 0 unknown
        bool bSeparatePlane = false;
        bool bPictures = false;
        int iExpected = -1; // frame_num of its next picture, -1 unknown
        int iSinceIdr = -1; // pictures from its last IDR on, that one included; -1 no IDR yet
        int iGop = 0; // pictures from one IDR to the next, 0 unknown
        quint32 uIdrTime = 0; // time stamp of its last IDR picture
        int iIdrSeconds = -1; // seconds from one IDR picture to the next, one group apart; -1 unknown
        int iCamera = -1; // the index's camera for its frames: -1 none yet, 0 two of them
        bool bAllVouched = true;
        // A run that begins with its IDR picture and goes on from this stream by its time alone is kept in a stream
        // of its own (iGoesOnIn) until this one is committed: joined then, unless a run with more to show went on
        // from this one first.
        int iGoesOnIn = -1;
        int iGoesOnFrom = -1;
        bool bContested = false; // two runs went on from it by time alone: neither is joined to it
        int iLargest = 0; // its largest frame
        qint64 i64LastEnd = 0; // where its last frame ends
        int iOlder = -1; // open streams by their last frame
        int iNewer = -1;
    };
    // Where a run begins: after a gap, where contiguous frames meet at a place a recorder block may begin, or where a
    // contiguous frame does not follow the one before (the same camera, lost frames or its next recording).
    enum ERunStart { kAfterGap, kAtBlockStart, kInBlock };

    bool mfScanSource(int iIndex);
    void mfTakeChunk(const SReadChunk& chunk);
    void mfCarryTail();
    void mfResetWindow(qint64 i64Off);
    void mfAssemble(bool bDataEnds);
    void mfAddFrame(qint64 i64Start, int iLength, quint32 uTime);
    void mfNoteFrame(
        const uchar* pBytes, int iHeld, qint64 i64Start, int iLength, const SFrameInfo& info, SScanFrame* pNote) const;
    bool mfIsBlockStart(qint64 i64Offset) const;
    void mfLearnBlocks(qint64 i64Offset);
    qint64 mfRoomAfter(int iSlot) const;
    bool mfHasEnded(int iSlot) const;
    void mfPlaceFrame(const SScanFrame& frame);
    void mfNoteQuickState();
    // The index's camera for a frame as its stream takes it in.
    static void mfFollowCamera(SStream& stream, quint8 uCamera)
    {
        if (uCamera == 0)
            stream.bAllVouched = false;
        else if (stream.iCamera < 0)
            stream.iCamera = uCamera;
        else if (stream.iCamera != uCamera)
            stream.iCamera = 0;
    }
    bool mfAppendMarker(qint64 i64Start, int iLength);
    bool mfAppendPicture(qint64 i64Start, int iLength, const SFrameInfo& info, const uchar* pPayload, int iHeld);
    bool mfContinues(int iSlot, const SScanFrame& frame) const;
    int mfAppend(int iSlot, const SScanFrame& frame);
    int mfOpenStream(const SScanFrame& frame, const SStream* pGoesOn = nullptr);
    void mfFollow(SStream& stream, const SScanFrame& frame) const;
    void mfStartRun(const SScanFrame& frame, ERunStart start, int iPredecessor);
    int mfResolveRun(bool bKeyFrame);
    int mfRunBreak(int iFrom, int iTo, int iFrameNumBits, bool bSeparatePlane) const;
    int mfDecide(int iFrom, int iTo, bool bKeyFrame, ERunStart start, int iPredecessor);
    bool mfRunGoesOn(int iFrom, int iTo, int iSlot) const;
    int mfMatchRun(int iFrom, int iTo, int iPreferred) const;
    int mfIndexedPredecessor(int iFrom, int iTo) const;
    void mfUnlinkGoOn(int iSlot, bool bBothWays);
    bool mfJoinGoOn(int iSlot);
    int mfJoinRun(int iFrom, int iTo, int iSlot);
    static int mfFrameNum(const SScanFrame& frame, int iFrameNumBits, bool bSeparatePlane);
    void mfCommitStream(int iSlot);
    void mfCommitIfDone(int iSlot);
    void mfCommitLone(const SScanFrame& frame);
    void mfCommitIdle(qint64 i64Position);
    void mfCommitOpenStreams();
    void mfUnlink(int iSlot);
    void mfFreeStream(int iSlot);
    void mfLinkNewest(int iSlot);
    void mfResetStreams();
    QByteArray mfOpenState() const;
    bool mfRestoreOpenState(const QByteArray& state);
    void mfCommit(SChannelSlot& slot, bool bIndexed = false);
    bool mfDrops(quint32 uStartTime, quint32 uEndTime, qint64 i64Size);
    bool mfKeep(SFragmentFileInfo& fragment);
    void mfGuardExports();
    void mfExportFragment(const SFragmentFileInfo& fragment);
    void mfEndSource();
    void mfSaveNow(bool bOpenState = false);
    void mfReleaseSlots();
    void mfReleaseSources();
    void mfReleasePending();
    qint64 mfEarliestOpenOffset() const;
    void mfPassGate();
    void mfMeasure(bool bFinal);
    void mfOpenGate();
    CKeyFrameHold::SWindow mfWindowView() const { return { m_pWindow, m_i64DataStart, m_i64ValidEnd }; }

    CSchedule* m_pSchedule;
    CScanJournal m_journal; // run starts and ends, and what failed reads left unread
    CFrameRecognizer m_recognizer;

    QList<SSourceInfo*> m_sources;
    std::atomic<qint32> m_iSourcesDone { 0 };
    std::atomic<qint64> m_i64ResumeOffset { 0 };
    std::atomic<bool> m_bIdle { true };
    std::atomic<bool> m_bRunning { false };
    std::atomic<bool> m_bFinished { false };
    // The run's own figures: milliseconds it read (pauses left out), bytes it found already done at its start.
    std::atomic<qint64> m_i64ActiveMs { 0 };
    std::atomic<qint64> m_i64PausedMs { 0 };
    std::atomic<qint64> m_i64RunBase { 0 };
    std::atomic<qint64> m_i64Total { 0 };
    std::atomic<qint64> m_i64Processed { 0 };
    std::atomic<qint64> m_i64ExportFailures { 0 };
    std::atomic<qint64> m_i64DroppedSmall { 0 };
    std::atomic<qint64> m_i64DroppedWindow { 0 };
    std::atomic<qint64> m_i64DroppedInstant { 0 };

    // Read window: the data of the chunk being walked, with the bytes carried over from the chunk before in front
    // of it; between walks, those carried bytes alone. The walk state below passes between the pipeline's two
    // workers with their turns.
    const uchar* m_pWindow = m_carry;
    uchar m_carry[CChunkPipeline::kLead];
    qint64 m_i64DataStart = 0; // source offsets of the bytes held, end excluded
    qint64 m_i64ValidEnd = 0;
    qint64 m_i64SearchPos = 0; // next source offset to examine (the frame in hand while it is being added)
    int m_iCurrentSource = -1; // index of the source being scanned, -1 between sources
    qint64 m_i64DoneBytes = 0; // sizes of the sources finished in this run
    QElapsedTimer m_runClock; // started by run(), read by whichever worker measures
    qint64 m_i64LastReportMs = 0; // of the walk, like the clock reading that sets it

    std::unique_ptr<SChannelSlot[]> m_slots;
    std::unique_ptr<CChunkPipeline> m_pPipeline;

    // Cameras apart: the streams of the open slots, the free slots, and the frame before the one in hand.
    std::unique_ptr<SStream[]> m_streams;
    QVector<int> m_freeSlots;
    int m_iOldest = -1;
    int m_iNewest = -1;
    qint64 m_i64PreviousEnd = -1;
    int m_iPreviousSlot = -1; // the stream the frame before went to, -1 a run or none
    int m_iQuickSlot = -1; // the stream touching frames may go to the short way (mfNoteQuickState), -1 none
    qint64 m_i64QuickUntil = 0;
    quint8 m_uQuickCamera = 0; // what the index says of frames that end by m_i64QuickCameraEnd
    qint64 m_i64QuickCameraEnd = 0;
    SExtent* m_pQuickExtent = nullptr; // the last extent of the quick slot's fragment
    QVector<SScanFrame> m_run; // frames not yet given to a stream
    ERunStart m_runStart = kAfterGap;
    int m_iRunPredecessor = -1;
    int m_iRunPictures = 0;
    QVector<int> m_runBlockStarts; // run frames after the first that begin where a recorder block may
    // The longest stretch of source between a stream's frame and the run that went on from it by its pictures: how far
    // apart one camera's blocks lie here. A stream is gone on from by its time alone only that far (twice).
    qint64 m_i64LongestGoOn = 0;
    // Where recorder blocks begin, once known: from the index's superblock, else learned from where frames begin
    // after gaps at multiples of 512 (a recorder block begins with a frame), 2 MiB apart. Until then any multiple of
    // 512 may begin one.
    qint64 m_i64BlocksFrom = -1;
    qint64 m_i64BlockBytes = 0;
    QVector<quint16> m_blockVotes; // by place in 2 MiB, in 512-byte steps
    int m_iBlockLead = 0; // the place with the most votes
    int m_iBlockRunnerUp = 0; // the most votes another place has
    // Where the next block begins, at which streams that ended are committed; none while blocks are not known.
    qint64 m_i64NextEndCheck = std::numeric_limits<qint64>::max();
    CRecorderIndex m_index; // of the source being scanned
    std::vector<QVector<SExtent>*> m_extentPool; // small lists of dropped fragments, reused
    // The open state to go on from: read from the store by mfSetScanTask, or what the last run saved when it stopped.
    QByteArray m_openState;
    qint32 m_iOpenStateSource = -1;
    qint64 m_i64OpenStatePosition = 0;
    qint32 m_iStoredUpTo = 0; // fragments with ids up to this are in the store already

    std::mutex m_gateMutex;
    std::condition_variable m_gateOpened;
    bool m_bGateClosed = false; // guarded by m_gateMutex

    std::mutex m_settingsMutex;
    SExportInfo m_settings; // guarded by m_settingsMutex; copied into m_runSettings when a run starts
    SExportInfo m_runSettings;

    SFragmentFileInfo m_commitRecord;
    QVector<SFragmentFileInfo*> m_pending;
    std::unique_ptr<CFragmentWriter> m_pWriter;
    COutputGuard m_exportGuard; // the task's sources and the store's folders, for the export while scanning
    CKeyFrameHold m_keyFrames { kChannelSlots };
    KeyFrameSink m_keyFrameSink;
};
