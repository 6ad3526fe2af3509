#pragma once

#include <QByteArray>
#include <QtGlobal>

// One frame found in the recorder stream. The payload points into the parser and stays valid until its next call.
struct SRecorderFrame
{
    bool bVideo = false; // false: an audio marker frame
    int iFpsByte = -1; // byte 4 of a time-stamped header; -1 for other headers
    const uchar* pPayload = nullptr;
    int iPayloadLength = 0;
};

// Cuts the pushed recorder stream into frames: time-stamped (16-byte header), plain (8-byte header) and audio marker
// frames, each led by 00 00 01.
//
// Which of the type bytes FC and FD leads the time-stamped header depends on the recorder's encoding version, which
// the player is not told. The first video header decides it for the stream: the reading under which the payload
// starts with an H.264 start code wins. Bytes that lead to no header, and headers whose payload does not start with
// a start code, are skipped, so the parser finds its way back after garbage. A video frame whose declared length
// runs into the next frame's header (a truncated frame) is cut short at that header when the bytes after it are
// already at hand: real H.264 never holds 00 00 01 followed by FA, FC or FD, since those bytes would be NAL headers
// with the forbidden bit set.
class CRecorderFrameParser
{
public:
    void append(const uchar* pData, int iLength);
    bool next(SRecorderFrame* pFrame);
    void reset();

    quint64 skippedBytes() const { return m_u64Skipped; }

private:
    enum class Check { Frame, NoFrame, NeedMore };

    const uchar* at(int i) const { return reinterpret_cast<const uchar*>(m_data.constData()) + m_iPos + i; }
    int available() const { return m_data.size() - m_iPos; }
    Check checkHeader(int iOffset, int* pHeader, int* pPayload, int* pTimedType) const;
    Check checkVideo(int iOffset, bool bTimed, int* pHeader, int* pPayload) const;
    bool startsWithStartCode(int iOffset, int iLength) const;
    int checkedPayload(int iHeader, int iPayload) const;
    int embeddedHeader(int iFrom, int iTo) const;
    void skip(int iCount);
    void compact();

    QByteArray m_data;
    int m_iPos = 0;
    int m_iTimedType = -1; // FC or FD once the stream has shown which; -1 before
    quint64 m_u64Skipped = 0;
};
