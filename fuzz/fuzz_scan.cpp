// A whole scan of an arbitrary small image: CScanFragment reads it through a reader, keeps fragments into a store in
// a temporary folder, and everything comes back through mfLoadFragmentList and by id. Checked: the rows are the
// fragments announced by signalFindFragment; every extent lies inside the image (and behind the resume offset), in
// order, and no byte belongs to two fragments; a fragment's size is the sum of its extents; reads are aligned and
// inside the source; files exported while scanning hold exactly the fragment's bytes.
//
// Input: four control bytes, then the image bytes.
//   0: encoding version (bits 0-1), layout (bits 2-3: image alone, across the end of the first read, behind a
//      zero area of some MiB), export while scanning (bit 4)
//   1: a bad byte: where in the image bytes (bits 0-2, in eighths), how reads over it fail (bits 3-4: not at all,
//      0, -1, short up to it)
//   2: resume offset inside the image bytes (0: none)
//   3: the minimum-size step the scan starts with

#include "FuzzSupport.h"

#include "Save/CSchedule.h"
#include "device/CIO.h"
#include "export/BuildFragmentFileName.h"
#include "scan/CChunkPipeline.h"
#include "scan/CScanFragment.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kFirstRead = CChunkPipeline::kFirstRead;

// The image bytes placed at an offset of a longer source that reads as zeros elsewhere. Every read over one chosen
// byte fails in the chosen way, as a bad sector would. The scanner may read from several threads.
class CPlacedImageReader : public CIO
{
public:
    CPlacedImageReader(const uchar* pData, int n, qint64 i64At, qint64 i64Size, qint64 i64Bad, int iFailKind)
        : CIO(QByteArray("fuzz-image"))
        , m_pData(pData)
        , m_n(n)
        , m_i64At(i64At)
        , m_i64Size(i64Size)
        , m_i64Bad(i64Bad)
        , m_iFailKind(iFailKind)
    {
    }

    int ReadAt(void* pBuffer, int iLength, qint64 i64Offset) override
    {
        Fuzz::check(
            iLength > 0 && iLength <= CChunkPipeline::kLongestRead, "a read asks for 1 byte to a chunk's length");
        Fuzz::check(i64Offset >= 0 && i64Offset % 512 == 0, "reads start at multiples of 512");
        Fuzz::check(i64Offset < m_i64Size, "no read starts past the source");
        int iAvailable = int(qMin<qint64>(iLength, m_i64Size - i64Offset));
        if (m_iFailKind != 0 && m_i64Bad >= i64Offset && m_i64Bad < i64Offset + iAvailable) {
            if (m_iFailKind == 1)
                return 0;
            if (m_iFailKind == 2)
                return -1;
            iAvailable = int(m_i64Bad - i64Offset);
        }
        uchar* pOut = static_cast<uchar*>(pBuffer);
        std::memset(pOut, 0, size_t(iAvailable));
        const qint64 i64From = qMax(i64Offset, m_i64At);
        const qint64 i64To = qMin(i64Offset + iAvailable, m_i64At + m_n);
        if (i64From < i64To)
            std::memcpy(pOut + (i64From - i64Offset), m_pData + (i64From - m_i64At), size_t(i64To - i64From));
        return iAvailable;
    }

private:
    const uchar* m_pData;
    int m_n;
    qint64 m_i64At;
    qint64 m_i64Size;
    qint64 m_i64Bad;
    int m_iFailKind;
};

struct SContext
{
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<CSchedule> store;
    std::unique_ptr<CScanFragment> scanner;
    std::mutex lock;
    std::vector<SShowInfo> announced;
};

SContext* g_pContext = nullptr;

bool sameRow(const SShowInfo& a, const SShowInfo& b)
{
    return a.iId == b.iId && a.i64Size == b.i64Size && a.uChannel == b.uChannel && a.uStartTime == b.uStartTime
        && a.uEndTime == b.uEndTime;
}

// The extents of one fragment: inside [i64From, i64Size), ascending, not touching (touching ones are one extent),
// adding up to its size.
void checkExtents(const SFragmentFileInfo& fragment, qint64 i64From, qint64 i64Size)
{
    Fuzz::check(fragment.pExtents && !fragment.pExtents->isEmpty(), "a stored fragment has extents");
    qint64 i64Sum = 0;
    qint64 i64PreviousEnd = -1;
    for (const SExtent& extent : *fragment.pExtents) {
        if (extent.start < i64From || extent.end > i64Size || extent.start >= extent.end)
            Fuzz::fail("fragment %d: extent [%lld, %lld) outside [%lld, %lld)", fragment.iId, (long long)extent.start,
                (long long)extent.end, (long long)i64From, (long long)i64Size);
        Fuzz::check(extent.start > i64PreviousEnd, "extents ascend and do not touch");
        i64PreviousEnd = extent.end;
        i64Sum += extent.end - extent.start;
    }
    if (i64Sum != fragment.i64Size)
        Fuzz::fail("fragment %d: extents add up to %lld, its size is %lld", fragment.iId, (long long)i64Sum,
            (long long)fragment.i64Size);
}

