#include "ScanUi.h"
#include "ui_ScanUi.h"

#include "CFileDialog.h"
#include "CLanguage.h"
#include "CMessageBox.h"
#include "CMp4FragmentOutput.h"
#include "CRecentFolders.h"
#include "CScanProgressBar.h"
#include "CScanStatus.h"
#include "CThumbnailMaker.h"
#include "PlayFragment.h"
#include "Save/CSchedule.h"
#include "TableView/CTableModel.h"
#include "dialogs/MergeWidegt.h"
#include "dialogs/ProgressDialog.h"
#include "dialogs/SetExportInfo.h"
#include "export/BuildFragmentFileName.h"
#include "export/CExportFiles.h"
#include "export/COutputGuard.h"
#include "report/CReportWriter.h"
#include "scan/CScanFragment.h"
#include "session/CScanSession.h"
#include "stream/RecorderFormat.h"
#include "table/DropTableView.h"
#include "table/FragmentTableSetup.h"
#include "thumbnail/ThumbnailFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QSet>
#include <QSortFilterProxyModel>

#include <memory>

namespace {

constexpr int kTicksPerRefresh = 80; // 4 s of the 50 ms timer

// Ticks of slotUpdataUi over all pages and visits; never reset.
qint64 s_i64Ticks = 0;

QString tipTitle()
{
    return ScanUi::tr("提示 ");
}

void inform(const QString& text)
{
    CMessageBox::information(nullptr, tipTitle(), text, QMessageBox::Ok);
}

} // namespace

ScanUi::ScanUi(QWidget* parent)
    : CUiWizard(parent)
    , ui(new Ui::ScanUi)
{
    ui->setupUi(this);
    mfRetranslate();

    m_pSession = new CScanSession(g_pSchedule, this);
    mfJoinPageList();

    ui->Continue->hide();
    ui->Pause->hide();
    ui->PausePlay->hide();
    ui->ContinuePlay->hide();

    mfSetUpTable();
    m_pProgress = new CScanProgressBar(ui->widget_5, ui->widget_2, ui->ProgressText, this);
    m_pStatus = new CScanStatus(ui->Scaning, m_pProgress, ui->ScanSummary, this);
    ui->PlayWin->hide();
    ui->ShowBg->show();
    ui->TableLayout->addWidget(m_pTable);

    m_pMerge = new MergeWidegt();
    m_pPlayer = new PlayFragment();
    m_pPlayer->mfInitPlayer(static_cast<unsigned long>(ui->Show->winId()));
    m_pSettings = new SetExportInfo(parent);
    m_pSettings->hide();
    m_pThumbnails = new CThumbnailMaker(g_pSchedule, QStringLiteral("thumb"));
    m_pSession->mfSetCompanion(m_pThumbnails);
    m_pPlayer->mfSetSources(m_pSession->mfSources());
    m_pMerge->mfSetSources(m_pSession->mfSources());
    m_pReport = new CReportWriter(g_pSchedule);
    ui->ShowThumb->hide();

    mfConnect();
}

ScanUi::~ScanUi()
{
    m_pPlayer->mfStopPlay();
    delete m_pPlayer;
    delete m_pMerge;
    // The report reads the store; it is written to the end before anything of the store goes.
    delete m_pReport;
    // With the thumbnail maker and the scanner, in the session's order.
    delete m_pSession;
    // The view goes with the form; it must not keep its models' pointers once they are gone.
    m_pTable->setModel(nullptr);
    delete m_pProxy;
    delete m_pModel;
    delete m_pSettings;
    delete ui;
}

SetExportInfo* ScanUi::mfSettingsDialog() const
{
    return m_pSettings;
}

void ScanUi::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        mfRetranslate();
    }
    CUiWizard::changeEvent(event);
}

// The texts set in code, and what the page shows of its scan.
void ScanUi::mfRetranslate()
{
    ui->SetExportInfo->setText(tr("设置扫描参数"));
    ui->Exprot->setText(tr("导出"));
    ui->Merge->setText(tr("合并"));
    ui->ExportMp4->setText(tr("导出为MP4"));
    ui->Report->setText(tr("生成报告"));
    ui->pushButton->setText(tr("返回首页"));
    ui->ScanSettingsText->setText(SetExportInfo::mfDescribe(m_shownSettings));
    if (m_pStatus)
        m_pStatus->mfRetranslate();
}

