#include "dialogs/ProgressDialog.h"

#include "CMessageBox.h"
#include "CWindowDrag.h"
#include "export/CExportFiles.h"
#include "ui_ProgressDialog.h"

#include <QEvent>

ProgressDialog::ProgressDialog(QWidget* parent)
    : QDialog(parent)
    , m_pUi(new Ui::ProgressDialog)
    , m_pExporter(new CExportFiles)
{
    m_pUi->setupUi(this);
    new CWindowDrag(this);
    setWindowFlags(Qt::FramelessWindowHint);
    m_pUi->pro->clear();
    connect(m_pExporter, &CExportFiles::signalShowProgress, this, &ProgressDialog::slotShowProgress);
    connect(m_pExporter, &CExportFiles::signalExportOver, this, &ProgressDialog::slotExportIsOver);
    connect(m_pExporter, &CExportFiles::signalShowLoseOrSuccess, this, &ProgressDialog::slotShowLoseOrSuccess);
    show();
}

ProgressDialog::~ProgressDialog()
{
    delete m_pExporter;
    delete m_pUi;
}

void ProgressDialog::slotShowProgress(SProgress sProgress)
{
    if (m_iFullLength < 0)
        m_iFullLength = width() - 40;
    const double dFraction = qBound(0.0, sProgress.dFraction, 1.0);
    // Fixed rather than resized, so a later pass of the row's layout cannot undo it.
    m_pUi->widget_2->setFixedSize(int(dFraction * m_iFullLength + 20), 13);
    m_pUi->pro->setText(QString::asprintf("%3.1lf%%", dFraction * 100));
}

void ProgressDialog::slotExportIsOver()
{
    // After a failure report the end signal only confirms it.
    if (!m_bFinished)
        mfFinish(mfOutcomeText());
}

void ProgressDialog::slotShowLoseOrSuccess(bool bSuccess)
{
    if (!bSuccess && !m_bFinished)
        mfFinish(tr("导出失败：扫描记录中读不到要导出的片段，没有写入任何文件。"));
}

void ProgressDialog::on_pushButton_clicked()
{
    m_bStopAsked = true;
    m_pExporter->mfStopExport();
}

void ProgressDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        m_pUi->retranslateUi(this);
    QDialog::changeEvent(event);
}

// "成功" only when every fragment of the list was written.
QString ProgressDialog::mfOutcomeText() const
{
    const qint64 i64Written = m_pExporter->mfGetWrittenCount();
    const qint64 i64NotWritten = m_pExporter->mfGetFailedCount() + m_pExporter->mfGetMissingCount();
    if (i64NotWritten > 0) {
        // The first reasons as the worker gives them, the rest counted: the user must know what to mend.
        const QStringList reasons = m_pExporter->mfGetFirstErrors();
        QString text = tr("导出结束：%1 个片段未能写入，%2 个片段已写入。").arg(i64NotWritten).arg(i64Written);
        if (!reasons.isEmpty())
            text += tr("\n原因：\n%1").arg(reasons.join(QLatin1Char('\n')));
        if (i64NotWritten > reasons.size() && !reasons.isEmpty())
            text += tr("\n另有 %1 个，详见 rozuzav.log。").arg(i64NotWritten - reasons.size());
        return text;
    }
    if (m_bStopAsked)
        return tr("导出已停止：%1 个片段已写入。").arg(i64Written);
    return tr("成功");
}

void ProgressDialog::mfFinish(const QString& text)
{
    // Set first: the box runs its own event loop, in which the end signal may arrive.
    m_bFinished = true;
    CMessageBox::information(nullptr, tr("提示 "), text, QMessageBox::Ok);
    deleteLater();
}