void checkExported(const SFragmentFileInfo& fragment)
{
    char name[kFragmentFileNameSize];
    Fuzz::check(BuildFragmentFileName(
                    "out", fragment.iChannel, fragment.uStartTime, fragment.uEndTime, fragment.iId, name, sizeof name),
        "export name fits");
    if (Fuzz::fileSize(name) != fragment.i64Size)
        Fuzz::fail("fragment %d: exported %lld bytes of %lld", fragment.iId, (long long)Fuzz::fileSize(name),
            (long long)fragment.i64Size);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv)
{
    Fuzz::enterWorkDir("fuzz_scan");
    g_pContext = new SContext;
    // Qt's glib event dispatcher leaks a little for every thread started, which the leak checker would report.
    qputenv("QT_NO_GLIB", "1");
    g_pContext->app.reset(new QCoreApplication(*pArgc, *pArgv));
    g_pContext->store.reset(new CSchedule);
    g_pContext->scanner.reset(new CScanFragment(g_pContext->store.get()));
    QObject::connect(
        g_pContext->store.get(), &CSchedule::signalFindFragment, g_pContext->store.get(),
        [](SShowInfo row) {
            std::lock_guard<std::mutex> locker(g_pContext->lock);
            g_pContext->announced.push_back(row);
        },
        Qt::DirectConnection);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < 4 || uSize > 4 * kMiB)
        return 0;
    SContext& c = *g_pContext;
    const uchar* pImage = pData + 4;
    const int n = int(uSize - 4);
    const int iLayout = (pData[0] >> 2) & 3;
    const bool bExport = pData[0] & 0x10;
    qint64 i64At = 0;
    qint64 i64Size = n;
    if (iLayout == 2) {
        // Across the end of the first read, so that frames straddle the first refill.
        i64At = kFirstRead - qMin<qint64>(n / 2, kFirstRead);
        i64Size = i64At + n + (pData[3] & 1) * kMiB;
    } else if (iLayout == 3) {
        i64At = (1 + pData[2] % 5) * kMiB + pData[1] * 4096;
        i64Size = i64At + n;
    }
    if (i64Size <= 0)
        return 0;
    const qint64 i64Resume = pData[2] == 0 || n == 0 ? 0 : i64At + (pData[2] * 131) % n;
    const qint64 i64Bad = i64At + qint64(pData[1] & 7) * n / 8;
    const int iFailKind = (pData[1] >> 3) & 3;
    CPlacedImageReader reader(pImage, n, i64At, i64Size, i64Bad, iFailKind);

    g_iVideoType = 7 + pData[0] % 3;
    g_iMinSizeStep = 1 + pData[3] % 100;
    c.store->mfOpen(QByteArray(), true);
    Fuzz::check(c.store->mfGetFileState() == 0, "store files open");
    c.announced.clear();
    SSourceInfo* pSource = new SSourceInfo;
    pSource->pIO = &reader;
    pSource->i64Size = i64Size;
    SProgressInfo resume;
    resume.i64ResumeOffset = i64Resume;
    resume.iSourceCount = 1;
    // Before the task: the scanner takes the count as the fragments the store holds, which a resume does not store
    // again.
    c.scanner->iFragmentId = 0;
    Fuzz::check(c.scanner->mfSetScanTask({ pSource }, resume), "task taken");
    SExportInfo settings;
    settings.bExport = bExport;
    settings.strFolder = QStringLiteral("out");
    if (bExport)
        QDir().mkpath(QStringLiteral("out"));
    c.scanner->mfSetExportInfo(settings);
    c.scanner->mfStartScan();
    Fuzz::check(c.scanner->mfWaitForRunEnd(60000), "the scan ends");
    Fuzz::check(c.scanner->mfIsFinished(), "the scan went through the source");

    std::unique_ptr<QList<SShowInfo>> rows(c.store->mfLoadFragmentList());
    Fuzz::check(rows && size_t(rows->size()) == c.announced.size(), "one stored row per announced fragment");
    Fuzz::check(rows->size() == c.scanner->iFragmentId, "the scanner's id counter counts the stored fragments");
    std::vector<SExtent> all;
    QVector<long> ids;
    for (int i = 0; i < rows->size(); ++i) {
        const SShowInfo& row = rows->at(i);
        Fuzz::check(row.iId == i + 1 && sameRow(row, c.announced[size_t(i)]), "rows are what was announced");
        const FragmentPtr pFragment = c.store->mfGetFragmentById(row.iId);
        Fuzz::check(pFragment != nullptr, "every stored fragment reads back by id");
        Fuzz::check(pFragment->i64Size == row.i64Size && pFragment->uStartTime == row.uStartTime
                && pFragment->uEndTime == row.uEndTime && pFragment->iId == row.iId,
            "a fragment read by id is its row");
        checkExtents(*pFragment, i64Resume, i64Size);
        if (bExport && iFailKind == 0)
            checkExported(*pFragment);
        all.insert(all.end(), pFragment->pExtents->begin(), pFragment->pExtents->end());
        ids.append(row.iId);
    }
    std::sort(all.begin(), all.end(), [](const SExtent& a, const SExtent& b) { return a.start < b.start; });
    for (size_t i = 1; i < all.size(); ++i)
        Fuzz::check(all[i - 1].end <= all[i].start, "no byte belongs to two fragments");
    const std::vector<FragmentPtr> batch = c.store->mfGetFragmentsByIds(ids);
    Fuzz::check(batch.size() == size_t(ids.size()), "every id loads in a batch");
    for (size_t i = 0; i < batch.size(); ++i)
        Fuzz::check(batch[i]->iId == ids.at(int(i)), "a batch keeps the order of its ids");
    c.scanner->mfClearSources();
    c.store->mfClose();
    if (bExport)
        QDir(QStringLiteral("out")).removeRecursively();
    unlink("rozuzav.log");
    return 0;
}
