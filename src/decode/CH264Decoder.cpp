/*
 * Turns H.264 payloads into RGB32 images. After open(), decode() pads a payload and sends it as a
 * packet, receivePictures() takes out whatever pictures are ready, and convert() scales and
 * converts each with a context from mfScaler(). The packet, the frame and the payload buffer are
 * reused from call to call, so one decoder serves one thread at a time.
 */
#include "CH264Decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <cstring>

CH264Decoder::~CH264Decoder()
{
    // The free functions accept null, so this also cleans up after an open() that was never called
    // or that failed halfway.
    for (SScaler& scaler : m_scalers)
        sws_freeContext(scaler.pContext);
    av_packet_free(&m_pPacket);
    av_frame_free(&m_pFrame);
    avcodec_free_context(&m_pContext);
}

bool CH264Decoder::open()
{
    const AVCodec* pCodec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (pCodec == nullptr)
        return false;
    m_pContext = avcodec_alloc_context3(pCodec);
    m_pFrame = av_frame_alloc();
    m_pPacket = av_packet_alloc();
    if (m_pContext == nullptr || m_pFrame == nullptr || m_pPacket == nullptr)
        return false;
    m_pContext->thread_count = 1;
    if (m_bSkipDeblocking)
        m_pContext->skip_loop_filter = AVDISCARD_ALL;
    // Errors and warnings of this decoder count as verbose lines, below the level that is printed.
    if (m_bQuiet)
        m_pContext->log_level_offset = AV_LOG_VERBOSE - AV_LOG_ERROR;
    return avcodec_open2(m_pContext, pCodec, nullptr) == 0;
}

void CH264Decoder::decode(const uchar* pData, int iLength, QVector<QImage>* pPictures)
{
    if (m_pContext == nullptr || iLength <= 0)
        return;
    // The payload is copied because the caller's buffer need not have the padding the decoder may
    // read past the end.
    m_packetData.resize(iLength + AV_INPUT_BUFFER_PADDING_SIZE);
    memcpy(m_packetData.data(), pData, size_t(iLength));
    memset(m_packetData.data() + iLength, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    m_pPacket->data = reinterpret_cast<uint8_t*>(m_packetData.data());
    m_pPacket->size = iLength;
    // A rejected packet (EAGAIN cannot happen: pictures are always drained below) is simply lost.
    avcodec_send_packet(m_pContext, m_pPacket);
    receivePictures(pPictures);
}

void CH264Decoder::receivePictures(QVector<QImage>* pPictures)
{
    // One packet may complete no picture or several, so the loop runs until the decoder has
    // nothing more to give. A dropped or unconvertible picture is null and is not appended.
    while (avcodec_receive_frame(m_pContext, m_pFrame) == 0) {
        const bool bDamaged = m_pFrame->decode_error_flags != 0 || (m_pFrame->flags & AV_FRAME_FLAG_CORRUPT) != 0;
        const QImage picture = m_bDropDamaged && bDamaged ? QImage() : convert(m_pFrame);
        if (!picture.isNull())
            pPictures->append(picture);
        av_frame_unref(m_pFrame);
    }
}

QImage CH264Decoder::convert(const AVFrame* pFrame)
{
    const int iWidth = pFrame->width;
    const int iHeight = pFrame->height;
    if (iWidth <= 0 || iHeight <= 0 || pFrame->format < 0)
        return QImage();
    const bool bScaled = m_iPictureWidth > 0 && m_iPictureWidth != iWidth;
    const int iOutWidth = bScaled ? m_iPictureWidth : iWidth;
    // Half the divisor is added to round to the nearest line: 704x576 at width 320 gives (184320 +
    // 352) / 704 = 262, where plain division gives 261. qMax keeps a very flat picture at one
    // line.
    const int iOutHeight = bScaled ? qMax(1, int((qint64(iHeight) * iOutWidth + iWidth / 2) / iWidth)) : iHeight;
    SwsContext* pScaler = mfScaler(pFrame, iOutWidth, iOutHeight, bScaled);
    if (pScaler == nullptr)
        return QImage();
    QImage picture(iOutWidth, iOutHeight, QImage::Format_RGB32);
    if (picture.isNull())
        return QImage();
    uint8_t* const pDest[4] = { picture.bits(), nullptr, nullptr, nullptr };
    const int destStride[4] = { int(picture.bytesPerLine()), 0, 0, 0 };
    if (sws_scale(pScaler, pFrame->data, pFrame->linesize, 0, iHeight, pDest, destStride) != iOutHeight)
        return QImage();
    return picture;
}

// The output size follows from the input's and the picture width, so the input geometry names a scaler.
SwsContext* CH264Decoder::mfScaler(const AVFrame* pFrame, int iOutWidth, int iOutHeight, bool bScaled)
{
    // The search stops at the last slot even without a match, so a new geometry takes over the
    // slot used longest ago. With slots A B C D, a hit on C gives C A B D, and a new E gives E A B
    // C.
    int iFound = 0;
    while (iFound < kScalers - 1
        && !(m_scalers[iFound].iWidth == pFrame->width && m_scalers[iFound].iHeight == pFrame->height
            && m_scalers[iFound].iFormat == pFrame->format))
        ++iFound;
    SScaler scaler = m_scalers[iFound];
    for (int i = iFound; i > 0; --i)
        m_scalers[i] = m_scalers[i - 1];
    // This call returns the context unchanged when all parameters match; otherwise it frees it and
    // builds another. That is how the evicted slot's context is released, and how a changed
    // picture width takes effect.
    scaler.pContext
        = sws_getCachedContext(scaler.pContext, pFrame->width, pFrame->height, AVPixelFormat(pFrame->format), iOutWidth,
            iOutHeight, AV_PIX_FMT_RGB32, bScaled ? SWS_AREA : SWS_BILINEAR, nullptr, nullptr, nullptr);
    scaler.iWidth = pFrame->width;
    scaler.iHeight = pFrame->height;
    scaler.iFormat = pFrame->format;
    m_scalers[0] = scaler;
    return scaler.pContext;
}

void CH264Decoder::reset()
{
    if (m_pContext != nullptr)
        avcodec_flush_buffers(m_pContext);
}

void CH264Decoder::drain(QVector<QImage>* pPictures)
{
    if (m_pContext == nullptr)
        return;
    // A null packet puts the decoder into draining, after which it refuses input until it is
    // flushed; hence the flush below.
    if (avcodec_send_packet(m_pContext, nullptr) == 0)
        receivePictures(pPictures);
    avcodec_flush_buffers(m_pContext);
}

double CH264Decoder::streamFps() const
{
    if (m_pContext == nullptr || m_pContext->framerate.num <= 0 || m_pContext->framerate.den <= 0)
        return 0;
    return av_q2d(m_pContext->framerate);
}
