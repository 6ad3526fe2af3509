/*
 * Runs the results page, where a scan goes on while its fragments are listed, played, exported,
 * merged and reported. A visit begins in slotShowTheUi, which loads the stored rows, opens the
 * sources and starts the scan through the session. Fragments then arrive from the store, progress
 * from the session and pictures from the thumbnail maker. slotUpdataUi is the periodic tick that
 * draws the latest progress and watches for a failed store. signalBackUi ends the visit in
 * slotWantLeave. Player, merge window and exporters read through the session's sources, so they
 * must be finished before the session ends.
 */
#include "GUI/BodyUI/ScanUi.h"
#include "ui_ScanUi.h"

#include "GUI/BodyUI/CScanProgressBar.h"
#include "GUI/CFileDialog.h"
#include "GUI/CMessageBox.h"
#include "Save/CSchedule.h"
#include "TableView/CTableModel.h"
#include "TableView/DropTableView.h"
#include "TableView/FragmentTableSetup.h"
#include "export/BuildFragmentFileName.h"
#include "export/CExportFiles.h"
#include "export/COutputGuard.h"
#include "export/MergeWidegt.h"
#include "export/ProgressDialog.h"
#include "export/SetExportInfo.h"
#include "makepic/PlayFragment.h"
#include "media/CMp4FragmentOutput.h"
#include "report/CReportWriter.h"
#include "scan/CScanFragment.h"
#include "session/CScanSession.h"
#include "thumbnail/CThumbnailMaker.h"
#include "thumbnail/ThumbnailFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QSet>
#include <QSortFilterProxyModel>

#include <memory>

namespace {

constexpr int kTicksPerRefresh = 80; // 4 s of the 50 ms timer
constexpr int kStateIdle = 0;
constexpr int kStatePaused = 1;
constexpr int kStateRunning = 2;

// Ticks of slotUpdataUi over all pages and visits; never reset.
qint64 s_i64Ticks = 0;

QString tipTitle()
{
    return QString::fromUtf8("提示 ");
}

void inform(const QString& text)
{
    CMessageBox::information(nullptr, tipTitle(), text, QMessageBox::Yes);
}

} // namespace

ScanUi::ScanUi(QWidget* parent)
    : CUiWizard(parent)
    , ui(new Ui::ScanUi)
{
    ui->setupUi(this);
    ui->Scaning->setText(QString::fromUtf8("扫描中..."));
    ui->SetExportInfo->setText(QString::fromUtf8("设置扫描参数"));
    ui->Exprot->setText(QString::fromUtf8("导出"));
    ui->Merge->setText(QString::fromUtf8("合并"));
    ui->ExportMp4->setText(QString::fromUtf8("导出为MP4"));
    ui->Report->setText(QString::fromUtf8("生成报告"));

    // Created before the player and the merge window, because both are given the session's sources
    // further down.
    m_pSession = new CScanSession(g_pSchedule, this);
    mfJoinPageList();

    ui->Continue->hide();
    ui->Pause->hide();
    ui->PausePlay->hide();
    ui->ContinuePlay->hide();

    // The table has to exist before it goes into the layout and before mfConnect, which needs its
    // selection model.
    mfSetUpTable();
    m_pProgress = new CScanProgressBar(ui->widget_5, ui->widget_2, ui->ProgressText, this);
    m_pProgress->mfShow(0.0);
    ui->PlayWin->hide();
    ui->ShowBg->show();
    ui->TableLayout->addWidget(m_pTable);

    m_pMerge = new MergeWidegt();
    m_pPlayer = new PlayFragment();
    m_pPlayer->mfInitPlayer(static_cast<unsigned long>(ui->Show->winId()));
    m_pSettings = new SetExportInfo(parent);
    m_pSettings->setWindowTitle(QString::fromUtf8("设置扫描参数"));
    m_pSettings->hide();
    m_pThumbnails = new CThumbnailMaker(g_pSchedule, QStringLiteral("thumb"));
    // From here the thumbnail maker belongs to the session, so the destructor does not delete it
    // separately.
    m_pSession->mfSetCompanion(m_pThumbnails);
    m_pPlayer->mfSetSources(m_pSession->mfSources());
    m_pMerge->mfSetSources(m_pSession->mfSources());
    m_pReport = new CReportWriter(g_pSchedule);
    ui->ShowThumb->hide();

    // Last, since it connects objects created throughout this constructor.
    mfConnect();
}

