#pragma once

#include <QtGlobal>

struct AVCodecContext;
struct AVCodecParserContext;

// Picture size and timing of an H.264 stream as libavcodec's parser reads them from a key frame's parameter
// sets, without decoding. The rate is the one the decoder would report (the player paces by that one): the VUI
// timing information read with the H.264 decoder's two ticks per frame.
class CH264StreamInfo
{
public:
    CH264StreamInfo();
    ~CH264StreamInfo();
    CH264StreamInfo(const CH264StreamInfo&) = delete;
    CH264StreamInfo& operator=(const CH264StreamInfo&) = delete;

    // Reads an Annex-B access unit that holds an SPS and a picture. False when no picture size came out of it.
    bool mfProbe(const uchar* pData, int iLength);

    int mfWidth() const { return m_iWidth; }
    int mfHeight() const { return m_iHeight; }
    // Frames per second as num / den; 0 / 1 when the stream carries no timing information.
    int mfRateNum() const { return m_iRateNum; }
    int mfRateDen() const { return m_iRateDen; }

private:
    AVCodecParserContext* m_pParser = nullptr;
    AVCodecContext* m_pContext = nullptr;
    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iRateNum = 0;
    int m_iRateDen = 1;
};
