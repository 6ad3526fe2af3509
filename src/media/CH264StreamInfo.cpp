/*
 * Hands one access unit at a time to libavcodec's H.264 parser and copies out the picture size and
 * frame rate it found.
 */
#include "CH264StreamInfo.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// What the H.264 decoder sets at its start: a frame lasts two fields' ticks.
constexpr int kH264TicksPerFrame = 2;

} // namespace

CH264StreamInfo::CH264StreamInfo()
{
    m_pParser = av_parser_init(AV_CODEC_ID_H264);
    m_pContext = avcodec_alloc_context3(nullptr);
    // Each probe passes a whole access unit, so the parser need not wait for the next start code
    // to find its end.
    if (m_pParser)
        m_pParser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    if (m_pContext)
        m_pContext->ticks_per_frame = kH264TicksPerFrame;
}

CH264StreamInfo::~CH264StreamInfo()
{
    av_parser_close(m_pParser);
    avcodec_free_context(&m_pContext);
}

bool CH264StreamInfo::mfProbe(const uchar* pData, int iLength)
{
    if (!m_pParser || !m_pContext || iLength <= 0)
        return false;
    // Cleared first, so that a stream without timing does not report the rate of the probe before
    // it.
    m_pContext->framerate = AVRational { 0, 1 };
    uint8_t* pOut = nullptr;
    int iOutSize = 0;
    av_parser_parse2(m_pParser, m_pContext, &pOut, &iOutSize, pData, iLength, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    m_iWidth = m_pParser->width;
    m_iHeight = m_pParser->height;
    const bool bRate = m_pContext->framerate.num > 0 && m_pContext->framerate.den > 0;
    m_iRateNum = bRate ? m_pContext->framerate.num : 0;
    m_iRateDen = bRate ? m_pContext->framerate.den : 1;
    return m_iWidth > 0 && m_iHeight > 0;
}
