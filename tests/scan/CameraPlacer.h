#pragma once

#include "H264Stream.h"

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// Lays cameras' recordings out in 2 MiB blocks of a zero-filled image, as a recorder does: each picture a real
// access unit of a fixture stream (testsrc2 or smptebars, both 352x288 from one encoder's settings) in its recorder
// frame, key frames time-stamped, every picture followed by an audio marker frame. What is placed is named by
// pieces, so that a test can say which pieces a fragment must hold.
class CameraPlacer
{
public:
    static constexpr qint64 kBlock = 2 * 1024 * 1024;
    static constexpr qint64 kBaseTime = 1700000000;

    explicit CameraPlacer(int iBlocks);

    // False when the fixture streams could not be read.
    bool isValid() const { return m_streams.size() == 2; }

    // A camera recording stream iStream (0 or 1) from its key unit iKey (a multiple of 25) on, its recording
    // starting iSecond seconds after kBaseTime. Returns its number.
    int addCamera(int iStream, int iKey, int iSecond);
    // The camera's next iPictures pictures (with their markers) at i64At (-1: where its last piece ended, or the
    // start of block iBlock when it has none there); returns the piece's number.
    int place(int iCamera, int iBlock, int iPictures, qint64 i64At = -1);
    // Markers from the end of the last piece to the end of its block, as a recorder fills a block it leaves.
    void fillBlock(int iCamera);
    // The camera loses its next iPictures pictures.
    void lose(int iCamera, int iPictures);
    // Its next recording, iSeconds after the last one's start: the next picture is a key frame.
    void restart(int iCamera, int iSeconds);

    const QByteArray& image() const { return m_image; }
    qint64 pieceStart(int iPiece) const { return m_pieces[iPiece].first; }
    qint64 pieceEnd(int iPiece) const { return m_pieces[iPiece].second; }
    int pieceCount() const { return m_pieces.size(); }

private:
    struct SCamera
    {
        int iStream = 0;
        int iUnit = 0;
        qint64 i64RecordingStart = 0;
        int iFrame = 0; // pictures since the recording began
        qint64 i64End = -1; // where its last piece ended
    };

    qint64 putFrame(qint64 i64At, SCamera* pCamera);

    QByteArray m_image;
    QVector<H264Stream> m_streams;
    QVector<SCamera> m_cameras;
    QVector<QPair<qint64, qint64>> m_pieces;
};
