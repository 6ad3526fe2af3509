#pragma once

#include <QByteArray>
#include <QImage>
#include <QVector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// libavcodec's H.264 decoder and libswscale's conversion to RGB32 pictures: the player's decoder thread and the
// thumbnail maker decode with it. No widgets: QtGui only.
//
// Each payload is handed over as one packet. The decoder runs single-threaded: frame threading would hold pictures
// back, and one 352x288 stream is cheap. Damaged payloads are the decoder's to conceal; a payload it rejects costs
// only its own pictures.
class CH264Decoder
{
public:
    CH264Decoder() = default;
    ~CH264Decoder();
    CH264Decoder(const CH264Decoder&) = delete;
    CH264Decoder& operator=(const CH264Decoder&) = delete;

    bool open();
    // Decodes one access unit; the pictures it completes are appended to pPictures.
    void decode(const uchar* pData, int iLength, QVector<QImage>* pPictures);
    // Forgets references and pending pictures, for a stream that starts over.
    void reset();
    // Hands out the pictures still held for reordering, then starts over as reset() does: for a caller that wants
    // the picture of one access unit without feeding the ones after it.
    void drain(QVector<QImage>* pPictures);
    // The frame rate the stream's timing information gives, 0 when it has none.
    double streamFps() const;
    // Pictures the decoder had to conceal errors in (or marks as corrupt) are not handed out. Off by default: the
    // player shows what it can.
    void setDropDamaged(bool bDrop) { m_bDropDamaged = bDrop; }
    // Keeps libavcodec's complaints about damaged data off stderr; call before open(). Off by default.
    void setQuiet(bool bQuiet) { m_bQuiet = bQuiet; }
    // Pictures scaled in the conversion to this width, the height keeping the aspect; 0 (the default) keeps the
    // decoded size. Scaling here costs less than converting the whole picture and scaling it afterwards.
    void setPictureWidth(int iWidth) { m_iPictureWidth = qMax(iWidth, 0); }
    // Leaves out the deblocking filter, about a tenth of the decoding: for pictures drawn small, where the edges it
    // smooths are below a pixel. Call before open(). Off by default.
    void setSkipDeblocking(bool bSkip) { m_bSkipDeblocking = bSkip; }

private:
    void receivePictures(QVector<QImage>* pPictures);
    QImage convert(const AVFrame* pFrame);

    AVCodecContext* m_pContext = nullptr;
    AVFrame* m_pFrame = nullptr;
    AVPacket* m_pPacket = nullptr;
    // One conversion per picture geometry, the one used last first: building a scaler costs as much as using it,
    // and pictures of several sizes alternate when thumbnails of several cameras are made.
    struct SScaler
    {
        int iWidth = 0;
        int iHeight = 0;
        int iFormat = -1;
        SwsContext* pContext = nullptr;
    };
    static constexpr int kScalers = 4;
    SwsContext* mfScaler(const AVFrame* pFrame, int iOutWidth, int iOutHeight, bool bScaled);
    SScaler m_scalers[kScalers];
    QByteArray m_packetData; // the payload with the zeroed padding the decoder may read past its end
    bool m_bDropDamaged = false;
    bool m_bQuiet = false;
    bool m_bSkipDeblocking = false;
    int m_iPictureWidth = 0;
};
