/*
 * Runs the start page, where the user picks disks, volumes or image files for a new scan, or
 * reopens the stored one. Disks come from a replaceable lister into diskList, and mfFillTree turns
 * them into tree items whose hidden id column points back into that list. on_StartScan_clicked
 * resolves the checked items through those ids, so list and tree must stay in step. Disks and
 * files then share mfStartNewScan, which prepares the store and emits signalSelectTast to move on.
 * Selecting or checking an item also reads the recorder index of its device, and the result is
 * kept until the tree is refilled.
 */
#include "BodyUI/SelectUi.h"
#include "ui_SelectUi.h"

#include "CFileDialog.h"
#include "CLanguage.h"
#include "CMessageBox.h"
#include "CRecentFolders.h"
#include "Save/CSchedule.h"
#include "device/CIO.h"
#include "device/GetTaskInfo.h"
#include "dialogs/SetExportInfo.h"
#include "scan/CRecorderIndex.h"
#include "session/CScanSession.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QSet>
#include <QTreeWidgetItemIterator>

#include <memory>

namespace {

const QByteArray kStoreName = QByteArrayLiteral("Save");
// The id column is hidden and holds "k_j": disk k of diskList and volume j of that disk, with j =
// -1 for the whole disk. "0_-1" is the first disk, "0_1" its second volume.
constexpr int kIdColumn = 3;
constexpr int kPathColumn = 4;
constexpr int kStateColumn = 5;
constexpr double kGiB = 1073741824.0;

QString title()
{
    return SelectUi::tr("提示 ");
}

void inform(const QString& text)
{
    CMessageBox::information(nullptr, title(), text, QMessageBox::Ok);
}

// Shows GiB with three decimals: 1610612736 bytes become "1.500G".
QString sizeText(qint64 i64Bytes)
{
    return QString::asprintf("%0.3lfG", double(i64Bytes) / kGiB);
}

// The device node, whether the kernel holds it read-only, and for one this process cannot read, why and how to get
// access: a disk the user may not open is a question of rights, not a missing disk.
void describeDevice(QTreeWidgetItem* item, const QByteArray& path, bool bReadOnly, const QString& access)
{
    item->setText(kPathColumn, QFile::decodeName(path));
    QString state = bReadOnly ? SelectUi::tr("只读") : SelectUi::tr("可读写");
    // A device that cannot be read shows this instead of its read-only state, since access is what
    // the user has to solve first.
    if (!access.isEmpty()) {
        state = SelectUi::tr("无法读取：%1").arg(access);
        const QString tip = SelectUi::tr("无法打开 %1：%2。\n请以 root 身份运行，或把用户加入 disk 组"
                                         "（sudo usermod -aG disk $USER）后重新登录。")
                                .arg(QFile::decodeName(path), access);
        // Set on every column, so the hint appears wherever the mouse rests on the row.
        for (int column = 0; column <= kStateColumn; ++column)
            item->setToolTip(column, tip);
    }
    item->setText(kStateColumn, state);
}

// k must be the position of the entry in diskList, because it goes into the id by which the volume
// is found again.
void addVolumeItems(QTreeWidgetItem* parent, const SDiskInfo& entry, int k)
{
    for (int j = 0; j < entry.volumes.size(); ++j) {
        const SVolumeInfo& volume = entry.volumes.at(j);
        QTreeWidgetItem* item = new QTreeWidgetItem(parent,
            { QString::fromUtf8(volume.name), sizeText(volume.size), sizeText(volume.free),
                QString::asprintf("%d_%d", k, j) });
        describeDevice(item, volume.path, volume.bReadOnly, volume.strAccess);
        item->setCheckState(0, Qt::Unchecked);
    }
}

// VISTREL_DEVICE_ROOTS="<sys>:<proc>:<dev>" lists a prepared tree instead of the machine's devices; the
// screenshot script uses it to show a disk tree on machines without disks of their own.
void applyDeviceRootsFromEnvironment(GetTaskInfo* pTaskInfo)
{
    const QStringList roots = qEnvironmentVariable("VISTREL_DEVICE_ROOTS").split(QLatin1Char(':'));
    // Anything other than exactly three parts, as when the variable is not set, leaves the
    // machine's own devices in place.
    if (roots.size() == 3)
        pTaskInfo->mfSetRoots(roots.at(0), roots.at(1), roots.at(2));
}

} // namespace