bool ScanUi::mfScanRunning() const
{
    return m_pSession->mfState() != CScanFragment::kIdle;
}

void ScanUi::mfSetUpTable()
{
    m_pTable = new DropTableView();
    SetUpFragmentTable(m_pTable, ETableOwner::kResultsPage, this);
    m_pModel = m_pTable->mfTableModel();
    m_pProxy = m_pTable->mfProxy();
    m_pModel->mfClear();
}

void ScanUi::mfConnect()
{
    connect(this, &ScanUi::signalPlayVideo, m_pPlayer, &PlayFragment::slotPlayVideo);
    connect(m_pPlayer, &PlayFragment::signalStartPlay, this, &ScanUi::slotStartPlay);
    connect(m_pPlayer, &PlayFragment::signalPlayIsOver, this, &ScanUi::slotPlayOver);
    connect(m_pPlayer, &PlayFragment::signalPlayRefused, this, &ScanUi::slotPlayRefused);
    connect(m_pSession, &CScanSession::signalScanIsOver, this, &ScanUi::slotScanIsOver);
    connect(m_pSession, &CScanSession::signalProgress, this, [this](SProgress progress) { m_lastProgress = progress; });
    connect(m_pMerge, &MergeWidegt::signalStartMerge, this, &ScanUi::slotMergeExport);
    if (g_pSchedule)
        connect(g_pSchedule, &CSchedule::signalFindFragment, this, &ScanUi::slotFindFragment);
    connect(m_pThumbnails, &CThumbnailMaker::signalThumbnailReady, this, &ScanUi::slotThumbnailReady);
    connect(m_pReport, &CReportWriter::signalReportOver, this, &ScanUi::slotReportOver);
    connect(m_pTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ScanUi::slotSelectionChanged);
    connect(m_pTable, &QAbstractItemView::doubleClicked, this, &ScanUi::slotDoubleClicked);
    connect(this, &ScanUi::signalBackUi, this, &ScanUi::slotWantLeave);
    connect(this, &ScanUi::signalBackUi, this, &CUiWizard::slotWantGotoNext);
    connect(this, &CUiWizard::signalShowTheUi, this, &ScanUi::slotShowTheUi);
}

void ScanUi::slotFindFragment(SShowInfo sFileInfo)
{
    m_pModel->mfAddFragment(sFileInfo);
}

void ScanUi::slotDoubleClicked(QModelIndex ItemIndex)
{
    const int iRow = m_pProxy->mapToSource(ItemIndex).row();
    if (iRow < 0 || iRow >= m_pModel->rowCount())
        return;
    emit signalPlayVideo(m_pModel->mfRecord(iRow).iId);
}

// The header has flipped its indicator already (descending first, then each click the other way); the rows follow.
void ScanUi::slotHeaderClicked(int i)
{
    m_pTable->sortByColumn(i, m_pTable->horizontalHeader()->sortIndicatorOrder());
}

void ScanUi::slotMergeExport(const QVector<long>& exportList)
{
    m_pMerge->mfStartMergeExport(this, exportList, mfNewOutput());
}

