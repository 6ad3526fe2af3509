// The play layer's feed over arbitrary bytes, the way the player's decoder thread runs it but without its threads:
// chunks are pushed into the bounded stream buffer until it refuses one, taken out again 4,096 bytes at a time, cut
// into recorder frames by CRecorderFrameParser, and every video payload goes to CH264Decoder. A stop in the middle
// clears the buffer and makes parser and decoder forget the stream, as a new epoch does.
//
// Checked: the buffer hands out the bytes pushed, in order; every frame lies inside the bytes fed, right behind a
// header of its kind that declares at least its length (less only where a header follows: the frame was cut short),
// and a video payload taken whole starts with a start code; the skipped bytes, headers and payloads add up to no more
// than was fed; pictures have a sane size and the frame rate chosen for them is one the player can pace. The MP4
// export's judgement of each picture's frame_num runs over the same payloads.
//
// Input: two control bytes, then the stream.
//   0: bits 0-1: chunk size (the player's 4,096; 1 to 256 from byte 1; 512; 3,000), bit 2: damaged pictures dropped
//      (as the thumbnails decode), bit 3: pictures scaled to 160 px wide, bit 4: a stop where byte 1 says
//   1: the small chunk size, and where the stop falls (in 256ths of the stream)

#include "FuzzSupport.h"

#include "CH264Decoder.h"
#include "CH264FrameNumber.h"
#include "CStreamBuffer.h"
#include "stream/CRecorderFrameParser.h"
#include "stream/ChooseFrameRate.h"

#include <QImage>
#include <QVector>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

// Smaller than the player's buffer, and no multiple of the chunk sizes, so that the ring wraps at odd places.
constexpr int kBufferSize = 10007;
constexpr int kTakeSize = 4096;
// The format's sizes and type bytes are this oracle's own copy, not the parser's (RecorderFormat): the checks hold
// the parser to the format as written down here.
constexpr int kTimedHeader = 16;
constexpr int kShortHeader = 8;
constexpr int kMaxPayload = 512000;
constexpr int kMaxPictureSide = 16384;

