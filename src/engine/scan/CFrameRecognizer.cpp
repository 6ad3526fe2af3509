#include "scan/CFrameRecognizer.h"

#include <QtAlgorithms>
#include <QtEndian>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#if defined(__SSE2__) && !defined(VISTREL_NO_SIMD)
#include <emmintrin.h>
#define VISTREL_SSE2_SEARCH 1
#if defined(__GNUC__) && defined(__x86_64__) && !defined(VISTREL_NO_AVX2)
#include <immintrin.h>
#define VISTREL_AVX2_SEARCH 1
#endif
#endif

namespace {

using RecorderFormat::kMarker;

quint32 readLe32(const uchar* p)
{
    return qFromLittleEndian<quint32>(p);
}

// First i in [i, end) where p[i..i+2] = 00 00 01, or end. The caller guarantees that p[end + 1] is readable.
int nextStartCodeScalar(const uchar* p, int i, int end)
{
    while (i < end) {
        const void* pHit = std::memchr(p + i + 2, 0x01, size_t(end - i));
        if (pHit == nullptr)
            return end;
        const int j = int(static_cast<const uchar*>(pHit) - p) - 2;
        if (p[j] == 0 && p[j + 1] == 0)
            return j;
        i = j + 1;
    }
    return end;
}

#ifdef VISTREL_SSE2_SEARCH
// Bit k set when p[k..k+2] = 00 00 01, for k = 0..15; reads p[0..17].
int startCodeMask(const uchar* p)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i b0 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero);
    const __m128i b1 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), zero);
    const __m128i b2 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), _mm_set1_epi8(1));
    return _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(b0, b1), b2));
}

// Whether any of p[2..65] is 0x01: the cheap filter that lets zero areas, noise and payload pass 64 positions at
// a time.
bool anyOneByte(const uchar* p)
{
    const __m128i one = _mm_set1_epi8(1);
    const __m128i* q = reinterpret_cast<const __m128i*>(p + 2);
    const __m128i c0 = _mm_cmpeq_epi8(_mm_loadu_si128(q), one);
    const __m128i c1 = _mm_cmpeq_epi8(_mm_loadu_si128(q + 1), one);
    const __m128i c2 = _mm_cmpeq_epi8(_mm_loadu_si128(q + 2), one);
    const __m128i c3 = _mm_cmpeq_epi8(_mm_loadu_si128(q + 3), one);
    return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(c0, c1), _mm_or_si128(c2, c3))) != 0;
}

int nextStartCodeSse2(const uchar* p, int i, int end)
{
    for (; i + 64 <= end; i += 64) {
        if (!anyOneByte(p + i))
            continue;
        for (int k = 0; k < 64; k += 16) {
            const int mask = startCodeMask(p + i + k);
            if (mask != 0)
                return i + k + int(qCountTrailingZeroBits(quint32(mask)));
        }
    }
    for (; i + 16 <= end; i += 16) {
        const int mask = startCodeMask(p + i);
        if (mask != 0)
            return i + int(qCountTrailingZeroBits(quint32(mask)));
    }
    return nextStartCodeScalar(p, i, end);
}

#ifdef VISTREL_AVX2_SEARCH
// The same 64 positions at a time in two 32-byte halves, for processors that have AVX2: over zero areas and noise,
// which much of a disk is, a sixth to a third faster. The scan's walks follow one another, so their search sets the
// pace of a scan from the page cache.
__attribute__((target("avx2"))) int nextStartCodeAvx2(const uchar* p, int i, int end)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi8(1);
    for (; i + 64 <= end; i += 64) {
        const __m256i* q = reinterpret_cast<const __m256i*>(p + i + 2);
        const __m256i ones = _mm256_or_si256(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(q), one), _mm256_cmpeq_epi8(_mm256_loadu_si256(q + 1), one));
        if (_mm256_testz_si256(ones, ones))
            continue;
        for (int k = 0; k < 64; k += 32) {
            const uchar* r = p + i + k;
            const __m256i b0 = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r)), zero);
            const __m256i b1 = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 1)), zero);
            const __m256i b2 = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 2)), one);
            const quint32 mask = quint32(_mm256_movemask_epi8(_mm256_and_si256(_mm256_and_si256(b0, b1), b2)));
            if (mask != 0)
                return i + k + int(qCountTrailingZeroBits(mask));
        }
    }
    return nextStartCodeSse2(p, i, end);
}
#endif

