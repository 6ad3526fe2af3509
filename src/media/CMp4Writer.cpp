/*
 * Remuxes H.264 frames into one MP4 file through libavformat, without decoding them.
 * mfAddVideoFrame cuts a frame into NAL units, drops it while a usable key frame is awaited, and
 * otherwise passes it on as a length-prefixed sample. The muxer is created late, by the first
 * usable key frame, because its header needs that frame's parameter sets and picture size.
 * mfBeginRecording starts a new stretch of the same time line, placed where the last written
 * sample ended. A failure sticks until the next mfOpen and makes mfClose discard the file.
 */
#include "CMp4Writer.h"

#include "CH264StreamInfo.h"
#include "h264/CH264Nal.h"
#include "stream/ChooseFrameRate.h"

#include <QDateTime>

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace {

constexpr int kClock = 90000; // the file's time unit: 1/90,000 s holds the usual frame periods exactly
constexpr int kIoBufferSize = 256 * 1024;
const char kStartCode[4] = { 0, 0, 0, 1 };

QString avError(int iError)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(iError, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// Called by libavformat when its buffer fills or is flushed. A short write becomes a negative
// error code, EIO when errno holds nothing.
int writeToFile(void* pOpaque, uint8_t* pData, int iSize)
{
    FILE* pFile = static_cast<COutputFile*>(pOpaque)->mfFile();
    if (std::fwrite(pData, 1, std::size_t(iSize), pFile) != std::size_t(iSize))
        return AVERROR(errno ? errno : EIO);
    return iSize;
}

int64_t seekInFile(void* pOpaque, int64_t i64Offset, int iWhence)
{
    const COutputFile* pOutput = static_cast<COutputFile*>(pOpaque);
    FILE* pFile = pOutput->mfFile();
    // A size query moves nothing. The flush gets bytes out of the stdio buffer before the size is
    // taken.
    if (iWhence & AVSEEK_SIZE) {
        const qint64 i64Size = std::fflush(pFile) == 0 ? pOutput->mfSize() : -1;
        return i64Size >= 0 ? i64Size : AVERROR(errno);
    }
    // AVSEEK_FORCE is a hint mixed into the whence value; fseeko would not know it.
    if (fseeko(pFile, off_t(i64Offset), iWhence & ~AVSEEK_FORCE) != 0)
        return AVERROR(errno);
    return ftello(pFile);
}

// Frames since the recording's first key frame in 90 kHz units, rounded: no drift at any rate.
qint64 frameTime(qint64 i64Frame, int iRateNum, int iRateDen)
{
    // Each time comes from the frame number, not from a running sum: at 7/1, frame 1 falls on
    // 12,857 and frame 7 on exactly 90,000.
    return av_rescale(i64Frame, qint64(kClock) * iRateDen, iRateNum);
}

QByteArray unitBytes(const SNalUnit& unit)
{
    // A deep copy, since the sets are needed after the caller's frame data has gone.
    return QByteArray(reinterpret_cast<const char*>(unit.pData), unit.iLength);
}

} // namespace

CMp4Writer::CMp4Writer()
    : m_pInfo(new CH264StreamInfo)
{
}

CMp4Writer::~CMp4Writer()
{
    if (m_file.mfIsOpen())
        mfClose();
}

bool CMp4Writer::mfOpen(const QByteArray& path)
{
    if (m_file.mfIsOpen())
        mfClose();
    m_strError.clear();
    m_bFailed = false;
    m_i64Written = 0;
    m_i64Dropped = 0;
    m_i64NextTime = 0;
    m_sps.clear();
    m_pps.clear();
    // A start time of 0 means none is known: the header then gets no creation time.
    mfBeginRecording(0);
    if (m_file.mfOpen(path))
        return true;
    m_strError = m_file.mfLastError();
    return false;
}

void CMp4Writer::mfSetGuard(const COutputGuard* pGuard)
{
    m_file.mfSetGuard(pGuard);
}

void CMp4Writer::mfBeginRecording(quint32 uStartTime)
{
    // The parameter sets and m_i64NextTime are left alone, so the new recording continues the file
    // behind its last sample.
    m_uStartTime = uStartTime;
    m_iFpsByte = -1;
    m_bRecordingKeyed = false;
    m_bWaitKey = true;
    m_i64Frame = 0;
    m_carry.clear();
    m_strRefusal.clear();
}

void CMp4Writer::mfNoteGap()
{
    m_bWaitKey = true;
    // The picture these units were meant for may lie in the gap.
    m_carry.clear();
}

bool CMp4Writer::mfAddVideoFrame(const uchar* pData, int iLength, int iFpsByte)
{
    if (!m_file.mfIsOpen() || m_bFailed)
        return mfFail(QStringLiteral("the MP4 file is not open"));
    // Reported as success, so that the file stays usable: the next mfBeginRecording clears the
    // refusal and its frames get their own chance.
    if (!m_strRefusal.isEmpty()) {
        ++m_i64Dropped;
        return true;
    }
    // A negative value leaves the recording's last known byte standing.
    if (iFpsByte >= 0)
        m_iFpsByte = iFpsByte;
    const QVector<SNalUnit> units = CH264Nal::split(pData, iLength);
    bool bKey = false;
    const SNalUnit* pFirstSlice = nullptr;
    for (const SNalUnit& unit : units) {
        if (unit.iType == CH264Nal::kSps) {
            m_sps = unitBytes(unit);
            m_frameNumbers.mfAddSps(unit);
        } else if (unit.iType == CH264Nal::kPps) {
            m_pps = unitBytes(unit);
            m_frameNumbers.mfAddPps(unit);
        }
        bKey = bKey || unit.iType == CH264Nal::kSliceIdr;
        if (!pFirstSlice && CH264Nal::isSlice(unit.iType))
            pFirstSlice = &unit;
    }
    // Parameter sets or messages without a picture go into the sample of the next picture.
    if (!pFirstSlice) {
        for (const SNalUnit& unit : units)
            CH264Nal::appendLengthPrefixed(unit, &m_carry);
        return true;
    }
    // Asked even while a key frame is awaited, so that an IDR picture restarts the count.
    if (!m_frameNumbers.mfFollowsOn(*pFirstSlice))
        m_bWaitKey = true;
    if (m_bWaitKey) {
        // A later key frame of the recording keeps the recording's time line: the dropped frames took time too.
        if (!bKey || !mfStartKeyFrame(pData, iLength)) {
            ++m_i64Dropped;
            // If frame 10 was the last one written and 5 are dropped, the next key frame gets
            // number 16. Before the recording's first key frame the number stays at 0.
            m_i64Frame += m_bRecordingKeyed ? 1 : 0;
            m_carry.clear();
            // A dropped frame is no error; false is kept for a file that has failed.
            return !m_bFailed;
        }
    }
    // The carried units already have their length prefixes, so they go in front of the picture's
    // own as they are.
    m_sample = m_carry;
    m_carry.clear();
    for (const SNalUnit& unit : units)
        CH264Nal::appendLengthPrefixed(unit, &m_sample);
    return mfWriteSample(m_sample, bKey);
}

// A key frame ends the wait for one. The recording's first sets its frame rate and the start of its time line,
// the file's first starts the file, which needs the parameter sets and the picture size. False when the frame
// cannot serve: no parameter sets seen yet, a picture size that cannot be read, or a file that could not start.
bool CMp4Writer::mfStartKeyFrame(const uchar* pData, int iLength)
{
    if (!m_bRecordingKeyed || !m_pFormat) {
        // A key frame may rely on parameter sets sent before it; the parser reads them in front of the picture.
        QByteArray probe;
        if (!m_sps.isEmpty() && !m_pps.isEmpty())
            probe = QByteArray(kStartCode, 4) + m_sps + QByteArray(kStartCode, 4) + m_pps;
        probe.append(reinterpret_cast<const char*>(pData), iLength);
        // Nothing is marked as failed here: the frame is dropped and the next key frame gets its
        // try.
        if (!m_pInfo->mfProbe(reinterpret_cast<const uchar*>(probe.constData()), probe.size()))
            return false;
        if (m_pFormat && (m_pInfo->mfWidth() != m_iWidth || m_pInfo->mfHeight() != m_iHeight)) {
            m_strRefusal = QStringLiteral("its pictures are %1x%2, the file's %3x%4: one MP4 file holds one picture "
                                          "size (merge them separately, or as the raw stream)")
                               .arg(m_pInfo->mfWidth())
                               .arg(m_pInfo->mfHeight())
                               .arg(m_iWidth)
                               .arg(m_iHeight);
            return false;
        }
        // Must come before mfStartFile, which writes the rate into the stream's parameters.
        if (!m_bRecordingKeyed)
            mfChooseRate();
    }
    if (!m_pFormat) {
        const QByteArray config = CH264Nal::decoderConfiguration(m_sps, m_pps);
        if (config.isEmpty() || !mfStartFile(config))
            return false;
    }
    if (!m_bRecordingKeyed) {
        m_bRecordingKeyed = true;
        // After a first recording of 100 frames at 25 per second, the next one starts at 360,000.
        m_i64Base = m_i64NextTime;
        m_i64Frame = 0;
    }
    m_bWaitKey = false;
    return true;
}

void CMp4Writer::mfChooseRate()
{
    const bool bTimed = m_pInfo->mfRateNum() > 0;
    const double streamFps = bTimed ? double(m_pInfo->mfRateNum()) / m_pInfo->mfRateDen() : 0.0;
    const double fps = ChooseFrameRate(streamFps, m_iFpsByte);
    // When ChooseFrameRate hands back the stream's own value, the fraction is kept: 30000/1001
    // stays exact, where int(fps) would make it 29.
    if (bTimed && fps == streamFps) {
        m_iRateNum = m_pInfo->mfRateNum();
        m_iRateDen = m_pInfo->mfRateDen();
    } else {
        m_iRateNum = int(fps); // the header's byte or the default: whole numbers
        m_iRateDen = 1;
    }
}

bool CMp4Writer::mfStartFile(const QByteArray& config)
{
    // What is allocated from here on is not freed on a failure: mfFail marks the file as failed,
    // and mfClose releases everything through mfRelease.
    int iResult = avformat_alloc_output_context2(&m_pFormat, nullptr, "mp4", nullptr);
    if (iResult < 0 || !m_pFormat)
        return mfFail(QStringLiteral("the MP4 muxer is missing: %1").arg(avError(iResult)));
    m_pStream = avformat_new_stream(m_pFormat, nullptr);
    m_pPacket = av_packet_alloc();
    uint8_t* pIoBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    // The 1 makes the context writable, and &m_file comes back to the two callbacks as pOpaque.
    m_pIo = pIoBuffer ? avio_alloc_context(pIoBuffer, kIoBufferSize, 1, &m_file, nullptr, writeToFile, seekInFile)
                      : nullptr;
    // Without a context nothing else owns the buffer; av_free accepts null too.
    if (!m_pIo)
        av_free(pIoBuffer);
    if (!m_pStream || !m_pPacket || !m_pIo)
        return mfFail(QStringLiteral("no memory for the MP4 muxer"));
    AVCodecParameters* pParameters = m_pStream->codecpar;
    pParameters->codec_type = AVMEDIA_TYPE_VIDEO;
    pParameters->codec_id = AV_CODEC_ID_H264;
    pParameters->width = m_pInfo->mfWidth();
    pParameters->height = m_pInfo->mfHeight();
    m_iWidth = pParameters->width;
    m_iHeight = pParameters->height;
    // Freed together with the stream, so it must come from libavutil's allocator. The zeroed
    // padding is there for bit readers that run past the end.
    pParameters->extradata = static_cast<uint8_t*>(av_mallocz(size_t(config.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!pParameters->extradata)
        return mfFail(QStringLiteral("no memory for the MP4 muxer"));
    std::memcpy(pParameters->extradata, config.constData(), size_t(config.size()));
    pParameters->extradata_size = config.size();
    // Only a request: avformat_write_header may choose another time base, which is why
    // mfWriteSample rescales its times.
    m_pStream->time_base = AVRational { 1, kClock };
    m_pStream->avg_frame_rate = AVRational { m_iRateNum, m_iRateDen };
    if (m_uStartTime != 0) {
        const QString created = QDateTime::fromSecsSinceEpoch(qint64(m_uStartTime), Qt::UTC)
                                    .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.000000Z"));
        av_dict_set(&m_pFormat->metadata, "creation_time", created.toLatin1().constData(), 0);
    }
    m_pFormat->pb = m_pIo;
    // Keeps libavformat from closing the I/O context itself; mfRelease frees it.
    m_pFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    iResult = avformat_write_header(m_pFormat, nullptr);
    if (iResult < 0)
        return mfFail(QStringLiteral("cannot write the MP4 header: %1").arg(avError(iResult)));
    return true;
}

bool CMp4Writer::mfWriteSample(const QByteArray& sample, bool bKey)
{
    const qint64 i64Time = m_i64Base + frameTime(m_i64Frame, m_iRateNum, m_iRateDen);
    // The duration is the difference of two rounded times, so a sample ends exactly where the next
    // begins. At 7/1, frame 3 starts at 38,571 and frame 4 at 51,429, which makes 12,858 units
    // where frame 0 has 12,857.
    const qint64 i64Next = m_i64Base + frameTime(m_i64Frame + 1, m_iRateNum, m_iRateDen);
    av_packet_unref(m_pPacket);
    if (av_new_packet(m_pPacket, sample.size()) < 0)
        return mfFail(QStringLiteral("no memory for a video frame of %1 bytes").arg(sample.size()));
    std::memcpy(m_pPacket->data, sample.constData(), size_t(sample.size()));
    const AVRational clock { 1, kClock };
    m_pPacket->stream_index = m_pStream->index;
    m_pPacket->pts = av_rescale_q(i64Time, clock, m_pStream->time_base);
    m_pPacket->dts = m_pPacket->pts;
    m_pPacket->duration = av_rescale_q(i64Next - i64Time, clock, m_pStream->time_base);
    m_pPacket->flags = bKey ? AV_PKT_FLAG_KEY : 0;
    const int iResult = av_write_frame(m_pFormat, m_pPacket);
    // av_write_frame leaves the packet's data with the caller, so it is released here whether the
    // write succeeded or not.
    av_packet_unref(m_pPacket);
    if (iResult < 0)
        return mfFail(QStringLiteral("cannot write a video frame: %1").arg(avError(iResult)));
    // The time line moves on only after a successful write.
    m_i64NextTime = i64Next;
    ++m_i64Frame;
    ++m_i64Written;
    return true;
}

bool CMp4Writer::mfClose(bool bComplete)
{
    // A repeated close gives the last file's outcome again.
    if (!m_file.mfIsOpen())
        return !m_bFailed;
    bool bOk = !m_bFailed;
    // A written sample implies a written header, without which the trailer must not be called.
    if (bOk && m_pFormat && m_i64Written > 0) {
        const int iResult = av_write_trailer(m_pFormat);
        if (iResult < 0)
            bOk = mfFail(QStringLiteral("cannot finish the MP4 file: %1").arg(avError(iResult)));
    }
    if (m_pIo) {
        // Pushes the last buffered bytes through writeToFile. avio_flush returns nothing, so a
        // failure shows only in the context's error field.
        avio_flush(m_pIo);
        if (bOk && m_pIo->error < 0)
            bOk = mfFail(QStringLiteral("cannot write the MP4 file: %1").arg(avError(m_pIo->error)));
    }
    // The error field has to be read before this, which frees the context.
    mfRelease();
    // A file without its index, or without any picture, plays nowhere: better none than a broken one.
    if (!bOk || m_i64Written == 0) {
        m_file.mfDiscard();
        if (bOk)
            bOk = mfFail(QStringLiteral("no H.264 key frame to start the video with: no MP4 file written"));
        return bOk;
    }
    // Playable but short of what was asked: it keeps the ".partial" mark.
    if (!bComplete) {
        m_file.mfAbandon();
        return true;
    }
    if (!m_file.mfCommit())
        return mfFail(m_file.mfLastError());
    return true;
}

bool CMp4Writer::mfFail(const QString& reason)
{
    m_bFailed = true;
    // The first reason is kept, as later failures may only follow from it.
    if (m_strError.isEmpty())
        m_strError = reason;
    return false;
}

void CMp4Writer::mfRelease()
{
    av_packet_free(&m_pPacket);
    if (m_pIo) {
        // libavformat may have replaced the buffer given to avio_alloc_context, so the context's
        // current one is freed. Freeing the context does not free it.
        av_freep(&m_pIo->buffer);
        avio_context_free(&m_pIo);
    }
    // Frees the stream and its extradata too, so m_pStream is only cleared. A null m_pFormat tells
    // mfStartKeyFrame that the next file has not started yet.
    avformat_free_context(m_pFormat);
    m_pFormat = nullptr;
    m_pStream = nullptr;
}
