#pragma once

#include <QtGlobal>

#include <cstring>
#include <ctime>

#include "scan/CFrameRecognizer.h"

// The recogniser written the plain way: every position examined byte by byte, every accepted time stamp converted
// by mktime. The tests and the benchmark hold CFrameRecognizer to exactly these results. It keeps its own copy of
// the format's bytes and limits (not RecorderFormat's) on purpose: a wrong shared value would pass unnoticed.
class ReferenceFrameFinder
{
public:
    explicit ReferenceFrameFinder(qint32 iVideoType = 7)
    {
        m_timedType = iVideoType == 7 ? 0xFD : 0xFC;
        m_plainType = iVideoType == 7 ? 0xFC : 0xFD;
    }

    static quint32 decodeTime(quint32 uPacked)
    {
        struct tm tmLocal;
        std::memset(&tmLocal, 0, sizeof tmLocal);
        tmLocal.tm_sec = int(uPacked & 0x3F);
        tmLocal.tm_min = int((uPacked >> 6) & 0x3F);
        tmLocal.tm_hour = int((uPacked >> 12) & 0x1F);
        tmLocal.tm_mday = int((uPacked >> 17) & 0x1F);
        tmLocal.tm_mon = int((uPacked >> 22) & 0x0F) - 1;
        tmLocal.tm_year = int(uPacked >> 26) + 100;
        tmLocal.tm_isdst = -1;
        return quint32(mktime(&tmLocal));
    }

    bool findFrame(const uchar* pData, int n, int* pPos, int* pLength, SFrameInfo* pInfo,
        int iGuard = CFrameRecognizer::kDefaultGuard) const
    {
        for (int i = 0; i + iGuard < n; ++i) {
            const uchar* p = pData + i;
            if (p[0] != 0 || p[1] != 0 || p[2] != 1)
                continue;
            const int room = n - i;
            if (room >= 8 && std::memcmp(p, kMarker, sizeof kMarker) == 0) {
                *pPos = i;
                *pLength = int(quint32(p[6]) | (quint32(p[7]) << 8)) + 8;
                pInfo->uTime = 0;
                return true;
            }
            if (p[3] == m_timedType && room >= 16) {
                const quint32 length = readLe32(p + 12);
                if (length >= 1 && length <= CFrameRecognizer::kMaxPayload) {
                    *pPos = i;
                    *pLength = int(length) + 16;
                    pInfo->uTime = decodeTime(readLe32(p + 8));
                    return true;
                }
            } else if (p[3] == m_plainType && room >= 8) {
                const quint32 length = readLe32(p + 4);
                if (length >= 1 && length <= CFrameRecognizer::kMaxPayload) {
                    *pPos = i;
                    *pLength = int(length) + 8;
                    pInfo->uTime = 0;
                    return true;
                }
            }
        }
        *pPos = n > iGuard ? n - iGuard : 0;
        return false;
    }

private:
    static quint32 readLe32(const uchar* p)
    {
        return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
    }

    static constexpr uchar kMarker[6] = { 0x00, 0x00, 0x01, 0xFA, 0x0E, 0x02 };

    quint8 m_timedType = 0xFD;
    quint8 m_plainType = 0xFC;
};
