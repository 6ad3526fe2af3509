// Times the scan store on 1,000,000 fragments (or the count given as the first argument): saving them, listing
// them and fetching them all by ids, in ascending and in shuffled order, and the command-line JSON listing of them.
// Prints seconds.

#include "Save/CSchedule.h"
#include "Save/CSourceSet.h"
#include "device/CIO.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kBatch = 1000;

// Fills a fixed set of kBatch items again for each batch and passes the store pointers to them, so
// memory for the items does not grow with count. Stops with false at the first batch the store
// refuses; earlier batches stay saved.
bool saveAll(CSchedule& store, CIO* reader, int count)
{
    std::vector<SFragmentFileInfo> items(kBatch);
    std::vector<SFragmentFileInfo*> pointers(kBatch);
    for (int first = 1; first <= count; first += kBatch) {
        // The last batch may be short: with count 2500 the third batch starts at 2001 and n is
        // min(1000, 500) = 500. Entries past n still hold the previous batch, which is why n is
        // passed along.
        const int n = std::min(kBatch, count - first + 1);
        for (int i = 0; i < n; ++i) {
            const int k = first + i;
            SFragmentFileInfo& item = items[size_t(i)];
            item.pIO = reader;
            item.uStartTime = 1700000000u + quint32(k);
            item.uEndTime = item.uStartTime + 60;
            item.i64Size = qint64(k) * 1024;
            // Starts lie 2 MiB apart, so no two fragments share an extent: k = 3 gives 6291456 and
            // 6292480.
            item.pExtents = new QVector<SExtent> { { qint64(k) * 2097152, qint64(k) * 2097152 + 1024 } };
            pointers[size_t(i)] = &item;
        }
        if (!store.mfSaveFragments(pointers.data(), unsigned(n)))
            return false;
    }
    return true;
}

// The time is read before the result is counted and destroyed, so freeing the fragments is not
// part of it. The count goes out through pFound for the caller to print.
double fetch(CSchedule& store, const QVector<long>& ids, int* pFound)
{
    QElapsedTimer timer;
    timer.start();
    const std::vector<FragmentPtr> fragments = store.mfGetFragmentsByIds(ids);
    const double seconds = timer.nsecsElapsed() / 1e9;
    *pFound = int(fragments.size());
    return seconds;
}

// What a user waits for: the command-line listing of the same store as JSON, printed into /dev/null.
void timeCliList(const QString& storeDir)
{
    QProcess cli;
    cli.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    cli.start(QStringLiteral(VISTREL_BIN_DIR "/vistrel-cli"),
        { QStringLiteral("-C"), storeDir, QStringLiteral("list"), QStringLiteral("--json") });
    // A program that cannot be started also ends here, since waitForFinished then returns false;
    // so does a run longer than ten minutes. No time is printed for a failed run.
    if (!cli.waitForFinished(600000) || cli.exitCode() != 0) {
        std::printf("vistrel-cli list --json: failed\n");
        return;
    }
    std::printf("vistrel-cli list --json > /dev/null: %.3f s\n", timer.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, which max raises to 1.
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 1000000;
    QTemporaryDir dir;
    // The file names below are relative, so the working directory must change before any of them
    // is used.
    if (!dir.isValid() || !QDir::setCurrent(dir.path()) || !QDir().mkdir(QStringLiteral("Save")))
        return 1;
    QFile source(QStringLiteral("source.img"));
    if (!source.open(QIODevice::WriteOnly) || source.write(QByteArray(4096, 'x')) != 4096)
        return 1;
    source.close();

    CSchedule store;
    store.mfOpen(QByteArray("bench"), true);
    CIO* writer = MOXfIOFactoryInterface("source.img");
    SSourceInfo task { writer, 4096, {} };
    // The task already holds the pointer, so a null writer has to be caught before the store gets
    // to read it.
    if (!writer || !store.mfSaveTask({ &task }))
        return 1;
    delete writer;
    // The store is closed and opened again, this time with false, and the sources are loaded from
    // what was saved. The fragments then use a reader from sources, as writer is already deleted.
    store.mfClose();
    store.mfOpen(QByteArray("bench"), false);
    SProgressInfo progress;
    CSourceSet sources;
    QString error;
    if (!sources.mfLoad(store, &progress, false, &error))
        return 1;

    QElapsedTimer timer;
    timer.start();
    if (!saveAll(store, sources.mfReader(0), count))
        return 1;
    std::printf("save %d fragments: %.3f s\n", count, timer.nsecsElapsed() / 1e9);

    timer.restart();
    QList<SShowInfo>* rows = store.mfLoadFragmentList();
    std::printf("list %d fragments: %.3f s\n", rows->size(), timer.nsecsElapsed() / 1e9);
    // The list belongs to the caller; it is freed after the time was printed, so this costs the
    // measurement nothing.
    delete rows;

    QVector<long> ids;
    for (int k = 1; k <= count; ++k)
        ids.append(k);
    int found = 0;
    double seconds = fetch(store, ids, &found);
    std::printf("fetch %d fragments by ascending ids: %.3f s\n", found, seconds);
    // The same ids in another order, so the two fetches differ only in the order asked for. The
    // global generator is not seeded here, so the order changes between runs.
    std::shuffle(ids.begin(), ids.end(), *QRandomGenerator::global());
    seconds = fetch(store, ids, &found);
    std::printf("fetch %d fragments by shuffled ids: %.3f s\n", found, seconds);

    // Closed before another process opens the same directory; dir must outlive that process, as
    // its destructor removes the files.
    store.mfClose();
    timeCliList(dir.path());
    return 0;
}
