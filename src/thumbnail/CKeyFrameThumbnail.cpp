#include "CKeyFrameThumbnail.h"

#include "h264/CH264Nal.h"

namespace {

// Small reads: a fragment's first key frame normally lies in its first few dozen KiB.
constexpr int kReadBlock = 128 * 1024;
constexpr int kReadAlignment = 512;

const char kStartCode[] = { 0, 0, 0, 1 };

QByteArray withStartCode(const SNalUnit& unit)
{
    QByteArray bytes(kStartCode, sizeof kStartCode);
    bytes.append(reinterpret_cast<const char*>(unit.pData), unit.iLength);
    return bytes;
}

} // namespace

CKeyFrameThumbnail::CKeyFrameThumbnail()
    : m_reader(kReadBlock, kReadAlignment)
{
    // Damage in recovered video is common and logged as the thumbnail's failure: libavcodec need not print it.
    m_decoder.setQuiet(true);
    m_decoder.setDropDamaged(true);
    m_decoder.setPictureWidth(kWidth);
    m_decoder.setSkipDeblocking(true);
    m_bDecoderOpen = m_decoder.open();
}

// Ready for a fragment; false without a decoder.
bool CKeyFrameThumbnail::mfBegin()
{
    m_strError.clear();
    m_bStopped = false;
    m_parser.reset();
    m_sps.clear();
    m_pps.clear();
    m_pictures.clear();
    m_i64Read = 0;
    m_iKeyFrames = 0;
    return m_bDecoderOpen;
}

QImage CKeyFrameThumbnail::mfRenderBytes(const QByteArray& bytes)
{
    if (!mfBegin())
        return mfFail(QStringLiteral("no H.264 decoder"));
    m_parser.append(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
    m_i64Read = bytes.size();
    return mfTakeFrames() ? m_pictures.first() : mfNoPicture();
}

QImage CKeyFrameThumbnail::mfRender(const SFragmentFileInfo& fragment, const std::atomic<bool>* pStop)
{
    if (!mfBegin())
        return mfFail(QStringLiteral("no H.264 decoder"));
    if (!fragment.pIO || !fragment.pExtents)
        return mfFail(QStringLiteral("the fragment's source is not open"));
    bool bFound = false;
    const CFragmentWriter::Consumer toParser = [this, &bFound](const char* pData, std::size_t uLength) {
        m_parser.append(reinterpret_cast<const uchar*>(pData), int(uLength));
        m_i64Read += qint64(uLength);
        bFound = mfTakeFrames();
        return !bFound && m_i64Read < kReadLimit;
    };
    for (const SExtent& extent : *fragment.pExtents) {
        if (m_reader.mfCopyExtent(fragment.pIO, extent, toParser, pStop))
            continue;
        if (bFound)
            return m_pictures.first();
        if (m_reader.mfStopped()) {
            m_bStopped = true;
            return mfFail(QStringLiteral("stopped"));
        }
        if (m_i64Read >= kReadLimit)
            break;
        // A read that failed loses the rest of its extent; frames cut by the gap are the parser's to skip.
        m_parser.reset();
    }
    return mfNoPicture();
}

QImage CKeyFrameThumbnail::mfNoPicture()
{
    if (m_iKeyFrames == 0)
        return mfFail(QStringLiteral("no key frame in the first %1 bytes").arg(m_i64Read));
    return mfFail(
        QStringLiteral("none of the %1 key frames in the first %2 bytes decodes").arg(m_iKeyFrames).arg(m_i64Read));
}

// True once a key frame has given a picture.
bool CKeyFrameThumbnail::mfTakeFrames()
{
    SRecorderFrame frame;
    while (m_parser.next(&frame)) {
        if (frame.bVideo && mfDecodeKeyFrame(frame))
            return true;
    }
    return false;
}

bool CKeyFrameThumbnail::mfDecodeKeyFrame(const SRecorderFrame& frame)
{
    bool bKey = false;
    bool bOwnSps = false; // the unit's own parameter sets come before its first IDR slice
    bool bOwnPps = false;
    for (const SNalUnit& unit : CH264Nal::split(frame.pPayload, frame.iPayloadLength)) {
        if (unit.iType == CH264Nal::kSps) {
            m_sps = withStartCode(unit);
            bOwnSps = bOwnSps || !bKey;
        } else if (unit.iType == CH264Nal::kPps) {
            m_pps = withStartCode(unit);
            bOwnPps = bOwnPps || !bKey;
        } else if (unit.iType == CH264Nal::kSliceIdr) {
            bKey = true;
        }
    }
    if (!bKey)
        return false;
    ++m_iKeyFrames;
    if (m_sps.isEmpty() || m_pps.isEmpty())
        return false;
    // Parameter sets from an earlier frame go in front; a unit that carries its own needs no second copy, which the
    // decoder would parse again (each picture parameter set has it fill well over a hundred kilobytes of tables).
    m_packet.clear();
    if (!bOwnSps || !bOwnPps)
        m_packet = m_sps + m_pps;
    m_packet.append(reinterpret_cast<const char*>(frame.pPayload), frame.iPayloadLength);
    m_decoder.decode(reinterpret_cast<const uchar*>(m_packet.constData()), m_packet.size(), &m_pictures);
    m_decoder.drain(&m_pictures);
    return !m_pictures.isEmpty();
}

QImage CKeyFrameThumbnail::mfFail(const QString& reason)
{
    m_strError = reason;
    return QImage();
}
