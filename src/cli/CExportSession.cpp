/*
 * Runs one export or merge to its end and reports the outcome as text and exit status. The worker
 * does the writing while a local event loop waits for its end signal and for interrupts;
 * afterwards its counts are read, the store is closed and the summary printed.
 */
#include "CExportSession.h"

#include "Global.h"
#include "Save/CScanJournal.h"
#include "Save/CSchedule.h"
#include "Save/CSourceSet.h"
#include "export/CExportFiles.h"

#include "CMediaModule.h"
#include "CSignalWatcher.h"
#include "ExitStatus.h"
#include "ICliMp4Module.h"
#include "export/COutputFile.h"
#include "export/COutputGuard.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>

#include <memory>

CExportSession::CExportSession(CSchedule* pStore, QTextStream& out, QTextStream& err)
    : m_store(pStore)
    , m_out(out)
    , m_err(err)
{
}

// Expects an open store and closes it on every way out, so callers must not use it afterwards.
int CExportSession::run(QVector<long> ids, const QString& target, CExportFiles::EMode mode, EFormat format)
{
    QString mediaError;
    ICliMp4Module* pModule = format == kMp4 ? CMediaModule::mp4(&mediaError) : nullptr;
    if (format == kMp4 && !pModule) {
        m_store->mfClose();
        m_err << "vistrel-cli: cannot write MP4 files: " << mediaError << "; install vistrel again\n";
        m_err.flush();
        return kExitFailure;
    }
    SProgressInfo progress;
    CSourceSet sources;
    QString loadError;
    // Sources that can no longer be opened leave their fragments without a reader: those are counted as failed.
    if (!sources.mfLoadAvailable(*m_store, &progress, m_acceptChanged, &loadError))
        m_err << "vistrel-cli: warning: " << loadError << '\n';
    // Filled from the store; if that holds nothing either, the list stays empty and no export is
    // started.
    if (ids.isEmpty()) {
        std::unique_ptr<QList<SShowInfo>> stored(m_store->mfLoadFragmentList());
        for (const SShowInfo& row : *stored)
            ids.append(row.iId);
    }

    // Only a single target file is checked here, since the guard needs its full name.
    if (mode == CExportFiles::kSingleFile) {
        QString reason;
        if (!COutputGuard::mfForStore(m_store).mfCheckFile(QFile::encodeName(target), &reason)) {
            m_store->mfClose();
            m_err << "vistrel-cli: refused to write " << target << ": " << reason << '\n';
            m_err.flush();
            return kExitFailure;
        }
    }

    bool storeYielded = true;
    int interrupted = 0; // the signal that stopped the run
    CExportFiles worker;
    worker.mfSetStore(m_store);
    worker.mfSetSources(&sources);
    // The worker owns the output; its counts stay readable for as long as the worker lives.
    ICliMp4Output* pMp4 = nullptr;
    if (pModule) {
        std::unique_ptr<ICliMp4Output> pOutput = pModule->mfCreateMp4Output();
        pMp4 = pOutput.get();
        worker.mfSetOutput(std::move(pOutput));
    }
    QEventLoop loop;
    // Queued, so that an end signalled before exec() is handled inside the loop; a direct quit()
    // would be lost there.
    connect(&worker, &CExportFiles::signalExportOver, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    connect(
        &worker, &CExportFiles::signalShowLoseOrSuccess, this, [&storeYielded](bool ok) { storeYielded = ok; },
        Qt::QueuedConnection);
    // Declared last and so destroyed first, before the worker and the flag its handler refers to.
    CSignalWatcher watcher;
    connect(&watcher, &CSignalWatcher::signalInterrupted, this, [&worker, &interrupted, this](int iSignal) {
        interrupted = iSignal;
        m_err << "vistrel-cli: stopping after the file being written...\n";
        m_err.flush();
        // Only asks the worker to stop; the loop goes on until the worker reports its end.
        worker.mfStopExport();
    });
    const qint64 total = ids.size();
    // Without ids the loop is not entered, as no worker would end it.
    if (total > 0) {
        worker.mfStartExport(ids, target, mode);
        loop.exec();
        worker.mfWaitForRunEnd();
        // Delivers calls still queued, so that storeYielded is final before it is read below.
        QCoreApplication::processEvents();
    }
    // When the store yielded nothing, all ids count as missing: 5 ids give 0 written, 0 failed and
    // 5 missing.
    const qint64 written = storeYielded ? worker.mfGetWrittenCount() : 0;
    const qint64 missing = storeYielded ? worker.mfGetMissingCount() : total;
    const qint64 failed = storeYielded ? worker.mfGetFailedCount() : 0;
    const qint64 unrecorded = worker.mfGetUnrecordedCount();
    const QString firstError = worker.mfGetFirstError();
    const QString journal = CScanJournal(m_store->mfGetFolder()).mfPath();

    // The counts, the first error and the journal path were copied above, before sources and store
    // are let go.
    sources.mfClear();
    m_store->mfClose();

    m_out << (mode == CExportFiles::kPerFragment ? "exported " : "merged ") << written << " fragments, " << failed
          << " failed";
    if (missing > 0)
        m_out << ", " << missing << " not in the store";
    m_out << '\n';
    if (pMp4) {
        m_out << "mp4: " << pMp4->mfWrittenFrames() << " video frames written, " << pMp4->mfDroppedFrames()
              << " left out before a key frame, " << pMp4->mfDroppedAudioFrames()
              << " audio frames left out (their codec is unknown)\n";
    }
    m_out.flush();
    if (total == 0)
        m_err << "vistrel-cli: the store holds no fragments\n";
    if (failed > 0)
        m_err << "vistrel-cli: " << failed << " fragments could not be written completely (" << firstError
              << "); see rozuzav.log\n";
    if (missing > 0)
        m_err << "vistrel-cli: " << missing << " of the given ids are not in the store; 'list' shows the ids\n";
    if (unrecorded > 0)
        m_err << "vistrel-cli: warning: " << unrecorded << " files written are not recorded in " << journal
              << ", which cannot be written: the report lists them only when given their folder (--export-dir)\n";
    if (worker.mfLeftPartial())
        m_err << "vistrel-cli: the merge is incomplete: it is left as " << target << COutputFile::kPartialSuffix
              << '\n';
    else if (failed > 0 || interrupted)
        m_err << "vistrel-cli: files that could not be completed are left as NAME" << COutputFile::kPartialSuffix
              << " (or not at all when nothing of them was written)\n";
    m_err.flush();
    // An interrupt outranks failures: SIGINT, signal 2, gives 130 even if fragments failed.
    if (interrupted)
        return ExitStatusForSignal(interrupted);
    // An empty store ends as a success, and files missing from the journal only cause the warning.
    return failed > 0 || missing > 0 ? kExitFailure : kExitSuccess;
}