SelectUi::SelectUi(QWidget* parent)
    : CUiWizard(parent)
    , ui(new Ui::SelectUi)
{
    ui->setupUi(this);
    mfRetranslate();
    ui->BigLog->setStyleSheet(QStringLiteral("border-image:%1;").arg(QStringLiteral("url(:/Image/image/WFSLog.png)")));
    ui->SelectDiskUi->hide();

    taskInfo = new GetTaskInfo();
    applyDeviceRootsFromEnvironment(taskInfo);
    // The default lister; mfSetDiskLister can replace it, for instance with a fixed list, without
    // touching the rest of the page.
    m_listDisks = [this] { return taskInfo->mfGetDiskInfo(); };

    connect(ui->DiskInfoTree, &QTreeWidget::currentItemChanged, this,
        [this](QTreeWidgetItem* current) { mfShowIndexOf(current); });
    // This signal also comes for every text set while the tree is filled. Such items are not
    // checked yet, so the test keeps filling from opening each device.
    connect(ui->DiskInfoTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* changed) {
        if (changed->checkState(0) == Qt::Checked)
            mfShowIndexOf(changed);
    });

    mfJoinPageList();
    connect(this, &SelectUi::signalSelectTast, this, &CUiWizard::slotWantGotoNext);
    connect(this, &CUiWizard::signalShowTheUi, this, &SelectUi::slotInit);
}

SelectUi::~SelectUi()
{
    delete taskInfo;
    delete ui;
}

void SelectUi::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The form's own texts first: it would otherwise overwrite those that mfRetranslate sets
        // in code.
        ui->retranslateUi(this);
        mfRetranslate();
    }
    CUiWizard::changeEvent(event);
}

// The texts set in code; the tree keeps what is checked.
void SelectUi::mfRetranslate()
{
    ui->Name->setText(tr("VistrelWFS监控数据恢复"));
    ui->Ver->setText(tr("软件版本：%1").arg(QStringLiteral(VISTREL_VERSION)));
    ui->ScanSettings->setText(tr("设置扫描参数"));
    ui->SelectDisk->setText(tr("选择磁盘"));
    ui->SelectFile->setText(tr("选择文件"));
    ui->SelectSaveFile->setText(tr("加载扫描历史"));
    ui->StartScan->setText(tr("开始"));
    const bool bEnglish = CLanguage::mfCurrent() == ReportText::kEnglish;
    ui->LanguageChinese->setChecked(!bEnglish);
    ui->LanguageEnglish->setChecked(bEnglish);
    mfShowSettings();
    // Without items there is nothing to rebuild, and the page may not have listed any disks yet.
    if (ui->DiskInfoTree->topLevelItemCount() == 0)
        return;
    // Rebuilding the tree loses the check marks, so they are kept by id. The ids stay valid
    // because diskList is not listed again here, while names in the tree change with the language.
    QSet<QString> checked;
    for (QTreeWidgetItemIterator it(ui->DiskInfoTree, QTreeWidgetItemIterator::Checked); *it; ++it)
        checked.insert((*it)->text(kIdColumn));
    mfFillTree();
    for (QTreeWidgetItemIterator it(ui->DiskInfoTree); *it; ++it) {
        // Checking an item again also reads its recorder index anew, which brings the summary back
        // in the new language.
        if (checked.contains((*it)->text(kIdColumn)))
            (*it)->setCheckState(0, Qt::Checked);
    }
}