void ScanUi::slotWantLeave()
{
    m_pMerge->mfClearMergeList();
    m_pMerge->hide();
    // What the run reported on the way out is still queued for this page and belongs to this visit, not to the
    // next one. Nothing may read through the task's readers or the store once the session ends.
    m_pSession->mfWaitForScan();
    QCoreApplication::sendPostedEvents(m_pSession, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_pPlayer->mfStopPlay();
    m_pReport->mfWaitForRunEnd();
    m_pSession->mfEnd();
    m_pModel->mfClear();
    mfShowThumbnail();
    // A new scan starts from the plain settings unless the user sets others on the source page.
    if (m_pSettings)
        m_pSettings->mfSetExportInfo(SExportInfo());
    if (m_iChosenVideoType != 0)
        g_iVideoType = m_iChosenVideoType;
    m_iChosenVideoType = 0;
}

void ScanUi::slotUpdataUi()
{
    emit signalUpdataUi();
    mfCheckStore();
    if (m_pSession->mfState() == CScanFragment::kRunning)
        m_pStatus->mfShowProgress(m_lastProgress, m_pSession->mfScanner()->iFragmentId);
    if (++s_i64Ticks % kTicksPerRefresh == 0)
        m_pModel->slotUpdate();
}

void ScanUi::slotShowTheUi(void*)
{
    m_pModel->mfClear();
    m_pStatus->mfReset();
    m_lastProgress = SProgress();
    m_pSourceError = nullptr;
    m_strSourceReason.clear();
    m_exportFolders.clear();
    m_strThumbnailFolder = ThumbnailFolder();
    m_pModel->mfSetThumbnailFolder(m_strThumbnailFolder);
    m_pSession->mfLoadStored();
    const std::unique_ptr<QList<SShowInfo>> stored(m_pSession->mfTakeStoredRows());
    if (stored && !stored->isEmpty())
        m_pModel->mfAppendFragments(*stored);
    mfTakeScanSettings();
    // Without the task's readers the fragments cannot be read: the thumbnails there are shown, none is made.
    if (mfLoadTask())
        mfStartScan();
}

// A scan goes on with its own settings, which the settings dialog then shows (a new scan has those the source page
// recorded with it). The version is the scan's for as long as the page shows it.
void ScanUi::mfTakeScanSettings()
{
    // The start dialog's choice, kept from the visit's first load (a new scan of the same sources loads again).
    if (m_iChosenVideoType == 0)
        m_iChosenVideoType = g_iVideoType;
    const SScanSettings& settings = m_pSession->mfSettings();
    if (m_pSettings)
        m_pSettings->mfSetExportInfo(settings.info);
    mfShowScanSettings(settings.info);
    if (settings.iVideoType != g_iVideoType) {
        inform(tr("此扫描按 %1 开始，将按该版本继续扫描。").arg(RecorderFormat::VideoTypeName(settings.iVideoType)));
        g_iVideoType = settings.iVideoType;
    }
    ui->ScanVersion->setText(RecorderFormat::VideoTypeName(settings.iVideoType));
}

// A source that is not what was scanned (a re-plugged disk under another name, a replaced image) is read only when
// the user says so; one that cannot be opened is named with the reason.
bool ScanUi::mfLoadTask()
{
    QString reason;
    CScanSession::ELoadResult result = m_pSession->mfOpenSources(false, &reason);
    if (result == CScanSession::kSourceChanged) {
        const QMessageBox::StandardButton answer = CMessageBox::information(this, tipTitle(),
            tr("扫描源与扫描时不同：%1\n读到的可能不是原始证据。仍要读取吗？").arg(reason),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            mfNoteSourceFailure(QT_TRANSLATE_NOOP("CScanStatus", "扫描源与扫描时不同，未读取"), reason);
            return false;
        }
        result = m_pSession->mfOpenSources(true, &reason);
    }
    if (result == CScanSession::kLoaded)
        return true;
    mfNoteSourceFailure(QT_TRANSLATE_NOOP("CScanStatus", "无法读取扫描源"), reason);
    inform(tr("无法读取扫描源，不能扫描、播放或导出：%1").arg(reason));
    return false;
}

// Why the fragments cannot be read, for the state line (the reason whole in its tooltip) and for every later attempt
// to play or export them.
void ScanUi::mfNoteSourceFailure(const char* pWhat, const QString& reason)
{
    m_pSourceError = pWhat;
    m_strSourceReason = reason;
    m_pStatus->mfSetState(CScanStatus::kFailed, pWhat, reason);
    mfShowScanButtons(true, false, false);
}

// False, after telling the user why, when the fragments cannot be read.
bool ScanUi::mfSourcesReadable()
{
    if (m_pSession->mfSourcesOpen())
        return true;
    inform(tr("扫描源未打开，片段无法读取。\n%1").arg(mfSourceError()));
    return false;
}

QString ScanUi::mfSourceError() const
{
    if (!m_pSourceError)
        return QString();
    return tr("%1：%2").arg(CScanStatus::tr(m_pSourceError), m_strSourceReason);
}

void ScanUi::slotScanIsOver()
{
    // The end of a run stopped before the one now going: nothing of it is shown any more.
    if (m_pSession->mfState() != CScanFragment::kIdle)
        return;
    // What the run kept and what it dropped, and why: short recordings below the minimum vanish otherwise unseen.
    const CScanFragment* pScanner = m_pSession->mfScanner();
    const bool bFinished = pScanner->mfIsFinished();
    m_pStatus->mfShowEnd(pScanner->mfGetProgress(), pScanner->iFragmentId, pScanner->mfGetDroppedCounts(), bFinished);
    if (m_pStatus->mfState() != CScanStatus::kFailed)
        m_pStatus->mfSetState(bFinished ? CScanStatus::kFinished : CScanStatus::kStopped);
    mfShowScanButtons(true, false, false);
    // The rows found are shown at once, not at the next refresh.
    m_pModel->slotUpdate();
}

void ScanUi::slotStartPlay()
{
    ui->ShowBg->hide();
    ui->PlayWin->show();
    ui->PausePlay->show();
    ui->ContinuePlay->hide();
}

void ScanUi::slotPlayOver()
{
    ui->ShowBg->show();
    ui->PlayWin->hide();
    ui->ContinuePlay->show();
    ui->PausePlay->hide();
}

void ScanUi::slotPlayRefused(long iId, int iReason)
{
    if (iReason == PlayFragment::kSourceNotOpen)
        inform(tr("片段 %1 无法播放：扫描源未打开。\n%2").arg(iId).arg(mfSourceError()));
    else if (iReason == PlayFragment::kUnreadable)
        inform(tr("片段 %1 无法播放：扫描源上该片段所在的区域读不出（坏扇区，或扫描源比片段短）。").arg(iId));
    else
        inform(tr("片段 %1 无法播放：扫描记录中读不到该片段（%2）。")
                   .arg(iId)
                   .arg(g_pSchedule ? g_pSchedule->mfLastError() : QString()));
}

void ScanUi::on_pushButton_clicked()
{
    if (g_iExporterCount != 0) {
        inform(tr("请先结束导出或合并导出！"));
        return;
    }
    if (m_pReport->mfBusy()) {
        inform(tr("请等待报告生成完成！"));
        return;
    }
    const QMessageBox::StandardButton answer = CMessageBox::information(this, tipTitle(),
        tr("返回首页？扫描结果保存在扫描历史中，可用“加载扫描历史”再次打开。"), QMessageBox::Yes | QMessageBox::No,
        QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    m_pSession->mfStop();
    ui->pushButton->setEnabled(false);
    m_pPlayer->mfStopPlay();
    ui->pushButton->setEnabled(true);
    emit signalBackUi(nullptr);
}

// ▶ goes on where the scan stopped; a scan whose sources could not be read tries them again (a disk plugged back in);
// a finished scan is scanned anew only when the user says so.
void ScanUi::on_Start_clicked()
{
    if (m_pSession->mfState() != CScanFragment::kIdle)
        return;
    if (!m_pSession->mfSourcesOpen() && !mfLoadTask())
        return;
    if (m_pStatus->mfState() == CScanStatus::kFinished) {
        mfAskRescan();
        return;
    }
    mfStartScan();
}

// Nothing is ever stored twice: a second scan of the same sources is a new scan, the stored one kept as the backup.
void ScanUi::mfAskRescan()
{
    const QMessageBox::StandardButton answer = CMessageBox::information(this, tipTitle(),
        tr("扫描已完成。要重新扫描相同的扫描源吗？\n新的扫描将替换当前结果，当前结果保留为一份备份。"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    if (g_iExporterCount != 0 || m_pReport->mfBusy()) {
        inform(tr("请先等待导出、合并或报告完成！"));
        return;
    }
    m_pPlayer->mfStopPlay();
    SScanSettings settings;
    settings.iVideoType = g_iVideoType;
    settings.info = m_pSettings ? m_pSettings->mfGetExportInfo() : SExportInfo();
    CScanSession::SPrepareFault fault;
    if (!m_pSession->mfPrepareRescan(settings, &fault)) {
        inform(tr("无法开始新的扫描：%1").arg(fault.strReason));
        if (!g_pSchedule->mfOpen(QByteArray(), false))
            return;
    }
    slotShowTheUi(nullptr);
}

void ScanUi::on_Continue_clicked()
{
    if (m_pSession->mfState() != CScanFragment::kPaused)
        return;
    m_pSession->mfContinue();
    m_pStatus->mfSetState(CScanStatus::kRunning);
    mfShowScanButtons(false, false, true);
}

void ScanUi::on_Pause_clicked()
{
    if (m_pSession->mfState() != CScanFragment::kRunning)
        return;
    m_pSession->mfPause();
    m_pStatus->mfSetState(CScanStatus::kPaused);
    mfShowScanButtons(false, true, false);
}

void ScanUi::on_Stop_clicked()
{
    if (m_pSession->mfState() == CScanFragment::kIdle)
        return;
    m_pSession->mfStop();
    m_pStatus->mfSetState(CScanStatus::kStopped);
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
    const QVector<long> ids = mfSelectedIds();
    if (ids.isEmpty()) {
        inform(tr("请先在表中选择要导出的片段。"));
        return;
    }
    if (!mfSourcesReadable())
        return;
    const QString folder = CRecentFolders::mfChooseFolder(this, tr("请选择保存路径"), CRecentFolders::kExports);
    if (folder.isEmpty())
        return;
    mfExportIds(ids, folder, mfNewOutput());
}

// One file per fragment into folder, with a progress dialog; takes the ids and the output (null: the raw stream).
void ScanUi::mfExportIds(const QVector<long>& ids, const QString& folder, std::unique_ptr<CFragmentOutput> pOutput)
{
    if (!mfMayExportTo(folder, ids, pOutput ? pOutput->mfExtension() : kRawFileExtension))
        return;
    ProgressDialog* pDialog = new ProgressDialog();
    CExportFiles* pExporter = pDialog->mfGetExporter();
    pExporter->mfSetSources(m_pSession->mfSources());
    if (pOutput)
        pExporter->mfSetOutput(std::move(pOutput));
    mfNoteExportFolder(folder);
    pExporter->mfStartExport(ids, folder, CExportFiles::kPerFragment);
}

// Not into the store's folders; and files already there with the names of the export are replaced only when the
// user says so. A source in the folder is never replaced: the export refuses that one file.
bool ScanUi::mfMayExportTo(const QString& folder, const QVector<long>& ids, const char* pExtension)
{
    QString reason;
    if (!COutputGuard::mfForStore(g_pSchedule).mfCheckFolder(folder, &reason)) {
        inform(tr("不能导出到该文件夹：%1").arg(reason));
        return false;
    }
    const QSet<long> wanted(ids.cbegin(), ids.cend());
    const QByteArray local = QFile::encodeName(folder);
    int iExisting = 0;
    for (int iRow = 0; iRow < m_pModel->rowCount(); ++iRow) {
        const SShowInfo row = m_pModel->mfRecord(iRow);
        char name[kFragmentFileNameSize];
        if (wanted.contains(row.iId)
            && BuildFragmentFileName(
                local.constData(), row.uChannel, row.uStartTime, row.uEndTime, row.iId, name, sizeof name, pExtension)
            && QFileInfo::exists(QFile::decodeName(name)))
            ++iExisting;
    }
    if (iExisting == 0)
        return true;
    const QMessageBox::StandardButton answer
        = CMessageBox::information(this, tipTitle(), tr("目标文件夹中已有 %1 个同名文件，是否替换？").arg(iExisting),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void ScanUi::on_Merge_clicked()
{
    if (!mfSourcesReadable())
        return;
    // Over the middle of the main window, not at the screen's corner over the table.
    const QWidget* pWindow = window();
    m_pMerge->move(pWindow->geometry().center() - m_pMerge->rect().center());
    m_pMerge->show();
    m_pMerge->raise();
}

void ScanUi::on_SetExportInfo_clicked()
{
    if (m_pSession->mfState() != CScanFragment::kIdle) {
        inform(tr("请先停止扫描!"));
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
        this, tr("保存报告"), CRecentFolders::mfFolder(CRecentFolders::kReports), tr("报告 (*.html *.csv *.json)"));
    if (path.isEmpty())
        return;
    CRecentFolders::mfRemember(CRecentFolders::kReports, path);
    CReportFile::EFormat format = CReportFile::kHtml;
    if (!CReportFile::mfFormatFromName(QFileInfo(path).suffix().toLower(), &format))
        path += QStringLiteral(".html");
    QStringList folders = m_exportFolders;
    const SExportInfo settings = m_pSettings ? m_pSettings->mfGetExportInfo() : SExportInfo();
    if (settings.bExport && !settings.strFolder.isEmpty() && !folders.contains(settings.strFolder))
        folders.append(settings.strFolder);
    // The report speaks the window's language.
    if (m_pReport->mfStart(folders, format, path, CLanguage::mfCurrent()))
        ui->Report->setEnabled(false);
}

void ScanUi::slotReportOver(bool bOk, QString strError)
{
    ui->Report->setEnabled(true);
    inform(bOk ? tr("报告已保存") : tr("报告保存失败：%1").arg(strError));
}

std::unique_ptr<CFragmentOutput> ScanUi::mfNewOutput() const
{
    if (!ui->ExportMp4->isChecked())
        return nullptr;
    return std::make_unique<CMp4FragmentOutput>();
}

void ScanUi::mfShowScanSettings(const SExportInfo& info)
{
    m_shownSettings = info;
    ui->ScanSettingsText->setText(SetExportInfo::mfDescribe(info));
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
    if (iId == mfSingleSelectedId())
        mfShowThumbnail();
}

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
    m_bStoreFailureShown = true;
    if (m_pSession->mfState() != CScanFragment::kIdle) {
        m_pSession->mfStop();
        mfShowScanButtons(true, false, false);
    }
    m_pStatus->mfSetState(CScanStatus::kFailed, QT_TRANSLATE_NOOP("CScanStatus", "扫描记录保存失败"));
    inform(tr("扫描记录保存失败，扫描已停止：%1").arg(g_pSchedule->mfWriteFailure()));
}

void ScanUi::mfStartScan()
{
    m_bStoreFailureShown = false;
    SExportInfo settings = m_pSettings ? m_pSettings->mfGetExportInfo() : SExportInfo();
    QString reason;
    if (settings.bExport && !COutputGuard::mfForStore(g_pSchedule).mfCheckFolder(settings.strFolder, &reason)) {
        inform(tr("边扫描边导出已关闭：不能导出到该文件夹：%1").arg(reason));
        settings.bExport = false;
    }
    const SExportInfo before = m_pSession->mfSettings().info;
    SScanSettings scan;
    scan.iVideoType = g_iVideoType;
    scan.info = settings;
    mfShowScanSettings(settings);
    // Export while scanning set after a stop covers what was found before it too.
    const bool bNewFolder = settings.bExport && (!before.bExport || before.strFolder != settings.strFolder);
    const qint32 iFoundBefore = m_pSession->mfScanner()->iFragmentId;
    bool bCamerasKept = false;
    if (!m_pSession->mfStart(scan, &bCamerasKept))
        return;
    if (bCamerasKept) {
        const SExportInfo& kept = m_pSession->mfSettings().info;
        if (m_pSettings)
            m_pSettings->mfSetExportInfo(kept);
        mfShowScanSettings(kept);
        inform(tr("是否区分摄像机在扫描开始后不能更改，此扫描按开始时的设置继续。要更改，请重新扫描。"));
    }
    m_pStatus->mfSetState(CScanStatus::kRunning);
    mfShowScanButtons(false, false, true);
    if (bNewFolder && iFoundBefore > 0)
        mfExportFoundBefore(iFoundBefore, settings.strFolder);
}

void ScanUi::mfShowScanButtons(bool bStart, bool bContinue, bool bPause)
{
    ui->Start->setVisible(bStart);
    ui->Continue->setVisible(bContinue);
    ui->Pause->setVisible(bPause);
}

// Fragments 1 to iCount, found before the export while scanning was set, into its folder as it writes them: raw.
void ScanUi::mfExportFoundBefore(qint32 iCount, const QString& folder)
{
    QVector<long> ids;
    ids.reserve(iCount);
    for (qint32 iId = 1; iId <= iCount; ++iId)
        ids.append(iId);
    mfExportIds(ids, folder, nullptr);
}

qint32 ScanUi::mfSingleSelectedId() const
{
    // Whole rows are selected: one row is one range of height 1. No walk over the selection, however large.
    const QItemSelection selection = m_pTable->selectionModel()->selection();
    if (selection.size() != 1 || selection.first().height() != 1)
        return 0;
    const int iRow = m_pProxy->mapToSource(selection.first().topLeft()).row();
    if (iRow < 0 || iRow >= m_pModel->rowCount())
        return 0;
    return m_pModel->mfRecord(iRow).iId;
}

QVector<long> ScanUi::mfSelectedIds() const
{
    // One selected index per column: every third stands for one row.
    const QModelIndexList indexes = m_pTable->selectionModel()->selectedIndexes();
    QVector<long> ids;
    for (int i = 0; i < indexes.size(); i += CTableModel::kColumnCount) {
        const int iRow = m_pProxy->mapToSource(indexes.at(i)).row();
        if (iRow >= 0 && iRow < m_pModel->rowCount())
            ids.append(m_pModel->mfRecord(iRow).iId);
    }
    return ids;
}
