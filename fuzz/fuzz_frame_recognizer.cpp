// The frame recogniser over arbitrary bytes, held to the plain reference version: every search of a walk through
// the input must give the same answer, position, frame length and time stamp. Any disagreement aborts.
//
// Input: one control byte (encoding version, guard), then the bytes searched.

#include "FuzzSupport.h"

#include "scan/CFrameRecognizer.h"
#include "scan/ReferenceFrameFinder.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct SResult
{
    bool bFound = false;
    int iPos = -1;
    int iLength = -1;
    quint32 uTime = 0;
};

template <typename TFinder> SResult search(const TFinder& finder, const uchar* p, int n, int iGuard)
{
    SResult result;
    SFrameInfo info;
    info.uTime = 0xDEADBEEF;
    result.bFound = finder.findFrame(p, n, &result.iPos, &result.iLength, &info, iGuard);
    result.uTime = result.bFound ? info.uTime : 0;
    return result;
}

quint32 readLe32(const uchar* p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

} // namespace

VISTREL_FUZZ_WORK_DIR("fuzz_frame_recognizer")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < 1 || uSize > (1u << 24))
        return 0;
    const qint32 iVideoType = 7 + pData[0] % 3;
    const int guards[4] = { CFrameRecognizer::kDefaultGuard, CFrameRecognizer::kTailGuard, 8, 16 };
    const int iGuard = guards[(pData[0] >> 4) & 3];
    const int n = int(uSize - 1);
    // A buffer of exactly the searched length: a read one byte before or after it is reported by the sanitizer.
    std::unique_ptr<uchar[]> bytes(new uchar[size_t(n) + (n == 0 ? 1 : 0)]);
    std::copy(pData + 1, pData + uSize, bytes.get());
    const uchar* p = bytes.get();

    const CFrameRecognizer recognizer(iVideoType);
    const ReferenceFrameFinder reference(iVideoType);
    Fuzz::check(recognizer.timedType() == (iVideoType == 7 ? 0xFD : 0xFC), "timed type byte");
    for (int from = 0; from <= n;) {
        const SResult got = search(recognizer, p + from, n - from, iGuard);
        const SResult want = search(reference, p + from, n - from, iGuard);
        if (got.bFound != want.bFound || got.iPos != want.iPos || got.iLength != want.iLength
            || got.uTime != want.uTime) {
            Fuzz::fail("version %d, guard %d, search from %d of %d: found %d at %d, length %d, time %u; the reference "
                       "found %d at %d, length %d, time %u",
                iVideoType, iGuard, from, n, got.bFound, got.iPos, got.iLength, got.uTime, want.bFound, want.iPos,
                want.iLength, want.uTime);
        }
        if (!got.bFound)
            break;
        Fuzz::check(got.iPos >= 0 && from + got.iPos < n, "a frame starts inside the range");
        from += got.iPos + 1;
    }
    // Packed date-times that are no calendar time still convert as mktime converts them.
    for (int i = 0; i + 4 <= n && i < 64; i += 4) {
        const quint32 uPacked = readLe32(p + i);
        const quint32 uGot = CFrameRecognizer::decodeTime(uPacked);
        const quint32 uWant = ReferenceFrameFinder::decodeTime(uPacked);
        if (uGot != uWant)
            Fuzz::fail("decodeTime(0x%08X) = %u, mktime gives %u", uPacked, uGot, uWant);
    }
    return 0;
}