// Every open window follows through QEvent::LanguageChange, this page too.
void SelectUi::on_LanguageChinese_clicked()
{
    CLanguage::mfChoose(ReportText::kChinese);
}

void SelectUi::on_LanguageEnglish_clicked()
{
    CLanguage::mfChoose(ReportText::kEnglish);
}

void SelectUi::mfSetDiskLister(std::function<QList<SDiskInfo>()> lister)
{
    m_listDisks = std::move(lister);
}

void SelectUi::slotInit(void*)
{
    mfShowSettings();
    // The ticks of an earlier visit must not carry over into a new choice of sources.
    ui->DiskInfoTree->clear();
    ui->RightBg->show();
    ui->SelectDiskUi->hide();
}

void SelectUi::on_SelectDisk_clicked()
{
    diskList.clear();
    // Listed anew on each click, so a disk plugged in meanwhile appears.
    diskList = m_listDisks();
    mfFillTree();
    ui->RightBg->hide();
    ui->SelectDiskUi->show();
}

void SelectUi::mfFillTree()
{
    QTreeWidget* tree = ui->DiskInfoTree;
    tree->clear();
    // A path may name another disk after a new listing, and the kept texts are in the language of
    // their time, so both reasons call for reading again.
    m_indexSummaries.clear();
    ui->IndexSummary->clear();
    ui->IndexSummary->setToolTip(QString());
    tree->setColumnCount(kStateColumn + 1);
    tree->setHeaderLabels({ tr("名称"), tr("大小"), tr("剩余空间"), QString(), tr("设备"), tr("状态") });
    tree->setColumnWidth(0, 200);
    tree->setColumnWidth(1, 100);
    tree->setColumnWidth(2, 100);
    tree->setColumnWidth(kPathColumn, 110);
    tree->setTextElideMode(Qt::ElideMiddle);
    tree->hideColumn(kIdColumn);

    // The last entry of diskList is the group of other volumes and is handled below. Written as k
    // + 1 < size, the test also holds for an empty list, where no pass is made.
    for (int k = 0; k + 1 < diskList.size(); ++k) {
        const SDiskInfo& disk = diskList.at(k);
        QTreeWidgetItem* item = new QTreeWidgetItem(
            tree, { QString::fromUtf8(disk.name), sizeText(disk.size), QString(), QString::asprintf("%d_-1", k) });
        describeDevice(item, disk.path, disk.bReadOnly, disk.strAccess);
        item->setCheckState(0, Qt::Unchecked);
        addVolumeItems(item, disk, k);
    }
    if (!diskList.isEmpty()) {
        const int k = diskList.size() - 1;
        const SDiskInfo& group = diskList.at(k);
        // The closing group is the lister's own entry (volumes on no listed disk): named in the window's language.
        addVolumeItems(new QTreeWidgetItem(tree, { tr("其他分区"), QString(), QString() }), group, k);
    }
    tree->expandAll();
}

void SelectUi::on_StartScan_clicked()
{
    QList<CScanSession::SSourceRequest> sources;
    QStringList labels;
    mfCollectCheckedSources(sources, labels);
    if (sources.isEmpty()) {
        inform(tr("请先勾选要扫描的磁盘或分区。"));
        return;
    }
    mfStartNewScan(sources, labels);
}

