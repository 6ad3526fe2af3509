#pragma once

#include "CH264FrameNumber.h"
#include "export/COutputFile.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <memory>

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVStream;
class CH264StreamInfo;

// One MP4 file of H.264 video remuxed from a recorder's frames, without re-encoding: each video frame's Annex-B
// access unit becomes one sample with its NAL units behind 4-byte lengths, the first key frame's parameter sets
// become the decoder configuration, and the recording's start time the file's creation time.
//
// A file holds one or more recordings one after another on one continuous time line. Each recording is timed by
// its own frame rate, chosen as the player chooses it (ChooseFrameRate: the stream's VUI timing, else the
// time-stamped header's frame-rate byte, else 25 per second), counted from its first key frame: frames before it
// cannot be decoded and are dropped, and so are the frames after lost bytes up to the next key frame, whose time
// is kept so the picture holds rather than the recording shrinking. Bytes can be lost without a failed read: a
// picture whose frame_num breaks the count (CH264FrameNumber) waits for the next key frame in the same way. The file is
// written only through our own file handle, so a target that looks like a URL is still just a file name.
class CMp4Writer
{
public:
    CMp4Writer();
    // Finishes a file still open, as mfClose does.
    ~CMp4Writer();
    CMp4Writer(const CMp4Writer&) = delete;
    CMp4Writer& operator=(const CMp4Writer&) = delete;

    // Checks the file's names before it is created and renamed (COutputFile); none when null.
    void mfSetGuard(const COutputGuard* pGuard);
    // Creates the file as "<path>.partial" (COutputFile). Nothing goes into it before the first key frame.
    bool mfOpen(const QByteArray& path);
    // A new recording begins. uStartTime (seconds since 1970 UTC, 0 unknown) becomes the creation time when this
    // recording holds the file's first key frame.
    void mfBeginRecording(quint32 uStartTime);
    // One recorder video frame: its payload (an Annex-B access unit) and its header's frame-rate byte (-1 for a
    // header without one). False only when the file could not be written; frames that cannot be used are
    // counted as dropped.
    bool mfAddVideoFrame(const uchar* pData, int iLength, int iFpsByte);
    // Bytes of the recording were lost before the next frame.
    void mfNoteGap();
    // Finishes the file and, when bComplete, gives it its name; an incomplete one keeps the ".partial" mark. False
    // when a write failed, or when it holds no picture: it is removed then.
    bool mfClose(bool bComplete = true);

    bool mfIsOpen() const { return m_file.mfIsOpen(); }
    // The file the last mfClose gave its name, with its size and digest; empty path otherwise.
    const SWrittenFile& mfWritten() const { return m_file.mfWritten(); }
    QString mfLastError() const { return m_strError; }
    // Video frames in the file, and those dropped for want of a key frame before them; since mfOpen.
    qint64 mfWrittenFrames() const { return m_i64Written; }
    qint64 mfDroppedFrames() const { return m_i64Dropped; }
    // The recording's pictures are of another size than the file's: one MP4 track holds one picture size, so none
    // of them goes in (the file stays playable). Why, in words; empty when the recording was not refused.
    QString mfRecordingRefusal() const { return m_strRefusal; }

private:
    bool mfStartKeyFrame(const uchar* pData, int iLength);
    void mfChooseRate();
    bool mfStartFile(const QByteArray& config);
    bool mfWriteSample(const QByteArray& sample, bool bKey);
    bool mfFail(const QString& reason);
    void mfRelease();

    COutputFile m_file;
    AVIOContext* m_pIo = nullptr;
    AVFormatContext* m_pFormat = nullptr;
    AVStream* m_pStream = nullptr;
    AVPacket* m_pPacket = nullptr;
    std::unique_ptr<CH264StreamInfo> m_pInfo;
    QString m_strError;
    bool m_bFailed = false;

    // The recording being written.
    quint32 m_uStartTime = 0;
    int m_iFpsByte = -1;
    bool m_bRecordingKeyed = false; // its first key frame was written
    bool m_bWaitKey = true; // drop frames until a key frame
    QString m_strRefusal; // set when its picture size differs from the file's; its frames are then left out
    CH264FrameNumber m_frameNumbers; // pictures that jump, after lost bytes or into another camera's frames
    int m_iRateNum = 25;
    int m_iRateDen = 1;
    qint64 m_i64Base = 0; // 90 kHz time of its first key frame
    qint64 m_i64Frame = 0; // frames since its first key frame, dropped ones included

    qint64 m_i64NextTime = 0; // 90 kHz time just past the last written sample
    int m_iWidth = 0; // the file's picture size, from its first key frame
    int m_iHeight = 0;
    QByteArray m_sps; // the last parameter sets seen, for a key frame that does not repeat them
    QByteArray m_pps;
    QByteArray m_carry; // units of frames without a picture, for the next sample
    QByteArray m_sample;
    qint64 m_i64Written = 0;
    qint64 m_i64Dropped = 0;
};
