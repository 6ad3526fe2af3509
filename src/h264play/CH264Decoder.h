#pragma once

#include <QByteArray>
#include <QImage>
#include <QVector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// libavcodec's H.264 decoder and libswscale's conversion to RGB32 pictures.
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
    // The frame rate the stream's timing information gives, 0 when it has none.
    double streamFps() const;

private:
    void receivePictures(QVector<QImage>* pPictures);
    QImage convert(const AVFrame* pFrame);

    AVCodecContext* m_pContext = nullptr;
    AVFrame* m_pFrame = nullptr;
    AVPacket* m_pPacket = nullptr;
    SwsContext* m_pScaler = nullptr;
    QByteArray m_packetData; // the payload with the zeroed padding the decoder may read past its end
};
