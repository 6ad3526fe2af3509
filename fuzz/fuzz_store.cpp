// Opening and loading an arbitrary store: "task", "fragment_1" and "fragment_2" come from the input. Loading the
// task, the fragment list, every fragment by id and by batches, and saving one more fragment must neither crash,
// read out of bounds nor allocate more than the input could justify; what is read back must be self-consistent, and
// a fragment saved into the store reads back exactly.
//
// Input: five control bytes, then the three files back to back.
//   0: bit 0 set: the fragment files are given in plain form and scrambled before they are written, so mutations
//      reach the record fields; clear: written as given
//   1-2: length of "task" (little-endian), 3-4: length of "fragment_1"; "fragment_2" is the rest.
// The task may name the file "img" of the working directory as a source.

#include "FuzzSupport.h"

#include "Save/CSchedule.h"
#include "Save/CScrambler.h"
#include "Save/CSourceSet.h"
#include "Save/StoreRecords.h"
#include "device/CIO.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <unistd.h>

namespace {

// Memory the store may use beyond what the input justifies: stdio buffers, error texts, the caches (allocated
// once, before the watch).
constexpr std::size_t kAllocationSlack = 64 * 1024;

CSchedule* g_pStore = nullptr;

void checkTask(const SProgressInfo& info, const CSourceSet& sources)
{
    Fuzz::check(info.iSourcesDone >= 0 && info.iSourcesDone <= info.iSourceCount
            && info.iSourceCount <= StoreLimits::kMaxSourceCount && info.i64ResumeOffset >= 0,
        "a loaded resume record is valid");
    Fuzz::check(sources.mfCount() == info.iSourceCount, "a loaded task has its sources");
    for (const SSourceInfo& source : sources.mfSources()) {
        Fuzz::check(source.pIO && source.i64Size > 0, "a loaded source has a reader and a size");
        Fuzz::check(source.extents.size() <= StoreLimits::kMaxSourceExtents, "at most 64 extents per source");
    }
}

void checkFragment(SFragmentFileInfo& fragment, const SShowInfo& row, const CSourceSet& sources, qint64 i64ExtentFile)
{
    Fuzz::check(fragment.iId == row.iId && fragment.i64Size == row.i64Size && fragment.uStartTime == row.uStartTime
            && fragment.uEndTime == row.uEndTime && quint16(fragment.iChannel) == row.uChannel,
        "a fragment by id is its row");
    Fuzz::check(fragment.pExtents != nullptr, "a fragment read back has an extent list");
    Fuzz::check(qint64(fragment.pExtents->size()) * qint64(sizeof(SExtent)) <= i64ExtentFile,
        "an extent list comes from fragment_2");
    Fuzz::check(fragment.pIO == nullptr, "the store hands out no reader");
    sources.mfAttach(&fragment);
    Fuzz::check(fragment.pIO == sources.mfReader(fragment.iSourceIndex), "a fragment's reader is its source's");
}

// Saves one fragment into the loaded store; it must come back as the next id, and the store files grow by no more
// than its records (a damaged store must not make the store write far beyond its files).
void checkAppend(int iRows, const CSourceSet& sources, qint64 i64IndexFile, qint64 i64ExtentFile)
{
    SFragmentFileInfo fragment;
    fragment.pIO = sources.mfReader(0);
    fragment.uStartTime = 1700000000;
    fragment.uEndTime = 1700000060;
    fragment.i64Size = 4000;
    fragment.pExtents = new QVector<SExtent> { SExtent { 512, 4512 } };
    SFragmentFileInfo* items[] = { &fragment };
    if (!g_pStore->mfSaveFragments(items, 1))
        return;
    const qint64 i64Index = Fuzz::fileSize("Save/fragment_1");
    const qint64 i64Extents = Fuzz::fileSize("Save/fragment_2");
    if (i64Index > qMax<qint64>(i64IndexFile, qint64(iRows + 1) * 48) || i64Extents > i64ExtentFile + 16 + 15)
        Fuzz::fail("one saved fragment grew the store files from %lld and %lld to %lld and %lld bytes",
            (long long)i64IndexFile, (long long)i64ExtentFile, (long long)i64Index, (long long)i64Extents);
    std::unique_ptr<QList<SShowInfo>> rows(g_pStore->mfLoadFragmentList());
    Fuzz::check(rows->size() == iRows + 1, "a saved fragment adds one row");
    const FragmentPtr pBack = g_pStore->mfGetFragmentById(iRows + 1);
    Fuzz::check(pBack && pBack->pExtents && pBack->pExtents->size() == 1 && pBack->pExtents->first().start == 512
            && pBack->pExtents->first().end == 4512 && pBack->i64Size == 4000 && pBack->uStartTime == 1700000000,
        "a saved fragment reads back");
}

void writeStore(const uint8_t* pData, size_t uSize)
{
    const size_t uTask = qMin<size_t>(pData[1] | (size_t(pData[2]) << 8), uSize - 5);
    const size_t uIndex = qMin<size_t>(pData[3] | (size_t(pData[4]) << 8), uSize - 5 - uTask);
    const char* p = reinterpret_cast<const char*>(pData + 5);
    QByteArray index(p + uTask, int(uIndex));
    QByteArray extents(p + uTask + uIndex, int(uSize - 5 - uTask - uIndex));
    if (pData[0] & 1) {
        static const CScrambler scrambler;
        scrambler.mfScramble(index.data(), index.size());
        scrambler.mfScramble(extents.data(), extents.size());
    }
    Fuzz::check(Fuzz::writeFile("Save/task", QByteArray(p, int(uTask))) && Fuzz::writeFile("Save/fragment_1", index)
            && Fuzz::writeFile("Save/fragment_2", extents),
        "store files written");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::enterWorkDir("fuzz_store");
    Fuzz::check(Fuzz::writeFile("img", QByteArray(65536, '\x5A')), "source file written");
    g_pStore = new CSchedule;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < 5 || uSize > (1u << 22))
        return 0;
    writeStore(pData, uSize);
    const qint64 i64IndexFile = Fuzz::fileSize("Save/fragment_1");
    const qint64 i64ExtentFile = Fuzz::fileSize("Save/fragment_2");

