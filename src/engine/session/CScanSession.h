#pragma once

#include "Global.h"
#include "Save/CScanSettings.h"
#include "Save/CSourceSet.h"
#include "scan/CScanFragment.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class CSchedule;
class IScanCompanion;

// One scan of the store's task, the same for the window and the command line: the one place that sequences the
// store, the task's readers, the scanner and what works beside it.
//
// A new scan is prepared (every source opened and checked, then the store rotated and the task recorded) or a
// stored one reloaded (its fragments, its settings, its readers); the scanner then runs from the resume record
// with the settings stored with the task, asked to save its position every 4 s, and mfEnd takes everything down
// in one fixed order. The session lives on the thread that drives it; progress comes from the scanner's own clock
// through signalProgress.
class CScanSession : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSaveEveryMs = 4000;

    // Where the preparation of a new scan stopped.
    enum EPrepareStep { kPrepared, kTooManySources, kCannotOpen, kEmptySource, kNoFolders, kTaskRefused };
    struct SPrepareFault
    {
        EPrepareStep step = kPrepared;
        int iSource = -1; // the source it concerns, by its place in the request; -1 for the whole task
        QString strReason;
    };
    enum ELoadResult { kLoaded, kSourceChanged, kNotLoaded };
    // A source as the user named it; a disk or partition is recorded with one extent over its whole size.
    struct SSourceRequest
    {
        QByteArray path;
        bool bWholeRange = false;
    };

    explicit CScanSession(CSchedule* pStore, QObject* parent = nullptr);
    // Ends whatever is still going (mfEnd).
    ~CScanSession() override;

    // Takes what works beside the scan; it begins with every task the session opens and ends with it, and gets what
    // the scanner keeps of each kept fragment's start. While no scan runs.
    void mfSetCompanion(IScanCompanion* pCompanion);
    // A new scan of sources: each opened read-only and refused when its size is 0 or unknown. Then the store folders
    // Save/ and thumb/ are made and the store records the task with settings (CSchedule::mfCreateTask, which checks
    // the whole task before it rotates anything). On success the store is open, owned alone, for the session that
    // runs the scan; else false with the fault, and the stored scan is as it was.
    static bool mfPrepareNewScan(
        CSchedule* pStore, const QList<SSourceRequest>& sources, const SScanSettings& settings, SPrepareFault* pFault);
    // A new scan of the stored task's sources with settings: the task ended (mfEnd), then prepared as any new scan
    // is (mfPrepareNewScan), so nothing found before is stored again. False with the fault; the store is then closed.
    bool mfPrepareRescan(const SScanSettings& settings, SPrepareFault* pFault);
    // The open store's fragments and settings: always there to show, whether or not the sources can be read.
    // Settings the store does not have come from its journal or the defaults (mfSettingsNote says which).
    void mfLoadStored();
    // The task's sources for the scanner and the companion, which then begins. kSourceChanged: a source is not what
    // was scanned (*pError says how), and opening again with bAcceptChanged reads it anyway.
    ELoadResult mfOpenSources(bool bAcceptChanged, QString* pError);
    // The rows mfLoadStored read; the caller takes them (null the second time).
    QList<SShowInfo>* mfTakeStoredRows() { return m_pStoredRows.release(); }
    qint32 mfStoredCount() const { return m_iStoredCount; }
    const SScanSettings& mfSettings() const { return m_settings; }
    // Empty when the store has settings of its own.
    const QString& mfSettingsNote() const { return m_strSettingsNote; }
    // Whether the stored scan has begun (fragments stored or the resume record past the start): it then goes on
    // with its stored settings.
    bool mfHasBegun() const;
    bool mfSourcesOpen() const { return m_sources.mfCount() > 0; }

    // Starts the scan, or goes on from where it stopped, with settings, which are stored with the task first so
    // that a resume in any process decides as this run does. The minimum size grows from what the store holds.
    // Whether cameras are kept apart is the scan's from its beginning: once begun it goes on as it began, whatever
    // settings say, and *pCamerasKept (when given) says whether they asked otherwise.
    bool mfStart(const SScanSettings& settings, bool* pCamerasKept = nullptr);
    void mfPause();
    void mfContinue();
    void mfStop();
    // Stops the scan and returns once its run has ended.
    void mfWaitForScan();
    CScanFragment::EScanState mfState() const;
    // The store's, the scanner's and the companion's part end, in this order: the scan stopped and waited for, its
    // last fragments and position saved, the companion ended, the readers closed, the store closed.
    void mfEnd();

    CScanFragment* mfScanner() const { return m_pScanner.get(); }
    // The task's readers while the sources are open; the same object for the session's life.
    const CSourceSet* mfSources() const { return &m_sources; }
    CSchedule* mfStore() const { return m_pStore; }

signals:
    // Queued from the scanner: the figures of its own clock.
    void signalProgress(SProgress progress);
    void signalScanIsOver();

private:
    void mfScanIsOver();
    void mfFragmentSaved(const SShowInfo& row);

    CSchedule* m_pStore;
    CSourceSet m_sources;
    std::unique_ptr<CScanFragment> m_pScanner;
    std::unique_ptr<IScanCompanion> m_pCompanion;
    bool m_bCompanionBegun = false;
    std::unique_ptr<QList<SShowInfo>> m_pStoredRows;
    qint32 m_iStoredCount = 0;
    SScanSettings m_settings;
    QString m_strSettingsNote;
    QTimer m_saveTimer;
};