// Fills both lists in step, so that position i of labels names source i. mfStartNewScan needs this
// to say which source failed.
void SelectUi::mfCollectCheckedSources(QList<CScanSession::SSourceRequest>& sources, QStringList& labels) const
{
    for (QTreeWidgetItemIterator it(ui->DiskInfoTree); *it; ++it) {
        const QTreeWidgetItem* item = *it;
        if (item->checkState(0) != Qt::Checked)
            continue;
        const QStringList id = item->text(kIdColumn).split(QLatin1Char('_'));
        bool kOk = false;
        bool jOk = false;
        const int k = id.value(0).toInt(&kOk);
        const int j = id.value(1).toInt(&jOk);
        // Items whose id does not lead into diskList are skipped. There is no lower limit for j,
        // because a negative one means the whole disk: "2_-1" takes disk 2 itself, "2_0" its first
        // volume.
        if (id.size() != 2 || !kOk || !jOk || k < 0 || k >= diskList.size() || j >= diskList.at(k).volumes.size())
            continue;
        const SDiskInfo& disk = diskList.at(k);
        const QByteArray name = j < 0 ? disk.name : disk.volumes.at(j).name;
        const QByteArray path = j < 0 ? disk.path : disk.volumes.at(j).path;
        // Sources from the device tree carry true here, files picked in on_SelectFile_clicked
        // carry false.
        sources.append({ path, true });
        labels.append(QString::fromUtf8(name) + QStringLiteral(" (") + QFile::decodeName(path) + QLatin1Char(')'));
    }
}

void SelectUi::on_SelectFile_clicked()
{
    const QStringList names = CFileDialog::getOpenFileNames(
        this, tr("选择文件"), CRecentFolders::mfFolder(CRecentFolders::kSources), QStringLiteral("File(*.*)"));
    // A cancelled dialog returns no names, and the remembered folder then stays as it was.
    if (!names.isEmpty())
        CRecentFolders::mfRemember(CRecentFolders::kSources, names.first());
    QList<CScanSession::SSourceRequest> sources;
    // Paths go to the session as bytes in the file system's encoding, while the names themselves
    // serve as labels.
    for (const QString& name : names)
        sources.append({ QFile::encodeName(name), false });
    if (!sources.isEmpty())
        mfStartNewScan(sources, names);
}

void SelectUi::mfStartNewScan(const QList<CScanSession::SSourceRequest>& sources, const QStringList& labels)
{
    // The encoding version chosen at start; the results page records the rest of the settings before each run.
    SScanSettings settings;
    settings.iVideoType = g_iVideoType;
    if (m_pSettings)
        settings.info = m_pSettings->mfGetExportInfo();
    CScanSession::SPrepareFault fault;
    // On success the store is ready and the results page takes over. On failure the page stays
    // with its list and ticks, so the user can correct the choice and try again.
    if (CScanSession::mfPrepareNewScan(g_pSchedule, sources, settings, &fault)) {
        diskList.clear();
        emit signalSelectTast(nullptr);
        return;
    }
    // The value lookup gives an empty text for a position outside the list, so a fault that
    // concerns no single source does no harm here.
    const QString label = labels.value(fault.iSource);
    switch (fault.step) {
    case CScanSession::kTooManySources:
        inform(tr("扫描源过多，扫描未开始。\n原因：%1").arg(fault.strReason));
        break;
    case CScanSession::kEmptySource:
        inform(
            tr("无法打开扫描源：%1\n原因：%2\n扫描未开始，请处理后重试。").arg(label, tr("大小为 0 或无法取得大小")));
        break;
    case CScanSession::kCannotOpen:
        inform(tr("无法打开扫描源：%1\n原因：%2\n扫描未开始，请处理后重试。").arg(label, fault.strReason));
        break;
    case CScanSession::kNoFolders:
        inform(tr("打开记录文件失败!"));
        break;
    default:
        inform(tr("记录扫描任务失败，扫描未开始。\n原因：%1").arg(fault.strReason));
        break;
    }
}

void SelectUi::mfSetSettingsDialog(SetExportInfo* pSettings)
{
    // The page keeps only the pointer and does not delete the dialog. It may be null, and then the
    // settings text stays empty and new scans use default settings.
    m_pSettings = pSettings;
    if (m_pSettings)
        connect(m_pSettings, &SetExportInfo::signalAccepted, this, &SelectUi::mfShowSettings);
}

void SelectUi::on_ScanSettings_clicked()
{
    if (!m_pSettings)
        return;
    m_pSettings->show();
    m_pSettings->raise();
}

