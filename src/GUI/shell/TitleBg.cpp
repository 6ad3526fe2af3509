/*
 * Replaces the system title bar: its buttons and mouse events act on the window passed to the
 * constructor. A left press stores the grip point as an offset from the window's frame, and later
 * moves place the window by that offset. The buttons, a double click and a drag from the maximised
 * state go through on_Normal_clicked and on_Max_clicked, which keep the flag and the visible
 * button in step.
 */
#include "shell/TitleBg.h"
#include "ui_TitleBg.h"

#include "CMessageBox.h"

#include <QEvent>
#include <QMouseEvent>

namespace {

// The window's normal width; a drag that restores a maximised window rescales the grip point to it.
constexpr double kNormalWidth = 858.0;

} // namespace

TitleBg::TitleBg(QWidget* window)
    : QWidget(window)
    , window(window)
    , ui(new Ui::TitleBg)
{
    ui->setupUi(this);
    ui->Log2->setStyleSheet(QStringLiteral("border-image:%1;").arg(QStringLiteral("url(:/Image/image/WFSLog.ico)")));
    // Matches the initial maximised = false: just one of Max and Normal shows at a time.
    ui->Normal->hide();
    setMouseTracking(true);
}

TitleBg::~TitleBg()
{
    delete ui;
}

bool TitleBg::mfIsMaximised() const
{
    return maximised;
}

void TitleBg::on_Min_clicked()
{
    window->showMinimized();
}

void TitleBg::on_Normal_clicked()
{
    window->showNormal();
    maximised = false;
    ui->Normal->hide();
    ui->Max->show();
}

void TitleBg::on_Max_clicked()
{
    window->showMaximized();
    maximised = true;
    ui->Max->hide();
    ui->Normal->show();
}

void TitleBg::on_Close_clicked()
{
    // An unset query counts as no scan running.
    const bool bScanning = m_scanRunning && m_scanRunning();
    const QString text = bScanning
        ? tr("扫描正在进行。关闭程序将停止扫描并保存扫描位置，之后可用“加载扫描历史”继续。\n是否关闭程序?")
        : tr("是否关闭程序?");
    // During a scan the default button is No, so a stray Enter does not stop it.
    const QMessageBox::StandardButton answer = CMessageBox::information(
        this, tr("提示 "), text, QMessageBox::Yes | QMessageBox::No, bScanning ? QMessageBox::No : QMessageBox::Yes);
    if (answer == QMessageBox::Yes)
        window->close();
}

void TitleBg::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QWidget::changeEvent(event);
}

void TitleBg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint offset = event->globalPos() - window->frameGeometry().topLeft();
        dragOffsetX = offset.x();
        dragOffsetY = offset.y();
    }
    event->accept();
}

void TitleBg::mouseMoveEvent(QMouseEvent* event)
{
    // Mouse tracking delivers moves without a pressed button too; those must not drag.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    if (maximised) {
        // Read before restoring, because the grip is scaled by the maximised width.
        const int width = window->geometry().width();
        on_Normal_clicked();
        // Keeps the grip at the same relative place: 960 on a 1920 wide window becomes 960 * 858 /
        // 1920 = 429. This event only restores; the next move event positions the window.
        dragOffsetX = int(dragOffsetX * kNormalWidth / width);
    } else {
        window->move(event->globalPos() - QPoint(dragOffsetX, dragOffsetY));
    }
    event->accept();
}

void TitleBg::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (maximised)
        on_Normal_clicked();
    else
        on_Max_clicked();
}