    Fuzz::beginAllocationWatch();
    g_pStore->mfOpen(QByteArray(), false);
    Fuzz::check(g_pStore->mfGetFileState() == 0, "store files open");
    SProgressInfo info;
    CSourceSet sources;
    QString loadError;
    if (sources.mfLoad(*g_pStore, &info, false, &loadError))
        checkTask(info, sources);
    std::unique_ptr<QList<SShowInfo>> rows(g_pStore->mfLoadFragmentList());
    Fuzz::check(rows && qint64(rows->size()) <= i64IndexFile / 48, "no more rows than whole records");
    QVector<long> ids;
    for (int i = 0; i < rows->size(); ++i) {
        const SShowInfo& row = rows->at(i);
        Fuzz::check(row.iId == i + 1, "rows are numbered from 1");
        const FragmentPtr pFragment = g_pStore->mfGetFragmentById(row.iId);
        if (pFragment) {
            checkFragment(*pFragment, row, sources, i64ExtentFile);
            ids.append(row.iId);
        }
    }
    Fuzz::check(!g_pStore->mfGetFragmentById(0) && !g_pStore->mfGetFragmentById(rows->size() + 1)
            && !g_pStore->mfGetFragmentById(std::numeric_limits<qint32>::max()),
        "ids outside the store give nothing");
    // The readable ids in reverse, with ids that are not there between them.
    QVector<long> request { 0, -5, long(rows->size()) + 1, std::numeric_limits<long>::max() };
    for (int i = ids.size() - 1; i >= 0; --i)
        request.append(ids.at(i));
    const std::vector<FragmentPtr> batch = g_pStore->mfGetFragmentsByIds(request);
    Fuzz::check(batch.size() == size_t(ids.size()), "a batch holds the readable ids");
    for (size_t i = 0; i < batch.size(); ++i)
        Fuzz::check(batch[i]->iId == ids.at(ids.size() - 1 - int(i)), "a batch keeps the order of its ids");
    checkAppend(rows->size(), sources, i64IndexFile, i64ExtentFile);
    const std::size_t uLargest = Fuzz::endAllocationWatch();
    if (uLargest > uSize + kAllocationSlack)
        Fuzz::fail("an allocation of %zu bytes for an input of %zu", uLargest, uSize);
    g_pStore->mfClose();
    sources.mfClear();
    unlink("rozuzav.log");
    return 0;
}