using StartCodeSearch = int (*)(const uchar*, int, int);

StartCodeSearch chooseStartCodeSearch()
{
#ifdef VISTREL_AVX2_SEARCH
    __builtin_cpu_init(); // may run before the constructor that does it
    if (__builtin_cpu_supports("avx2"))
        return nextStartCodeAvx2;
#endif
    return nextStartCodeSse2;
}

const StartCodeSearch nextStartCode = chooseStartCodeSearch();
#else
int nextStartCode(const uchar* p, int i, int end)
{
    return nextStartCodeScalar(p, i, end);
}
#endif

struct tm packedFields(quint32 uPacked)
{
    struct tm fields;
    std::memset(&fields, 0, sizeof fields);
    fields.tm_sec = int(uPacked & 0x3F);
    fields.tm_min = int((uPacked >> 6) & 0x3F);
    fields.tm_hour = int((uPacked >> 12) & 0x1F);
    fields.tm_mday = int((uPacked >> 17) & 0x1F);
    fields.tm_mon = int((uPacked >> 22) & 0x0F) - 1;
    fields.tm_year = int(uPacked >> 26) + 100;
    fields.tm_isdst = -1;
    return fields;
}

time_t localMktime(quint32 uPacked)
{
    struct tm fields = packedFields(uPacked);
    return mktime(&fields);
}

bool sameWallClock(const struct tm& a, const struct tm& b)
{
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour
        && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// Remembers, per packed hour (the bits above minute and second), whether mktime is a plain offset there, so that
// most time stamps cost an addition instead of a mktime call.
//
// A packed hour covers the local times hh:00:00 to hh:00:00 + 63 min 63 s (both fields have 6 bits and mktime
// carries overflow into the next hour). Where the zone keeps one UTC offset from 50 hours before to 50 hours after
// that span, every such local time exists exactly once and mktime returns it minus the offset, whatever its
// history; that is checked with localtime_r and timegm, which leave mktime's state alone. 50 hours exceeds any
// offset change a TZ rule can express, so no repeated local time from a later or earlier change reaches the span;
// probes every 30 minutes assume no offset lasts shorter than that. Anywhere else (a change near the span, a
// leap second inside it) mktime itself is called.
//
// glibc's mktime picks between the two readings of a repeated local time by the offset of its previous call. So
// that the cache does not change that choice, a direct call is preceded by a mktime of the previous time stamp
// when that one was answered from the cache. The cache follows the TZ variable; it is per thread.
class LocalTimeCache
{
public:
    quint32 convert(quint32 uPacked)
    {
        followZone();
        const quint32 key = uPacked >> kHourShift;
        SHour& hour = m_hours[key % kSlots];
        if (!hour.bFilled || hour.key != key) {
            hour.key = key;
            hour.bFilled = true;
            hour.bLinear = probeLinearHour(key, &hour.base);
        }
        time_t result;
        if (hour.bLinear) {
            result = hour.base + time_t((uPacked >> 6) & 0x3F) * 60 + time_t(uPacked & 0x3F);
            m_bPrevDirect = false;
        } else {
            if (m_bHasPrev && !m_bPrevDirect)
                localMktime(m_prev);
            result = localMktime(uPacked);
            m_bPrevDirect = true;
        }
        m_prev = uPacked;
        m_bHasPrev = true;
        return quint32(result);
    }

private:
    static constexpr int kHourShift = 12;
    static constexpr int kSlots = 16;
    static constexpr time_t kSpan = 63 * 60 + 63;
    static constexpr time_t kMargin = 50 * 3600;
    static constexpr time_t kProbeStep = 30 * 60;

    struct SHour
    {
        quint32 key = 0;
        bool bFilled = false;
        bool bLinear = false;
        time_t base = 0;
    };

    void followZone()
    {
        const char* pZone = std::getenv("TZ");
        const bool bSet = pZone != nullptr;
        if (m_bZoneKnown && bSet == m_bZoneSet && (!bSet || m_strZone == pZone))
            return;
        m_bZoneKnown = true;
        m_bZoneSet = bSet;
        m_strZone = bSet ? pZone : "";
        for (SHour& hour : m_hours)
            hour.bFilled = false;
        m_bHasPrev = false;
    }

    // True with *pBase = mktime(hh:00:00) when mktime is that plus the minutes and seconds over the whole span.
    static bool probeLinearHour(quint32 key, time_t* pBase)
    {
        tzset(); // localtime_r, unlike mktime, need not look at TZ again
        struct tm first = packedFields(key << kHourShift);
        struct tm last = packedFields((key << kHourShift) | (63u << 6) | 63u);
        // timegm counts leap seconds where the zone does (right/...): one inside the span makes it a second longer
        const time_t naiveFirst = timegm(&first);
        const time_t naiveLast = timegm(&last);
        if (naiveLast - naiveFirst != kSpan)
            return false;
        struct tm local;
        if (localtime_r(&naiveFirst, &local) == nullptr)
            return false;
        const long offset = local.tm_gmtoff;
        const int isDst = local.tm_isdst;
        const time_t start = naiveFirst - offset;
        const time_t end = naiveLast - offset;
        if (!hasWallClock(start, first) || !hasWallClock(end, last))
            return false;
        for (time_t t = start - kMargin; t <= end + kMargin; t += kProbeStep) {
            if (localtime_r(&t, &local) == nullptr || local.tm_gmtoff != offset || local.tm_isdst != isDst)
                return false;
        }
        *pBase = start;
        return true;
    }

    static bool hasWallClock(time_t t, const struct tm& expected)
    {
        struct tm local;
        return localtime_r(&t, &local) != nullptr && sameWallClock(local, expected);
    }

    SHour m_hours[kSlots];
    std::string m_strZone;
    bool m_bZoneKnown = false;
    bool m_bZoneSet = false;
    quint32 m_prev = 0;
    bool m_bHasPrev = false;
    bool m_bPrevDirect = false;
};

thread_local LocalTimeCache t_localTimes;

} // namespace