ScanUi::~ScanUi()
{
    // The player and the merge window hold the session's sources, so they go before the session
    // does.
    m_pPlayer->mfStopPlay();
    delete m_pPlayer;
    delete m_pMerge;
    // The report reads the store; it is written to the end before anything of the store goes.
    delete m_pReport;
    // With the thumbnail maker and the scanner, in the session's order.
    delete m_pSession;
    // The view goes with the form; it must not keep its models' pointers once they are gone.
    m_pTable->setModel(nullptr);
    // The proxy goes before the model it reads from.
    delete m_pProxy;
    delete m_pModel;
    delete m_pSettings;
    delete ui;
}

void ScanUi::mfSetUpTable()
{
    m_pTable = new DropTableView();
    SetUpFragmentTable(m_pTable, ETableOwner::kResultsPage, this);
    // The table hands out its model and proxy, but this page deletes them in its destructor after
    // detaching the view.
    m_pModel = m_pTable->mfTableModel();
    m_pProxy = m_pTable->mfProxy();
    m_pModel->mfClear();
}

void ScanUi::mfConnect()
{
    connect(this, &ScanUi::signalPlayVideo, m_pPlayer, &PlayFragment::slotPlayVideo);
    connect(m_pPlayer, &PlayFragment::signalStartPlay, this, &ScanUi::slotStartPlay);
    connect(m_pPlayer, &PlayFragment::signalPlayIsOver, this, &ScanUi::slotPlayOver);
    connect(m_pSession, &CScanSession::signalScanIsOver, this, &ScanUi::slotScanIsOver);
    // Only remembered here; slotUpdataUi draws it on its next tick, so frequent reports cost no
    // repainting.
    connect(m_pSession, &CScanSession::signalProgress, this, [this](SProgress progress) { m_lastProgress = progress; });
    connect(m_pMerge, &MergeWidegt::signalStartMerge, this, &ScanUi::slotMergeExport);
    // New rows come from the store and not from the session. Without a store there is nothing to
    // connect and the list stays empty.
    if (g_pSchedule)
        connect(g_pSchedule, &CSchedule::signalFindFragment, this, &ScanUi::slotFindFragment);
    connect(m_pThumbnails, &CThumbnailMaker::signalThumbnailReady, this, &ScanUi::slotThumbnailReady);
    connect(m_pReport, &CReportWriter::signalReportOver, this, &ScanUi::slotReportOver);
    connect(m_pTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ScanUi::slotSelectionChanged);
    connect(m_pTable, &QAbstractItemView::doubleClicked, this, &ScanUi::slotDoubleClicked);
    // Qt calls slots in the order they were connected: slotWantLeave must end the session before
    // slotWantGotoNext changes the page. Swapping these two lines would change the page with the
    // scan still open.
    connect(this, &ScanUi::signalBackUi, this, &ScanUi::slotWantLeave);
    connect(this, &ScanUi::signalBackUi, this, &CUiWizard::slotWantGotoNext);
    connect(this, &CUiWizard::signalShowTheUi, this, &ScanUi::slotShowTheUi);
}

void ScanUi::slotFindFragment(SShowInfo sFileInfo)
{
    m_pModel->mfAddFragment(sFileInfo);
}

// The index belongs to the sorted proxy, so it is mapped to the model's row before the record is
// read. An invalid index maps to row -1 and is ignored.
void ScanUi::slotDoubleClicked(QModelIndex ItemIndex)
{
    const int iRow = m_pProxy->mapToSource(ItemIndex).row();
    if (iRow < 0 || iRow >= m_pModel->rowCount())
        return;
    emit signalPlayVideo(m_pModel->mfRecord(iRow).iId);
}

