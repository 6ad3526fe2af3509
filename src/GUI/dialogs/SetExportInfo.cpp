/*
 * Shows the scan settings in editors, checks what the user entered and keeps the result in one
 * SExportInfo. Stored settings reach the widgets through mfShowSettings; both buttons take the way
 * back, where mfReadWindow checks the time window and mfAccept stores the values, hides the dialog
 * and emits signalAccepted. Nothing is written to m_exportInfo before the window has passed its
 * check, so a refused or cancelled click leaves the held settings unchanged. mfShowSettings also
 * notes the minimum it displayed, which mfAccept needs to tell an untouched field from an edited
 * one.
 */
#include "dialogs/SetExportInfo.h"

#include "CMessageBox.h"
#include "CRecentFolders.h"
#include "ui_SetExportInfo.h"

#include <QDateTime>
#include <QEvent>
#include <QStringList>

namespace {

const QString kDisplayFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString tipTitle()
{
    return SetExportInfo::tr("提示 ");
}

} // namespace

SetExportInfo::SetExportInfo(QWidget* parent)
    : QDialog(parent)
    , m_pUi(new Ui::SetExportInfo)
{
    m_pUi->setupUi(this);
    // The editors cover exactly the times a 32-bit window can hold, so what they show is what is stored.
    const QDateTime earliest = QDateTime::fromSecsSinceEpoch(0);
    // The last second a quint32 can hold, in the year 2106. This range is what makes the narrowing
    // casts in mfReadWindow lossless.
    const QDateTime latest = QDateTime::fromSecsSinceEpoch(qint64(0xFFFFFFFFu));
    for (QDateTimeEdit* pEditor : { m_pUi->StartTime, m_pUi->EndTime }) {
        pEditor->setDisplayFormat(kDisplayFormat);
        pEditor->setDateTimeRange(earliest, latest);
    }
    // toggled fires only on a change, so until the box is first switched the field keeps the
    // enabled state the form gave it.
    connect(m_pUi->FixedMinimum, &QCheckBox::toggled, m_pUi->MinimumKiB, &QSpinBox::setEnabled);
    mfShowSettings();
}

void SetExportInfo::mfSetExportInfo(const SExportInfo& info)
{
    m_exportInfo = info;
    mfShowSettings();
}

// A stored minimum that is not a whole number of KiB (or lies above the field's range) is shown rounded; it stays
// exact as long as the user leaves the field as shown, since it decides what the scan keeps.
void SetExportInfo::mfShowSettings()
{
    m_pUi->StartTime->setDateTime(QDateTime::fromSecsSinceEpoch(m_exportInfo.uStartTime));
    m_pUi->EndTime->setDateTime(QDateTime::fromSecsSinceEpoch(m_exportInfo.uEndTime));
    const bool bFixed = m_exportInfo.i64FixedMinimum > 0;
    m_pUi->FixedMinimum->setChecked(bFixed);
    if (bFixed) {
        // Rounded up, so a stored minimum is never shown as less than it is; one above the range shows as its top.
        const qint64 i64KiB = (m_exportInfo.i64FixedMinimum + 1023) / 1024;
        m_pUi->MinimumKiB->setValue(int(qMin<qint64>(i64KiB, m_pUi->MinimumKiB->maximum())));
    }
    m_pUi->CamerasApart->setChecked(m_exportInfo.bCamerasApart);
    // For a stored 1500 bytes the field shows 2 KiB, if its range allows, and these two keep 1500
    // and 2. The second is read back from the field, so it includes any clamping.
    m_i64ShownMinimum = m_exportInfo.i64FixedMinimum;
    m_iShownKiB = bFixed ? m_pUi->MinimumKiB->value() : 0;
}

void SetExportInfo::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        m_pUi->retranslateUi(this);
    QDialog::changeEvent(event);
}

SetExportInfo::~SetExportInfo()
{
    delete m_pUi;
}

void SetExportInfo::on_pushButton_clicked()
{
    quint32 uStart = 0;
    quint32 uEnd = 0;
    if (mfReadWindow(uStart, uEnd))
        mfAccept(uStart, uEnd, false);
}

void SetExportInfo::on_pushButton_2_clicked()
{
    quint32 uStart = 0;
    quint32 uEnd = 0;
    if (!mfReadWindow(uStart, uEnd))
        return;
    // Asked only once the window is known to be good; an empty answer ends the click with the
    // dialog still open.
    const QString folder = CRecentFolders::mfChooseFolder(this, tr("请选择保存路径"), CRecentFolders::kExports);
    if (folder.isEmpty())
        return;
    m_exportInfo.strFolder = folder;
    mfAccept(uStart, uEnd, true);
}

bool SetExportInfo::mfReadWindow(quint32& uStart, quint32& uEnd)
{
    uStart = quint32(m_pUi->StartTime->dateTime().toSecsSinceEpoch());
    uEnd = quint32(m_pUi->EndTime->dateTime().toSecsSinceEpoch());
    // Equal times pass, so a window may be a single second.
    if (uEnd >= uStart)
        return true;
    CMessageBox::information(nullptr, tipTitle(), tr("参数设置错误"), QMessageBox::Ok);
    return false;
}

void SetExportInfo::mfAccept(quint32 uStart, quint32 uEnd, bool bExport)
{
    m_exportInfo.uStartTime = uStart;
    m_exportInfo.uEndTime = uEnd;
    m_exportInfo.bExport = bExport;
    const int iKiB = m_pUi->FixedMinimum->isChecked() ? m_pUi->MinimumKiB->value() : 0;
    // The test for more than 0 makes an unchecked box give 0 rather than the remembered minimum.
    // Following the example of 1500 bytes, a field still at 2 gives 1500 again, while 3 gives
    // 3072.
    const bool bAsShown = iKiB > 0 && iKiB == m_iShownKiB;
    m_exportInfo.i64FixedMinimum = bAsShown ? m_i64ShownMinimum : qint64(iKiB) * 1024;
    m_exportInfo.bCamerasApart = m_pUi->CamerasApart->isChecked();
    CMessageBox::information(nullptr, tipTitle(), tr("成功"), QMessageBox::Ok);
    hide();
    // Emitted last, so a slot that calls mfGetExportInfo finds the settings complete.
    emit signalAccepted();
}

QString SetExportInfo::mfDescribe(const SExportInfo& info)
{
    // Default settings serve as the yardstick: a time limit is mentioned only where it is narrower
    // than theirs, and the other end then reads as unlimited.
    const SExportInfo plain;
    const auto time = [](quint32 uTime) {
        return QDateTime::fromSecsSinceEpoch(uTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    QStringList parts;
    if (info.uStartTime > plain.uStartTime || info.uEndTime < plain.uEndTime) {
        const QString open = tr("不限");
        parts.append(tr("时间范围 %1 至 %2")
                         .arg(info.uStartTime > plain.uStartTime ? time(info.uStartTime) : open,
                             info.uEndTime < plain.uEndTime ? time(info.uEndTime) : open));
    }
    if (info.bExport)
        parts.append(tr("边扫描边导出到 %1").arg(info.strFolder));
    if (info.i64FixedMinimum > 0)
        parts.append(tr("最小片段 %1 字节").arg(info.i64FixedMinimum));
    if (!info.bCamerasApart)
        parts.append(tr("不区分摄像机"));
    return parts.isEmpty() ? QString() : tr("扫描参数：%1").arg(parts.join(tr("；")));
}
