/*
 * Collects fragments in a table and exports them as one file. The Merge button only emits the ids
 * in shown order; the export itself starts when mfStartMergeExport is called with such a list,
 * which asks for a target, checks it and hands the work to the exporter of a new progress dialog.
 * The sources have to be set before that call, since the exporter gets the pointer held at that
 * moment.
 */
#include "dialogs/MergeWidegt.h"

#include "CFileDialog.h"
#include "CMessageBox.h"
#include "CRecentFolders.h"
#include "CWindowDrag.h"
#include "TableView/CTableModel.h"
#include "dialogs/ProgressDialog.h"
#include "export/BuildFragmentFileName.h"
#include "export/CExportFiles.h"
#include "export/CFragmentOutput.h"
#include "export/COutputGuard.h"
#include "table/DropTableView.h"
#include "table/FragmentTableSetup.h"
#include "ui_MergeWidegt.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QSortFilterProxyModel>

MergeWidegt::MergeWidegt(QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::MergeWidegt)
    , m_pTable(new DropTableView)
{
    m_pUi->setupUi(this);
    new CWindowDrag(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    SetUpFragmentTable(m_pTable, ETableOwner::kMergeWindow, this);
    m_pModel = m_pTable->mfTableModel();
    m_pProxy = m_pTable->mfProxy();
    m_pUi->TableLayout->addWidget(m_pTable);
    m_pTable->mfSetPlaceholder(tr("把结果表中的片段拖到这里，\n按列表顺序合并成一个文件"));
    mfClearMergeList();
    hide();
}

MergeWidegt::~MergeWidegt()
{
    // The view goes with the form's widgets; it must not outlive its models' pointers in use.
    m_pTable->setModel(nullptr);
    delete m_pProxy;
    delete m_pModel;
    delete m_pUi;
}

void MergeWidegt::mfClearMergeList()
{
    m_pModel->mfClear();
}

ProgressDialog* MergeWidegt::mfStartMergeExport(
    QWidget* pDialogParent, const QVector<long>& exportList, std::unique_ptr<CFragmentOutput> pOutput)
{
    // Read while pOutput is still held here, as it is moved into the exporter further down.
    // Without one the raw extension applies.
    const QString extension = QLatin1String(pOutput ? pOutput->mfExtension() : kRawFileExtension);
    const QString filter = QStringLiteral("Video files(*.%1)").arg(extension);
    QString target = CFileDialog::getSaveFileName(
        pDialogParent, tr("保存"), CRecentFolders::mfFolder(CRecentFolders::kExports), filter);
    CRecentFolders::mfRemember(CRecentFolders::kExports, target);
    // A name typed without the extension gets the filter's.
    if (!target.isEmpty() && QFileInfo(target).suffix().compare(extension, Qt::CaseInsensitive) != 0)
        target += QLatin1Char('.') + extension;
    QString reason;
    // Checked after the extension is added, so the name tested is the name written. A cancelled
    // dialog skips the check and ends without a message.
    const bool bRefused
        = !target.isEmpty() && !COutputGuard::mfForStore(g_pSchedule).mfCheckFile(QFile::encodeName(target), &reason);
    if (bRefused)
        CMessageBox::information(nullptr, tr("提示 "), tr("不能写入该文件：%1").arg(reason), QMessageBox::Ok);
    if (target.isEmpty() || bRefused)
        return nullptr;
    ProgressDialog* pDialog = new ProgressDialog;
    // The dialog owns the exporter and deletes it in its destructor, so the pointer is only
    // borrowed here.
    CExportFiles* pExporter = pDialog->mfGetExporter();
    if (pOutput)
        pExporter->mfSetOutput(std::move(pOutput));
    pExporter->mfSetSources(m_pSources);
    pExporter->mfStartExport(exportList, target, CExportFiles::kSingleFile);
    // Reached only once the export has started: after a cancelled or refused target the list and
    // the window stay as they were, and the user can try again.
    mfClearMergeList();
    hide();
    return pDialog;
}

void MergeWidegt::slotHeaderClicked(int i)
{
    m_pTable->sortByColumn(i, m_pTable->horizontalHeader()->sortIndicatorOrder());
}

void MergeWidegt::on_Merge_clicked()
{
    const int iRows = m_pProxy->rowCount();
    if (iRows == 0)
        return;
    QVector<long> ids;
    ids.reserve(iRows);
    // Row r is the position shown, which sorting can make differ from the model's. If the model's
    // row 2 is shown first, mapToSource turns 0 into 2 and that record's id leads the list.
    for (int r = 0; r < iRows; ++r)
        ids.append(m_pModel->mfRecord(m_pProxy->mapToSource(m_pProxy->index(r, 0)).row()).iId);
    emit signalStartMerge(ids);
}

void MergeWidegt::on_Close_clicked()
{
    mfClearMergeList();
    hide();
}

void MergeWidegt::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_pUi->retranslateUi(this);
        // The placeholder is set in code and not in the form, so retranslateUi does not reach it.
        // Its text has to stay the same as in the constructor.
        m_pTable->mfSetPlaceholder(tr("把结果表中的片段拖到这里，\n按列表顺序合并成一个文件"));
    }
    QWidget::changeEvent(event);
}
