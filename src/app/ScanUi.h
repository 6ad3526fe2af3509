#pragma once

#include "Global.h"
#include "shell/CUiWizard.h"

#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

namespace Ui {
class ScanUi;
}

class CScanSession;
class CScanProgressBar;
class CScanStatus;
class CTableModel;
class DropTableView;
class MergeWidegt;
class PlayFragment;
class QSortFilterProxyModel;
class SetExportInfo;
class CThumbnailMaker;
class CFragmentOutput;
class CReportWriter;

// The results page: runs the scan of the task the source page put into the store, shows its progress and the
// fragments the store reports, and offers export, merge, playback and the scan settings on them.
//
// Each visit starts with slotShowTheUi, which lists what the store already holds and scans on from its resume
// record, and ends with slotWantLeave, which stops the scan, saves where it got to and closes the store; the scan
// session (CScanSession) sequences both, and its thumbnail maker. The 50 ms timer of the main window drives
// slotUpdataUi: the progress the scanner last pushed on every tick, new rows every 80th. The page owns the scan
// session, the merge window, the play controller and the settings dialog. While nothing plays, the video area shows the
// thumbnail of the one selected row, when it has one. Export and merge write the raw recorder stream, or MP4 files
// while "导出为MP4" is checked; the report button writes the recovery report of the stored scan on a worker, with the
// digests of the files exported this visit.
class ScanUi : public CUiWizard
{
    Q_OBJECT

public:
    // parent: the main window, which also parents the settings dialog.
    explicit ScanUi(QWidget* parent = nullptr);
    ~ScanUi() override;

    // The scan settings dialog, which the source page opens too before a new scan.
    SetExportInfo* mfSettingsDialog() const;
    // Whether a scan runs or is paused on this page.
    bool mfScanRunning() const;

protected:
    void changeEvent(QEvent* event) override;

signals:
    void signalPlayVideo(long i32_id);
    void signalUpdataUi();
    void signalBackUi(void* pMessage);

public slots:
    void slotFindFragment(SShowInfo sFileInfo);
    void slotDoubleClicked(QModelIndex ItemIndex);
    void slotHeaderClicked(int i);
    void slotMergeExport(const QVector<long>& exportList);
    void slotWantLeave();
    void slotUpdataUi();
    void slotShowTheUi(void* pMessage);
    void slotScanIsOver();
    void slotStartPlay();
    void slotPlayOver();

private slots:
    void on_pushButton_clicked();
    void on_Start_clicked();
    void on_Continue_clicked();
    void on_Pause_clicked();
    void on_Stop_clicked();
    void on_ContinuePlay_clicked();
    void on_PausePlay_clicked();
    void on_StopPlay_clicked();
    void on_Exprot_clicked();
    void on_Merge_clicked();
    void on_SetExportInfo_clicked();
    void on_Report_clicked();
    void slotReportOver(bool bOk, QString strError);
    void slotSelectionChanged();
    void slotThumbnailReady(qint32 iId);
    void slotPlayRefused(long iId, int iReason);

private:
    void mfRetranslate();
    void mfSetUpTable();
    void mfConnect();
    void mfStartScan();
    // The task's sources for the scanner; false after telling the user why they cannot be read.
    bool mfLoadTask();
    // pWhat: a text of CScanStatus's context, shown in the window's language.
    void mfNoteSourceFailure(const char* pWhat, const QString& reason);
    // Why the fragments cannot be read ("what: the system's reason"); empty when they can.
    QString mfSourceError() const;
    void mfShowScanSettings(const SExportInfo& info);
    bool mfSourcesReadable();
    void mfTakeScanSettings();
    void mfAskRescan();
    void mfExportIds(const QVector<long>& ids, const QString& folder, std::unique_ptr<CFragmentOutput> pOutput);
    void mfExportFoundBefore(qint32 iCount, const QString& folder);
    void mfShowScanButtons(bool bStart, bool bContinue, bool bPause);
    // Ids of the selected rows in the order the selection gives them; null when no row is selected.
    QVector<long> mfSelectedIds() const;
    // The id of the one selected row; 0 when none or several are selected.
    qint32 mfSingleSelectedId() const;
    void mfShowThumbnail();
    void mfCheckStore();
    // The output the "导出为MP4" box asks for: MP4 when checked, else null (the raw recorder stream).
    std::unique_ptr<CFragmentOutput> mfNewOutput() const;
    // Whether ids may be exported into folder: not a folder of the store, and existing files of the same names
    // replaced only when the user agrees. Tells the user why not.
    bool mfMayExportTo(const QString& folder, const QVector<long>& ids, const char* pExtension);
    // Remembers where this visit exported to, so that the report can hash the files found there.
    void mfNoteExportFolder(const QString& folder);

    Ui::ScanUi* ui;
    CScanSession* m_pSession;
    SProgress m_lastProgress; // as the scanner pushed it
    DropTableView* m_pTable;
    CTableModel* m_pModel;
    QSortFilterProxyModel* m_pProxy;
    MergeWidegt* m_pMerge;
    PlayFragment* m_pPlayer;
    // Parented by the main window, which may delete it first.
    QPointer<SetExportInfo> m_pSettings;
    CScanProgressBar* m_pProgress;
    CScanStatus* m_pStatus = nullptr;
    // Why the task's sources could not be read this visit: a CScanStatus text and the system's reason; null when
    // they were.
    const char* m_pSourceError = nullptr;
    QString m_strSourceReason;
    SExportInfo m_shownSettings; // the scan settings the page says it runs with
    // Makes the thumbnails of what the store holds and of what the scan finds, while a visit lasts; the session
    // owns it.
    CThumbnailMaker* m_pThumbnails;
    QString m_strThumbnailFolder; // absolute, set at each visit
    CReportWriter* m_pReport;
    QStringList m_exportFolders; // of this visit
    bool m_bStoreFailureShown = false; // since the run's start
    qint32 m_iChosenVideoType = 0; // the start dialog's choice while a visit shows a scan of another version
};