// What the next scan will be started with, when it is not a plain scan.
void SelectUi::mfShowSettings()
{
    ui->ScanSettingsText->setText(m_pSettings ? SetExportInfo::mfDescribe(m_pSettings->mfGetExportInfo()) : QString());
}

// Distinguishes three cases: no index found, one found but not used, and a usable one, which is
// summed up by cameras, recordings and time span.
QString SelectUi::mfIndexSummary(const CRecorderIndex& index)
{
    if (index.mfVersion().isEmpty())
        return tr("未找到录像机索引：扫描照常进行，但片段不标摄像机号。");
    if (!index.mfIsUsed())
        return tr("录像机索引（%1）无法使用，扫描时不采用：片段不标摄像机号。").arg(index.mfVersion());
    QSet<int> cameras;
    quint32 uFirst = 0;
    quint32 uLast = 0;
    for (const SIndexRecording& recording : index.mfRecordings()) {
        cameras.insert(recording.iCamera);
        // A start time of 0 means unknown and must not win as the earliest. Starts of 0, 500 and
        // 300 give 300; uFirst itself stays 0 only when no start is known.
        if (recording.uStartTime != 0 && (uFirst == 0 || recording.uStartTime < uFirst))
            uFirst = recording.uStartTime;
        // An unknown end of 0 never exceeds uLast, so no test is needed; if all are unknown, 0
        // remains and is shown as unknown.
        uLast = qMax(uLast, recording.uEndTime);
    }
    const auto time = [](quint32 uTime) {
        return uTime == 0 ? tr("未知")
                          : QDateTime::fromSecsSinceEpoch(uTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    QString line = tr("录像机索引 %1：%2 路摄像机，%3 段录像，最早 %4，最晚 %5")
                       .arg(index.mfVersion())
                       .arg(cameras.size())
                       .arg(index.mfRecordings().size())
                       .arg(time(uFirst), time(uLast));
    if (!index.mfProblems().isEmpty())
        line += tr("（另有 %1 处问题）").arg(index.mfProblems().size());
    return line;
}

// Called with null when the tree loses its current item, and with the group heading, which has no
// device; both leave the summary shown as it is.
void SelectUi::mfShowIndexOf(QTreeWidgetItem* item)
{
    const QString path = item ? item->text(kPathColumn) : QString();
    if (path.isEmpty())
        return;
    // Opening and reading a device can take long, so each path is read once and later clicks use
    // the kept texts. A failure is kept too, until the tree is refilled.
    if (!m_indexSummaries.contains(path)) {
        QString reason;
        std::unique_ptr<CIO> reader(MOXfIOFactoryInterface(QFile::encodeName(path).constData(), &reason));
        if (!reader) {
            m_indexSummaries.insert(path, { tr("无法读取 %1，不知其录像机索引：%2").arg(path, reason), QString() });
        } else {
            CRecorderIndex index;
            index.mfRead(reader.get(), reader->size());
            // The engine's own words for what is wrong, for whoever needs them.
            m_indexSummaries.insert(path, { mfIndexSummary(index), index.mfProblems().join(QLatin1Char('\n')) });
        }
    }
    const QPair<QString, QString>& summary = m_indexSummaries[path];
    ui->IndexSummary->setText(summary.first);
    ui->IndexSummary->setToolTip(summary.second);
}

void SelectUi::mfReportFileState()
{
    const CSchedule::StoreFiles missing = g_pSchedule->mfGetFileState();
    if (missing)
        inform(tr("打开记录文件失败!\n错误码:%1").arg(int(missing)));
}

void SelectUi::on_SelectSaveFile_clicked()
{
    if (!g_pSchedule->mfOpen(kStoreName, false)) {
        inform(tr("无法打开扫描历史：%1").arg(g_pSchedule->mfLastError()));
        return;
    }
    // Missing files are only reported: the history is opened all the same with what is there.
    mfReportFileState();
    emit signalSelectTast(nullptr);
}