quint32 get32(const uchar* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

bool isStartPrefix(const uchar* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// 00 00 01 and a frame type: what the parser cuts a frame short at.
bool isHeaderStart(const uchar* p)
{
    return isStartPrefix(p) && (p[3] == 0xFA || p[3] == 0xFC || p[3] == 0xFD);
}

// 00 00 01 or 00 00 00 01; iLength is at least 3.
bool startsWithStartCode(const uchar* p, int iLength)
{
    return isStartPrefix(p) || (iLength >= 4 && p[0] == 0 && isStartPrefix(p + 1));
}

int chunkSize(const uint8_t* pControl)
{
    switch (pControl[0] & 3) {
    case 0:
        return kTakeSize;
    case 1:
        return 1 + pControl[1];
    case 2:
        return 512;
    default:
        return 3000;
    }
}

// One run of the feed over the bytes [0, n) of a stream (a stop ends it): where the parser and the buffer stand.
class CFeedRun
{
public:
    CFeedRun(const uchar* pStream, int n, CH264Decoder* pDecoder, CRecorderFrameParser* pParser)
        : m_pStream(pStream)
        , m_n(n)
        , m_pDecoder(pDecoder)
        , m_pParser(pParser)
        , m_u64Skipped(pParser->skippedBytes())
    {
    }

    void run(CStreamBuffer* pBuffer, int iChunk)
    {
        int iPushed = 0;
        uchar taken[kTakeSize];
        while (m_iTaken < m_n) {
            while (iPushed < m_n) {
                const int iLength = std::min(iChunk, m_n - iPushed);
                if (!pBuffer->push(m_pStream + iPushed, iLength))
                    break;
                iPushed += iLength;
            }
            quint64 uEpoch = 0;
            const int iLength = pBuffer->take(taken, kTakeSize, &uEpoch, std::chrono::milliseconds(0));
            Fuzz::check(iLength > 0 && m_iTaken + iLength <= iPushed, "the buffer hands out what was pushed");
            Fuzz::check(std::memcmp(taken, m_pStream + m_iTaken, size_t(iLength)) == 0, "bytes come out in order");
            m_iTaken += iLength;
            m_pParser->append(taken, iLength);
            decodeFrames();
        }
        Fuzz::check(pBuffer->used() == 0, "the buffer is empty when everything was taken");
    }

    // The pictures the decoder still holds, as the thumbnails take them.
    void drain()
    {
        m_pictures.clear();
        m_pDecoder->drain(&m_pictures);
        checkPictures();
    }

private:
    void decodeFrames()
    {
        SRecorderFrame frame;
        for (;;) {
            const bool bFrame = m_pParser->next(&frame);
            // Bytes skipped on the way, also by a call that found no frame yet.
            m_iConsumed += int(m_pParser->skippedBytes() - m_u64Skipped);
            m_u64Skipped = m_pParser->skippedBytes();
            Fuzz::check(m_iConsumed <= m_iTaken, "the parser consumes no more than it was fed");
            if (!bFrame)
                break;
            checkFrame(frame);
            if (frame.bVideo)
                decode(frame);
        }
    }

    // The frame is the slice of the stream right behind its header, where the bytes consumed so far end.
    void checkFrame(const SRecorderFrame& frame)
    {
        const int iHeader = frame.iFpsByte >= 0 ? kTimedHeader : kShortHeader;
        const int iPayload = m_iConsumed + iHeader;
        const int iLength = frame.iPayloadLength;
        if (iLength < 0 || iPayload + qint64(iLength) > m_iTaken)
            Fuzz::fail("a frame of %d bytes at %d runs past the %d bytes fed", iLength, iPayload, m_iTaken);
        Fuzz::check(std::memcmp(frame.pPayload, m_pStream + iPayload, size_t(iLength)) == 0,
            "a payload holds the bytes of the stream where it lies");
        const uchar* pHeader = m_pStream + m_iConsumed;
        Fuzz::check(isStartPrefix(pHeader), "a header starts with 00 00 01");
        if (frame.bVideo) {
            Fuzz::check(pHeader[3] == 0xFC || pHeader[3] == 0xFD, "a video header has type FC or FD");
            Fuzz::check(frame.iFpsByte < 0 || frame.iFpsByte == pHeader[4], "the frame-rate byte is the header's");
            const quint32 uDeclared = get32(pHeader + iHeader - 4);
            if (quint32(iLength) > uDeclared || uDeclared < 3 || uDeclared > quint32(kMaxPayload))
                Fuzz::fail("a video payload of %d bytes at %d, declared %u: at most the declared length, which is 3 to "
                           "512,000",
                    iLength, iPayload, uDeclared);
            if (quint32(iLength) < uDeclared) {
                Fuzz::check(iPayload + iLength + 4 <= m_iTaken && isHeaderStart(m_pStream + iPayload + iLength),
                    "a payload is cut short only where a header follows");
            } else {
                Fuzz::check(
                    startsWithStartCode(frame.pPayload, iLength), "a whole video payload starts with a start code");
            }
        } else {
            Fuzz::check(pHeader[3] == 0xFA && pHeader[4] == 0x0E && pHeader[5] == 0x02, "a marker header");
            Fuzz::check(iLength == (int(pHeader[6]) | int(pHeader[7]) << 8), "a marker payload has its length");
        }
        m_iConsumed = iPayload + iLength;
    }

    void decode(const SRecorderFrame& frame)
    {
        if (frame.iFpsByte >= 0)
            m_iFpsByte = frame.iFpsByte;
        m_pictures.clear();
        m_pDecoder->decode(frame.pPayload, frame.iPayloadLength, &m_pictures);
        checkPictures();
        judgeFrameNumber(frame);
        const double fps = ChooseFrameRate(m_pDecoder->streamFps(), m_iFpsByte);
        Fuzz::check(fps >= 1 && fps <= 120, "the frame rate chosen is one to pace by");
    }

    // What the MP4 export asks of the same payloads: NAL units inside the payload, the picture's frame_num judged.
    void judgeFrameNumber(const SRecorderFrame& frame)
    {
        bool bJudged = false;
        for (const SNalUnit& unit : CH264Nal::split(frame.pPayload, frame.iPayloadLength)) {
            Fuzz::check(unit.iLength > 0 && unit.pData >= frame.pPayload
                    && unit.pData + unit.iLength <= frame.pPayload + frame.iPayloadLength,
                "a NAL unit lies inside its payload");
            if (unit.iType == CH264Nal::kSps) {
                m_frameNumbers.mfAddSps(unit);
            } else if (unit.iType == CH264Nal::kPps) {
                m_frameNumbers.mfAddPps(unit);
            } else if (!bJudged && CH264Nal::isSlice(unit.iType)) {
                m_frameNumbers.mfFollowsOn(unit);
                bJudged = true;
            }
        }
    }

    void checkPictures() const
    {
        for (const QImage& picture : m_pictures) {
            Fuzz::check(!picture.isNull() && picture.format() == QImage::Format_RGB32, "pictures are RGB32");
            Fuzz::check(picture.width() <= kMaxPictureSide && picture.height() <= kMaxPictureSide,
                "pictures have a size H.264 allows");
        }
    }

    const uchar* m_pStream;
    int m_n;
    CH264Decoder* m_pDecoder;
    CRecorderFrameParser* m_pParser;
    quint64 m_u64Skipped; // the parser's count when last looked at
    int m_iTaken = 0;
    int m_iConsumed = 0; // skipped bytes, headers and payloads of the frames handed out
    int m_iFpsByte = -1;
    QVector<QImage> m_pictures;
    CH264FrameNumber m_frameNumbers;
};

} // namespace

VISTREL_FUZZ_WORK_DIR("fuzz_play_feed")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < 2 || uSize > (1u << 22))
        return 0;
    const uchar* pStream = pData + 2;
    const int n = int(uSize - 2);
    CH264Decoder decoder;
    decoder.setQuiet(true);
    decoder.setDropDamaged((pData[0] & 4) != 0);
    decoder.setPictureWidth(pData[0] & 8 ? 160 : 0);
    Fuzz::check(decoder.open(), "the decoder opens");
    CRecorderFrameParser parser;
    CStreamBuffer buffer(kBufferSize);
    const int iStop = pData[0] & 0x10 ? int(qint64(n) * pData[1] / 256) : n;
    CFeedRun first(pStream, iStop, &decoder, &parser);
    first.run(&buffer, chunkSize(pData));
    if (iStop < n) {
        // A stop: the buffer starts a new epoch, the decoder thread makes parser and decoder forget the stream.
        buffer.clear();
        parser.reset();
        decoder.reset();
        CFeedRun second(pStream + iStop, n - iStop, &decoder, &parser);
        second.run(&buffer, chunkSize(pData));
        second.drain();
    } else {
        first.drain();
    }
    return 0;
}
