/*
 * Builds the window around two pages that share one layout, and keeps its geometry between runs.
 * The constructor fixes the recorder version, creates the pages with the results page hidden, and
 * ends by showing the version dialog, whose signalStart leads to slotStart. A 50 ms timer drives
 * the results page's slotUpdataUi.
 */
#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "BodyUI/SelectUi.h"
#include "Global.h"
#include "Save/CSchedule.h"
#include "ScanUi.h"
#include "shell/MOXUiPlugins/CompanyContacts.h"
#include "shell/SelectVideoTypeD.h"
#include "shell/TitleBg.h"
#include "stream/RecorderFormat.h"

#include <QCloseEvent>
#include <QSettings>
#include <QTimer>

namespace {

QSettings windowSettings()
{
    return QSettings(
        QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("vistrel"), QStringLiteral("vistrel"));
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    g_iVideoType = RecorderFormat::kWfs02;
    // One store for the whole process; a second window (tests build several) shares it.
    if (!g_pSchedule)
        g_pSchedule = new CSchedule();

    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::CustomizeWindowHint);
    ui->setupUi(this);
    setWindowTitle(tr("VistrelWFS监控数据恢复"));

    // Started before scanUi exists, yet no tick is lost or early: timeouts are delivered by the
    // event loop, after the connect below.
    timer = new QTimer(this);
    timer->setInterval(50);
    timer->start();

    titleBar = new TitleBg(this);
    ui->TitleLayout->addWidget(titleBar);

    selectUi = new SelectUi(this);
    ui->MainWinLayout->addWidget(selectUi);

    scanUi = new ScanUi(this);
    connect(timer, &QTimer::timeout, scanUi, &ScanUi::slotUpdataUi);
    ui->MainWinLayout->addWidget(scanUi);
    scanUi->hide();

    selectUi->show();
    // The dialog belongs to the results page, so scanUi must be created before this line.
    selectUi->mfSetSettingsDialog(scanUi->mfSettingsDialog());
    titleBar->mfSetScanRunningQuery([this] { return scanUi->mfScanRunning(); });

    ui->FootLayout->addWidget(new CompanyContacts(this));

    SelectVideoTypeD* versionDialog = new SelectVideoTypeD(this);
    connect(versionDialog, &SelectVideoTypeD::signalStart, this, &MainWindow::slotStart);
    versionDialog->show();
}

MainWindow::~MainWindow()
{
    // The widgets go with their QObject parent; the form object has none and is deleted by hand.
    delete ui;
}

void MainWindow::slotStart()
{
    // Until a first close has stored a geometry the value is invalid, and the window keeps its
    // default place and size.
    const QVariant geometry = windowSettings().value(QStringLiteral("window/geometry"));
    if (geometry.isValid())
        restoreGeometry(geometry.toByteArray());
    show();
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The title is set after retranslateUi, which may write the form's own.
        ui->retranslateUi(this);
        setWindowTitle(tr("VistrelWFS监控数据恢复"));
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    windowSettings().setValue(QStringLiteral("window/geometry"), saveGeometry());
    QMainWindow::closeEvent(event);
}
