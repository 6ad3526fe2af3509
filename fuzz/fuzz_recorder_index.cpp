// The recorder's index read from arbitrary bytes: CRecorderIndex over a source made of them. Checked: it returns,
// whatever the fields say; what it vouches for is a camera from 1 to 63, inside the source and only while it uses
// the index; the fragments it keeps track of lie in the source; no single allocation grows past what the source's
// size allows.
//
// Input: one control byte, 76 superblock bytes, then the descriptor bytes.
//   0: bits 0-2 the version digit of the magic ("WFS0.0" to "WFS0.7"), bit 3 leaves "XM" out, bits 4-7 MiB of
//      zeros behind the descriptors
//   the superblock lies at 0x3000, the descriptors at 0x8000 (index block 64 of 512-byte blocks)

#include "FuzzSupport.h"

#include "device/CIO.h"
#include "scan/CRecorderIndex.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kSuperblock = 0x3000;
constexpr int kSuperblockBytes = 0x4C;
constexpr qint64 kDescriptors = 0x8000;

// The first sector, the superblock and the descriptors at their places of a source that reads as zeros elsewhere.
class CIndexSource : public CIO
{
public:
    CIndexSource(
        const uchar* pSector, const uchar* pSuperblock, const uchar* pDescriptors, int iDescriptors, qint64 i64Size)
        : CIO(QByteArray("fuzz-index"))
        , m_pSector(pSector)
        , m_pSuperblock(pSuperblock)
        , m_pDescriptors(pDescriptors)
        , m_iDescriptors(iDescriptors)
        , m_i64Size(i64Size)
    {
    }

    int ReadAt(void* pBuffer, int iLength, qint64 i64Offset) override
    {
        Fuzz::check(iLength > 0 && i64Offset >= 0, "a read asks for bytes at an offset in the source");
        Fuzz::check(i64Offset < m_i64Size, "no read starts past the source");
        const int iAvailable = int(qMin<qint64>(iLength, m_i64Size - i64Offset));
        uchar* pOut = static_cast<uchar*>(pBuffer);
        std::memset(pOut, 0, size_t(iAvailable));
        place(pOut, iAvailable, i64Offset, m_pSector, 0, 512);
        place(pOut, iAvailable, i64Offset, m_pSuperblock, kSuperblock, kSuperblockBytes);
        place(pOut, iAvailable, i64Offset, m_pDescriptors, kDescriptors, m_iDescriptors);
        return iAvailable;
    }

private:
    static void place(uchar* pOut, int n, qint64 i64Offset, const uchar* pData, qint64 i64At, int iBytes)
    {
        const qint64 i64From = qMax(i64Offset, i64At);
        const qint64 i64To = qMin(i64Offset + n, i64At + iBytes);
        if (i64From < i64To)
            std::memcpy(pOut + (i64From - i64Offset), pData + (i64From - i64At), size_t(i64To - i64From));
    }

    const uchar* m_pSector;
    const uchar* m_pSuperblock;
    const uchar* m_pDescriptors;
    int m_iDescriptors;
    qint64 m_i64Size;
};

} // namespace

VISTREL_FUZZ_WORK_DIR("fuzz_recorder_index")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < 1 + kSuperblockBytes || uSize > (1u << 22))
        return 0;
    uchar sector[512] = {};
    std::memcpy(sector, "WFS0.", 5);
    sector[5] = uchar('0' + (pData[0] & 7));
    if ((pData[0] & 8) == 0) {
        sector[0x1FE] = 'X';
        sector[0x1FF] = 'M';
    }
    const int iDescriptors = int(uSize - 1 - kSuperblockBytes);
    const qint64 i64Size = kDescriptors + iDescriptors + qint64(pData[0] >> 4) * kMiB;
    CIndexSource source(sector, pData + 1, pData + 1 + kSuperblockBytes, iDescriptors, i64Size);

    CRecorderIndex index;
    Fuzz::beginAllocationWatch();
    index.mfRead(&source, i64Size);
    const std::size_t uLargest = Fuzz::endAllocationWatch();
    // The index keeps 4 bytes per fragment of at least 512 bytes in the source, 16 per descriptor while it reads.
    Fuzz::check(uLargest <= std::size_t(i64Size / 512 * 16 + 2 * kMiB), "allocations stay within the source's size");
    Fuzz::check(index.mfIsUsed() == false || index.mfHasLayout(), "an index in use has a layout");
    Fuzz::check(index.mfIsUsed() || !index.mfProblems().isEmpty(), "an index not used says why");
    Fuzz::check(!index.mfSummaryLine().isEmpty(), "a summary line");
    if (index.mfHasLayout()) {
        Fuzz::check(index.mfDataStart() < i64Size && index.mfFragmentBytes() >= 512, "a layout inside the source");
        Fuzz::check(index.mfFragmentsInSource() * index.mfFragmentBytes() < i64Size + index.mfFragmentBytes(),
            "the fragments kept lie in the source");
    }
    for (qint64 i64At = 0; i64At < i64Size; i64At += 4096 + 512 * (i64At % 7)) {
        const int iCamera = index.mfCameraAt(i64At, i64At + 333);
        Fuzz::check(iCamera >= 0 && iCamera <= 63, "a camera from 1 to 63, or none");
        Fuzz::check(iCamera == 0 || index.mfIsUsed(), "nothing vouched for by an index not in use");
        Fuzz::check(!index.mfIsBlockBoundary(i64At) || index.mfHasLayout(), "block boundaries only with a layout");
        // The scan takes a frame's camera from the stretch it lies in: the same answer as asking for the frame.
        qint64 i64From = 0;
        qint64 i64To = 0;
        const int iSpan = index.mfCameraSpan(i64At, &i64From, &i64To);
        Fuzz::check(i64From <= i64At && i64At < i64To, "the stretch holds the offset asked for");
        Fuzz::check(i64At + 333 > i64To || iSpan == iCamera, "a frame inside a stretch has its camera");
    }
    for (const SIndexRecording& recording : index.mfRecordings())
        Fuzz::check(recording.iCamera >= 1 && recording.iCamera <= 63 && recording.iFragments >= 1
                && recording.iFragments <= recording.iListed,
            "a recording of a camera, as long as its chain could be followed");
    return 0;
}