CFrameRecognizer::CFrameRecognizer(qint32 iVideoType)
{
    setVideoType(iVideoType);
}

void CFrameRecognizer::setVideoType(qint32 iVideoType)
{
    m_timedType = RecorderFormat::TimedType(iVideoType);
    m_plainType = RecorderFormat::PlainType(iVideoType);
}

quint32 CFrameRecognizer::decodeTime(quint32 uPacked)
{
    return t_localTimes.convert(uPacked);
}

bool CFrameRecognizer::findFrame(
    const uchar* pData, int n, int* pPos, int* pLength, SFrameInfo* pInfo, int iGuard) const
{
    const int limit = n > iGuard ? n - iGuard : 0;
    // Positions whose start code would not fit in the range cannot match; nothing past the range is read.
    const int end = qMin(limit, n - 2);
    for (int i = nextStartCode(pData, 0, end); i < end; i = nextStartCode(pData, i + 1, end)) {
        if (matchHeader(pData + i, n - i, pLength, pInfo)) {
            *pPos = i;
            return true;
        }
    }
    *pPos = limit;
    return false;
}

bool CFrameRecognizer::matchHeader(const uchar* p, int room, int* pLength, SFrameInfo* pInfo) const
{
    if (room >= 8 && std::memcmp(p, kMarker, sizeof kMarker) == 0) {
        *pLength = int(quint32(p[6]) | (quint32(p[7]) << 8)) + 8;
        pInfo->uTime = 0;
        pInfo->iHeader = 8;
        pInfo->bMarker = true;
        return true;
    }
    if (room >= 16 && p[3] == m_timedType) {
        const quint32 length = readLe32(p + 12);
        if (length < 1 || length > kMaxPayload)
            return false;
        *pLength = int(length) + 16;
        pInfo->uTime = decodeTime(readLe32(p + 8));
        pInfo->iHeader = 16;
        pInfo->bMarker = false;
        return true;
    }
    if (room >= 8 && p[3] == m_plainType) {
        const quint32 length = readLe32(p + 4);
        if (length < 1 || length > kMaxPayload)
            return false;
        *pLength = int(length) + 8;
        pInfo->uTime = 0;
        pInfo->iHeader = 8;
        pInfo->bMarker = false;
        return true;
    }
    return false;
}
