#pragma once

#include "Global.h"
#include "Save/CScanSettings.h"
#include "session/CScanSession.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTextStream>
#include <QVector>

#include <mutex>

class CSchedule;
class CSignalWatcher;
class ICliThumbnails;

// The command line's part of a scan: what it is asked (sources, settings) goes to the scan session (CScanSession),
// which runs it as the window does; this prints the progress the scanner pushes, stops at a signal, waits for the
// last thumbnails unless interrupted and sums up.
class CScanCommand : public QObject
{
    Q_OBJECT

public:
    CScanCommand(CSchedule* pStore, QTextStream& out, QTextStream& err, bool bInteractive);
    ~CScanCommand() override;

    // Opens every source, then rotates the store to backups and records the new task with settings. Nothing is
    // rotated when a source cannot be opened or the task is refused; the error names it and says why.
    bool prepareNewScan(const QStringList& paths, const SScanSettings& settings, QString* pError);
    // The open store's fragments and the settings its scan runs with (a note is printed when an older store has
    // none of its own).
    const SScanSettings& loadStored();
    // Scans the task the store holds from its resume record, with its stored settings. Returns the exit status.
    int run();
    // Off: no thumbnail is made (on by default). Without the thumbnail module the scan goes on without them.
    void setThumbnails(bool bOn) { m_thumbnailsOn = bOn; }
    // Reads sources that are not what was scanned (the user's explicit choice).
    void setAcceptChangedSources(bool bAccept) { m_acceptChanged = bAccept; }

private:
    void onTick();
    void onInterrupted(int iSignal);
    void onStoreFailed();
    void printProgress(bool bFinal);
    int reportFailures(const SExportInfo& settings, const QVector<SShowInfo>& found);
    void startThumbnails();
    void finishThumbnails(const CSignalWatcher& watcher);

    CSchedule* m_store;
    QTextStream& m_out;
    QTextStream& m_err;
    bool m_interactive;
    CScanSession m_session;
    ICliThumbnails* m_thumbnails = nullptr; // the session's
    bool m_thumbnailsOn = true;
    bool m_thumbnailsCut = false; // interrupted while waiting for the last thumbnails
    bool m_acceptChanged = false;
    // Fragments the store saved and announced in this run, in order (announced on the scanner thread).
    std::mutex m_foundLock;
    QVector<SShowInfo> m_found;
    SProgress m_progress; // as the scanner last pushed it
    QElapsedTimer m_clock; // when to print a line, nothing else
    qint64 m_lastPrint = -1;
    bool m_interrupted = false;
    int m_iSignal = 0; // the one that interrupted
    bool m_storeFailed = false;
};