void ScanUi::slotHeaderClicked(int i)
{
    m_pTable->sortByColumn(i, Qt::DescendingOrder);
}

// The merge gets its own output object for each start, or null when the fragments are to be
// written raw.
void ScanUi::slotMergeExport(QVector<long>* qlpExportList)
{
    m_pMerge->mfStartMergeExport(this, qlpExportList, this, mfNewOutput());
}

void ScanUi::slotWantLeave()
{
    m_pMerge->mfClearMergeList();
    m_pMerge->hide();
    // What the run reported on the way out is still queued for this page and belongs to this visit, not to the
    // next one. Nothing may read through the task's readers or the store once the session ends.
    m_pSession->mfWaitForScan();
    // The session's queue is emptied first, so that anything its slots post to this page is still
    // delivered by the second call. Both come before mfClear, otherwise late rows would appear in
    // the next visit's list.
    QCoreApplication::sendPostedEvents(m_pSession, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_pPlayer->mfStopPlay();
    // The report thread reads the store, so its end is awaited before the session is closed.
    m_pReport->wait();
    m_pSession->mfEnd();
    m_pModel->mfClear();
    // With the model empty no row is selected, so this takes down the last picture.
    mfShowThumbnail();
    // Gives back the version that mfTakeScanSettings replaced with the scan's own. Zero means
    // nothing is remembered, and resetting to it keeps a second call from restoring an old value.
    if (m_iChosenVideoType != 0)
        g_iVideoType = m_iChosenVideoType;
    m_iChosenVideoType = 0;
}

// Called by a timer. The signal passed on first lets running exporters update their progress, and
// the store is checked before the progress is drawn because a failure stops the scan.
void ScanUi::slotUpdataUi()
{
    emit signalUpdataUi();
    mfCheckStore();
    if (m_pSession->mfState() == kStateRunning)
        m_pProgress->mfShow(m_lastProgress.dFraction);
    // The counter runs on across visits, so the first refresh of a visit comes after anything from
    // 1 to 80 ticks.
    if (++s_i64Ticks % kTicksPerRefresh == 0)
        m_pModel->slotUpdate();
}

void ScanUi::slotShowTheUi(void*)
{
    // Everything the previous visit left is cleared before new data is loaded, including the
    // export folders that a report would otherwise search.
    m_pModel->mfClear();
    m_pProgress->mfShow(0.0);
    m_lastProgress = SProgress();
    ui->ScanSummary->clear();
    m_exportFolders.clear();
    // Kept for the whole visit: the model and mfShowThumbnail must look in the same folder. It is
    // set before the rows are added.
    m_strThumbnailFolder = ThumbnailFolder();
    m_pModel->mfSetThumbnailFolder(m_strThumbnailFolder);
    m_pSession->mfLoadStored();
    // The list taken from the session is owned here and freed at the end of this method; it may be
    // null.
    const std::unique_ptr<QList<SShowInfo>> stored(m_pSession->mfTakeStoredRows());
    if (stored && !stored->isEmpty())
        m_pModel->mfAppendFragments(*stored);
    // Must follow mfLoadStored, which provides the session's settings, and precede mfStartScan,
    // which takes the version from g_iVideoType and the rest from the dialog.
    mfTakeScanSettings();
    // Without the task's readers the fragments cannot be read: the thumbnails there are shown, none is made.
    if (!mfLoadTask())
        return;
    mfStartScan();
}

// A scan that has begun goes on with its own settings, which the settings dialog then shows; a scan that has not
// begun yet takes the dialog's. The version is the scan's for as long as the page shows it.
void ScanUi::mfTakeScanSettings()
{
    // Remembered before it may be overwritten below, so that slotWantLeave can restore the user's
    // choice.
    m_iChosenVideoType = g_iVideoType;
    const SScanSettings& settings = m_pSession->mfSettings();
    if (m_pSession->mfHasBegun() && m_pSettings)
        m_pSettings->mfSetExportInfo(settings.info);
    if (settings.iVideoType != g_iVideoType) {
        // The number shown is the version value less 5, so a value of 9 reads as "WFS 0.4".
        inform(QString::fromUtf8("此扫描按 WFS 0.%1 开始，将按该版本继续扫描。").arg(settings.iVideoType - 5));
        g_iVideoType = settings.iVideoType;
    }
    ui->ScanVersion->setText(QStringLiteral("WFS 0.%1").arg(settings.iVideoType - 5));
}

// A source that is not what was scanned (a re-plugged disk under another name, a replaced image) is read only when
// the user says so; one that cannot be opened is named with the reason.
bool ScanUi::mfLoadTask()
{
    QString reason;
    // The first attempt refuses a changed source, so the question below is asked before anything
    // is read from it.
    const CScanSession::ELoadResult result = m_pSession->mfOpenSources(false, &reason);
    if (result == CScanSession::kLoaded)
        return true;
    if (result != CScanSession::kSourceChanged) {
        inform(QString::fromUtf8("无法读取扫描源，不能扫描、播放或导出：%1").arg(reason));
        return false;
    }
    const QMessageBox::StandardButton answer = CMessageBox::information(this, tipTitle(),
        QString::fromUtf8("扫描源与扫描时不同：%1\n读到的可能不是原始证据。仍要读取吗？").arg(reason),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    // Opened again with the change accepted. This can still fail for another reason, which is then
    // reported like a first failure.
    if (m_pSession->mfOpenSources(true, &reason) == CScanSession::kLoaded)
        return true;
    inform(QString::fromUtf8("无法读取扫描源，不能扫描、播放或导出：%1").arg(reason));
    return false;
}

void ScanUi::slotScanIsOver()
{
    // The end of a run stopped before the one now going: nothing of it is shown any more.
    if (m_pSession->mfState() != kStateIdle)
        return;
    // A run that was stopped by hand also ends here, so the bar is filled whether or not the whole
    // source was covered.
    m_pProgress->mfShow(1.0);
    mfShowScanButtons(true, false, false);
    mfShowSummary();
}

// What the run kept and what it dropped, and why: short recordings below the minimum vanish otherwise unseen.
void ScanUi::mfShowSummary()
{
    const CScanFragment* pScanner = m_pSession->mfScanner();
    const SDroppedCounts dropped = pScanner->mfGetDroppedCounts();
    ui->ScanSummary->setText(
        QString::fromUtf8("共 %1 个片段；未保留：%2 个小于最小大小，%3 个不在时间范围内，%4 个只有一个时间点")
            .arg(pScanner->iFragmentId.load())
            .arg(dropped.i64Small)
            .arg(dropped.i64Window)
            .arg(dropped.i64Instant));
}

void ScanUi::slotStartPlay()
{
    ui->ShowBg->hide();
    ui->PlayWin->show();
    ui->PausePlay->show();
    ui->ContinuePlay->hide();
}

// Also offers ContinuePlay, so that the playback can be taken up again from the same place on the
// form.
void ScanUi::slotPlayOver()
{
    ui->ShowBg->show();
    ui->PlayWin->hide();
    ui->ContinuePlay->show();
    ui->PausePlay->hide();
}

void ScanUi::slotSetShowPos()
{
}

void ScanUi::on_pushButton_clicked()
{
    // Leaving ends the session, and an exporter still reads through its sources, so a running
    // export or merge keeps the user on the page. The same holds below for a report, which reads
    // the store.
    if (g_iExporterCount != 0) {
        inform(QString::fromUtf8("请先结束导出或合并导出！"));
        return;
    }
    if (m_pReport->mfBusy()) {
        inform(QString::fromUtf8("请等待报告生成完成！"));
        return;
    }
    const QMessageBox::StandardButton answer = CMessageBox::information(this, tipTitle(),
        QString::fromUtf8("返回首页将丢失扫描结果，确认退出？"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // Stops the run now; slotWantLeave, reached through signalBackUi, waits until it has really
    // ended.
    m_pSession->mfStop();
    ui->pushButton->setEnabled(false);
    m_pPlayer->mfStopPlay();
    ui->pushButton->setEnabled(true);
    emit signalBackUi(nullptr);
}

void ScanUi::on_Start_clicked()
{
    if (m_pSession->mfState() == kStateIdle)
        mfStartScan();
}

void ScanUi::on_Continue_clicked()
{
    if (m_pSession->mfState() != kStatePaused)
        return;
    m_pSession->mfContinue();
    mfShowScanButtons(false, false, true);
}

void ScanUi::on_Pause_clicked()
{
    if (m_pSession->mfState() != kStateRunning)
        return;
    m_pSession->mfPause();
    mfShowScanButtons(false, true, false);
}

void ScanUi::on_Stop_clicked()
{
    // Works for a running and for a paused scan alike. Start comes back at once, without waiting
    // for slotScanIsOver.
    if (m_pSession->mfState() == kStateIdle)
        return;
    m_pSession->mfStop();
    mfShowScanButtons(true, false, false);
}

void ScanUi::on_ContinuePlay_clicked()
{
    m_pPlayer->mfContinuePlay();
    ui->ContinuePlay->hide();
    ui->PausePlay->show();
}

void ScanUi::on_PausePlay_clicked()
{
    m_pPlayer->mfPausePlay();
    ui->PausePlay->hide();
    ui->ContinuePlay->show();
}

void ScanUi::on_StopPlay_clicked()
{
    m_pPlayer->mfStopPlay();
}

void ScanUi::on_Exprot_clicked()
{
    const QString folder
        = CFileDialog::getExistingDirectory(this, QString::fromUtf8("请选择保存路径"), QStringLiteral("home"));
    if (folder.isEmpty())
        return;
    // Owned here until mfStartExport receives it, so the refusal below has to delete it. Null
    // means that no row is selected.
    QVector<long>* pIds = mfSelectedIds();
    if (!pIds)
        return;
    // Null stands for raw output. The extension must match the output chosen, because the search
    // for existing files builds the names with it.
    std::unique_ptr<CFragmentOutput> pOutput(mfNewOutput());
    if (!mfMayExportTo(folder, *pIds, pOutput ? pOutput->mfExtension() : kRawFileExtension)) {
        delete pIds;
        return;
    }
    ProgressDialog* pDialog = new ProgressDialog();
    CExportFiles* pExporter = pDialog->mfGetExporter();
    pExporter->mfSetSources(m_pSession->mfSources());
    // Ownership passes to the exporter; without this call it keeps its own default output.
    if (pOutput)
        pExporter->mfSetOutput(pOutput.release());
    // Noted so that a later report also covers this folder.
    mfNoteExportFolder(folder);
    // The exporter has no timer from here: the page's tick, passed on by signalUpdataUi, makes it
    // show its progress.
    connect(this, &ScanUi::signalUpdataUi, pExporter, QOverload<>::of(&CExportFiles::slotShowProgress));
    pExporter->mfStartExport(pIds, folder, CExportFiles::kPerFragment);
}

// Not into the store's folders; and files already there with the names of the export are replaced only when the
// user says so. A source in the folder is never replaced: the export refuses that one file.
bool ScanUi::mfMayExportTo(const QString& folder, const QVector<long>& ids, const char* pExtension)
{
    QString reason;
    if (!COutputGuard::mfForStore(g_pSchedule).mfCheckFolder(folder, &reason)) {
        inform(QString::fromUtf8("不能导出到该文件夹：%1").arg(reason));
        return false;
    }
    // A set keeps the walk over all rows cheap: one lookup for each row instead of a search
    // through the whole id list.
    const QSet<long> wanted(ids.cbegin(), ids.cend());
    // The name builder works on bytes in the file system's encoding, so the folder is encoded once
    // here and each finished name is decoded again for Qt.
    const QByteArray local = QFile::encodeName(folder);
    int iExisting = 0;
    for (int iRow = 0; iRow < m_pModel->rowCount(); ++iRow) {
        const SShowInfo row = m_pModel->mfRecord(iRow);
        char name[kFragmentFileNameSize];
        // Cheapest test first: a name is built only for a wanted row, and the disk is asked only
        // when the name could be built. With 5 wanted rows and 2 files already there, iExisting
        // ends at 2 and the user is asked about 2.
        if (wanted.contains(row.iId)
            && BuildFragmentFileName(
                local.constData(), row.uChannel, row.uStartTime, row.uEndTime, row.iId, name, sizeof name, pExtension)
            && QFileInfo::exists(QFile::decodeName(name)))
            ++iExisting;
    }
    if (iExisting == 0)
        return true;
    const QMessageBox::StandardButton answer = CMessageBox::information(this, tipTitle(),
        QString::fromUtf8("目标文件夹中已有 %1 个同名文件，是否替换？").arg(iExisting),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void ScanUi::on_Merge_clicked()
{
    m_pMerge->show();
    m_pMerge->raise();
}

void ScanUi::on_SetExportInfo_clicked()
{
    if (m_pSession->mfState() != kStateIdle) {
        inform(QString::fromUtf8("请先停止扫描!"));
        return;
    }
    if (m_pSettings) {
        m_pSettings->show();
        m_pSettings->raise();
    }
}

void ScanUi::on_Report_clicked()
{
    if (!g_pSchedule || m_pReport->mfBusy())
        return;
    QString path = CFileDialog::getSaveFileName(
        this, QString::fromUtf8("保存报告"), QString(), QString::fromUtf8("报告 (*.html *.csv *.json)"));
    if (path.isEmpty())
        return;
    CReportFile::EFormat format = CReportFile::kHtml;
    // The suffix is compared in lower case, so "case.CSV" counts as csv. A name whose suffix is
    // not recognised gets ".html" appended.
    if (!CReportFile::mfFormatFromName(QFileInfo(path).suffix().toLower(), &format))
        path += QStringLiteral(".html");
    QStringList folders = m_exportFolders;
    const SExportInfo settings = m_pSettings ? m_pSettings->mfGetExportInfo() : SExportInfo();
    // A scan that exports while it runs writes to the folder in the settings, which
    // mfNoteExportFolder never sees. It is added to the copy only, and only once.
    if (settings.bExport && !settings.strFolder.isEmpty() && !folders.contains(settings.strFolder))
        folders.append(settings.strFolder);
    // The button is disabled only for a report that really started, since slotReportOver is what
    // enables it again.
    if (m_pReport->mfStart(folders, format, path))
        ui->Report->setEnabled(false);
}

void ScanUi::slotReportOver(bool bOk, QString strError)
{
    ui->Report->setEnabled(true);
    inform(bOk ? QString::fromUtf8("报告已保存") : QString::fromUtf8("报告保存失败：") + strError);
}

// Returns a new object that the caller must own or hand on, or null for raw output. The check box
// is read at each call, so a change affects the next export and not one already running.
CFragmentOutput* ScanUi::mfNewOutput() const
{
    return ui->ExportMp4->isChecked() ? new CMp4FragmentOutput : nullptr;
}

void ScanUi::mfNoteExportFolder(const QString& folder)
{
    if (!m_exportFolders.contains(folder))
        m_exportFolders.append(folder);
}

void ScanUi::slotSelectionChanged()
{
    mfShowThumbnail();
}

void ScanUi::slotThumbnailReady(qint32 iId)
{
    // Pictures arrive for many fragments while a scan runs; only the one for the selected row is
    // worth loading.
    if (iId == mfSingleSelectedId())
        mfShowThumbnail();
}

// Loads the picture of the single selected row and shows either it or widget_14 in its place. No
// selection, several rows and a missing file all leave the pixmap null and take the same path.
void ScanUi::mfShowThumbnail()
{
    const qint32 iId = mfSingleSelectedId();
    QPixmap picture;
    if (iId > 0)
        picture.load(ThumbnailFilePath(m_strThumbnailFolder, iId));
    ui->ShowThumb->setPixmap(picture);
    ui->ShowThumb->setVisible(!picture.isNull());
    ui->widget_14->setVisible(picture.isNull());
}

// What the scan finds once the store cannot be written is lost: the scan stops and the user is told, once a run.
void ScanUi::mfCheckStore()
{
    if (m_bStoreFailureShown || !g_pSchedule || !g_pSchedule->mfWriteFailed())
        return;
    // Set before the message, which waits for an answer: a tick arriving meanwhile must not open a
    // second one. mfStartScan clears it for the next run.
    m_bStoreFailureShown = true;
    if (m_pSession->mfState() != kStateIdle) {
        m_pSession->mfStop();
        mfShowScanButtons(true, false, false);
    }
    inform(QString::fromUtf8("扫描记录保存失败，扫描已停止：") + g_pSchedule->mfLastError());
}

void ScanUi::mfStartScan()
{
    m_bStoreFailureShown = false;
    // A copy: switching the export off below holds for this run only, and the dialog keeps what
    // the user chose. The scan itself goes on without exporting.
    SExportInfo settings = m_pSettings ? m_pSettings->mfGetExportInfo() : SExportInfo();
    QString reason;
    if (settings.bExport && !COutputGuard::mfForStore(g_pSchedule).mfCheckFolder(settings.strFolder, &reason)) {
        inform(QString::fromUtf8("边扫描边导出已关闭：不能导出到该文件夹：%1").arg(reason));
        settings.bExport = false;
    }
    SScanSettings scan;
    scan.iVideoType = g_iVideoType;
    scan.info = settings;
    ui->ScanSummary->clear();
    // If the session does not start, the buttons stay as they are.
    if (m_pSession->mfStart(scan))
        mfShowScanButtons(false, false, true);
}

// Callers pass exactly one true: Start for an idle scan, Continue for a paused one, Pause for a
// running one.
void ScanUi::mfShowScanButtons(bool bStart, bool bContinue, bool bPause)
{
    ui->Start->setVisible(bStart);
    ui->Continue->setVisible(bContinue);
    ui->Pause->setVisible(bPause);
}

// Returns 0 unless exactly one row is selected; callers rely on 0 meaning no fragment.
qint32 ScanUi::mfSingleSelectedId() const
{
    // Whole rows are selected: one row is one range of height 1. No walk over the selection, however large.
    const QItemSelection selection = m_pTable->selectionModel()->selection();
    if (selection.size() != 1 || selection.first().height() != 1)
        return 0;
    // The selection is in the proxy's sorted order, while records are read by the model's own
    // rows.
    const int iRow = m_pProxy->mapToSource(selection.first().topLeft()).row();
    if (iRow < 0 || iRow >= m_pModel->rowCount())
        return 0;
    return m_pModel->mfRecord(iRow).iId;
}

// Returns a new list that the caller owns, or null when nothing is selected, never an empty list.
// With three columns, six selected indexes are visited at 0 and 3 and give two ids.
QVector<long>* ScanUi::mfSelectedIds() const
{
    // One selected index per column: every third stands for one row.
    const QModelIndexList indexes = m_pTable->selectionModel()->selectedIndexes();
    QVector<long>* pIds = new QVector<long>;
    for (int i = 0; i < indexes.size(); i += CTableModel::kColumnCount) {
        const int iRow = m_pProxy->mapToSource(indexes.at(i)).row();
        if (iRow >= 0 && iRow < m_pModel->rowCount())
            pIds->append(m_pModel->mfRecord(iRow).iId);
    }
    if (pIds->isEmpty()) {
        delete pIds;
        return nullptr;
    }
    return pIds;
}
