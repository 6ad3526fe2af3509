#pragma once

#include "CH264Decoder.h"
#include "Global.h"
#include "export/CFragmentWriter.h"
#include "stream/CRecorderFrameParser.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>

// The picture of a fragment's first decodable key frame, made small: what a thumbnail shows.
//
// The fragment's extents are read in order, at most kReadLimit bytes, and cut into recorder frames by the player's
// parser. The stream's parameter sets are remembered as they pass; the first access unit holding an IDR slice is
// decoded together with them and on its own, so no picture before or after it is involved. A key frame that does
// not decode cleanly (damaged, or its parameter sets not seen yet) is passed over for the next one. One object
// serves one thread at a time; its buffers and the decoder are kept from fragment to fragment.
class CKeyFrameThumbnail
{
public:
    static constexpr int kWidth = 160;
    static constexpr qint64 kReadLimit = 4 * 1024 * 1024;

    CKeyFrameThumbnail();

    // The key frame scaled to kWidth pixels wide (aspect kept). Null, with the reason in mfLastError(), when the
    // fragment has no reader or extents, no key frame decodes within the read limit, or pStop was set.
    QImage mfRender(const SFragmentFileInfo& fragment, const std::atomic<bool>* pStop = nullptr);
    // The same from bytes the scanner kept of the fragment's start (CKeyFrameHold) instead of reads: the same
    // bytes give the same picture. Null when they give none; for bytes that are only the fragment's start, the
    // fragment itself may still have one further on.
    QImage mfRenderBytes(const QByteArray& bytes);
    QString mfLastError() const { return m_strError; }
    bool mfStopped() const { return m_bStopped; }
    // Bytes the last render took from the source or the bytes given.
    qint64 mfBytesTaken() const { return m_i64Read; }

private:
    bool mfBegin();
    QImage mfNoPicture();
    bool mfTakeFrames();
    bool mfDecodeKeyFrame(const SRecorderFrame& frame);
    QImage mfFail(const QString& reason);

    CFragmentWriter m_reader;
    CRecorderFrameParser m_parser;
    CH264Decoder m_decoder;
    bool m_bDecoderOpen = false;
    QByteArray m_sps; // the last parameter sets seen, each with its start code
    QByteArray m_pps;
    QByteArray m_packet;
    QVector<QImage> m_pictures;
    qint64 m_i64Read = 0;
    int m_iKeyFrames = 0;
    QString m_strError;
    bool m_bStopped = false;
};
