#pragma once

#include "Global.h"
#include "Save/CScanSettings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTextStream>
#include <QVector>

#include <mutex>

class CIO;
class CSchedule;
class CScanFragment;
class CSignalWatcher;
class CThumbnailMaker;

// One scan run of the command-line tool: prepares a new store as the source page does, then runs the scanner as
// the results page does (stored rows counted, task loaded, 50 ms progress polling, a save request every 4 s), and
// makes the thumbnails of what the store holds and finds in "thumb/" as the results page does, waiting for the last
// of them after the scan unless interrupted.
class CScanSession : public QObject
{
    Q_OBJECT

public:
    CScanSession(CSchedule* pStore, QTextStream& out, QTextStream& err, bool bInteractive);
    ~CScanSession() override;

    // Opens every source, then rotates the store to backups and records the new task (CSchedule::mfCreateTask).
    // Nothing is rotated when a source cannot be opened or the task is refused; the error names it and says why.
    bool prepareNewScan(const QStringList& paths, const SScanSettings& settings, QString* pError);
    // Scans the task the store holds from its resume record, with the settings it was started with (a minimum size
    // that grows from where the stored fragments left it). Returns the exit status.
    int run(const SScanSettings& settings);
    // Off: no thumbnail is made (on by default).
    void setThumbnails(bool bOn) { m_thumbnailsOn = bOn; }

private:
    bool loadTask();
    void releaseReaders();
    void onTick();
    void onInterrupted(int iSignal);
    void onStoreFailed();
    void printProgress(bool bFinal);
    int reportFailures(const SExportInfo& settings, const QVector<SShowInfo>& found);
    void startThumbnails(int storedCount);
    void finishThumbnails(const CSignalWatcher& watcher);

    CSchedule* m_store;
    QTextStream& m_out;
    QTextStream& m_err;
    bool m_interactive;
    CScanFragment* m_scanner = nullptr;
    CThumbnailMaker* m_thumbnails = nullptr;
    bool m_thumbnailsOn = true;
    bool m_thumbnailsCut = false; // interrupted while waiting for the last thumbnails
    // The readers of the loaded task: the scanner takes the task's nodes but not its readers.
    QList<CIO*> m_readers;
    // Fragments the store saved and announced in this run, in order (announced on the scanner thread).
    std::mutex m_foundLock;
    QVector<SShowInfo> m_found;
    QElapsedTimer m_clock;
    qint64 m_ticks = 0;
    qint64 m_lastPrint = -1;
    qint64 m_baseBytes = 0;
    double m_fraction = 0.0;
    bool m_interrupted = false;
    int m_iSignal = 0; // the one that interrupted
    bool m_storeFailed = false;
};
