#include "BodyUI/SelectUi.h"
#include "CFileDialog.h"
#include "CMessageBox.h"
#include "CScanProgressBar.h"
#include "FramePlacer.h"
#include "Global.h"
#include "MainWindow.h"
#include "MediaProbe.h"
#include "RecorderImageBuilder.h"
#include "Save/CSchedule.h"
#include "Save/StoreRecords.h"
#include "ScanUi.h"
#include "TableView/CTableModel.h"
#include "dialogs/MergeWidegt.h"
#include "dialogs/ProgressDialog.h"
#include "dialogs/SetExportInfo.h"
#include "export/BuildFragmentFileName.h"
#include "export/CExportFiles.h"
#include "shell/AppSetup.h"
#include "shell/SelectVideoTypeD.h"
#include "support/BoolRows.h"
#include "support/ExtentChecks.h"
#include "table/DropTableView.h"
#include "thumbnail/ThumbnailFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr int kTicksPerRefresh = 80;

QString tipTitle()
{
    return QString::fromUtf8("提示 ");
}

// One stored fragment, read without moving the store's write position.
struct SStored
{
    qint32 iId = 0;
    SFragmentRecord record {};
    QVector<SExtent> extents;
};

QVector<SStored> storedFragments()
{
    QVector<SStored> fragments;
    for (qint32 iId = 1;; ++iId) {
        SStored fragment;
        fragment.iId = iId;
        if (!g_pSchedule->mfGetFragmentRecord(iId, &fragment.record, &fragment.extents))
            return fragments;
        fragments.append(fragment);
    }
}

QByteArray bytesOf(const QByteArray& image, const QVector<SExtent>& extents)
{
    QByteArray bytes;
    for (const SExtent& extent : extents)
        bytes += image.mid(int(extent.start), int(extent.end - extent.start));
    return bytes;
}

QString exportedName(const QString& folder, const SStored& fragment, const char* pExtension = kRawFileExtension)
{
    char name[kFragmentFileNameSize];
    if (!BuildFragmentFileName(QFile::encodeName(folder).constData(), fragment.record.uChannel,
            fragment.record.uStartTime, fragment.record.uEndTime, fragment.iId, name, sizeof name, pExtension))
        return QString();
    return QFile::decodeName(name);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

int progressDialogCount()
{
    int iCount = 0;
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        iCount += qobject_cast<ProgressDialog*>(pWidget) ? 1 : 0;
    return iCount;
}

// The page's merge window: a top-level window of its own.
MergeWidegt* mergeWindow()
{
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        if (MergeWidegt* pMerge = qobject_cast<MergeWidegt*>(pWidget))
            return pMerge;
    }
    return nullptr;
}

QStringList boxTexts()
{
    QStringList texts;
    for (const CMessageBox::SRecord& box : CMessageBox::mfTakeRecords())
        texts.append(box.strText);
    return texts;
}

} // namespace

// The results page in the main window, on recorder images: the scan from the source page to the end, its buttons,
// the rows every 80th tick, export and merge, leaving, reloading the stored scan, export while scanning, playback.
// The window's 50 ms timer is stopped: the tests drive the refresh themselves, tick by tick.
class TestScanUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void form();
    void progressBar_data();
    void progressBar();
    void scanEndToEnd();
    void scanButtons();
    void exportRefusesBack_data();
    void exportRefusesBack();
    void exportNeedsFolderAndRows();
    void exportAsksBeforeReplacing_data();
    void exportAsksBeforeReplacing();
    void reportButton_data();
    void reportButton();
    void back_data();
    void back();
    void reloadStoredScan_data();
    void reloadStoredScan();
    void storeThatCannotBeWritten();
    void settingsSurviveReload();
    void camerasModeFixedOnceBegun();
    void scanStates();
    void startAfterFinishAsks_data();
    void startAfterFinishAsks();
    void settingsBelongToOneScan();
    void missingSourceIsNamed();
    void headerClicksToggleTheOrder();
    void secondScanKeepsWhatTheFirstKept();
    void changedSourceNeedsConsent_data();
    void changedSourceNeedsConsent();
    void exportWhileScanning();
    void exportSetAfterAStopCoversWhatWasFound();
    void doubleClickPlaysShownRow();
    void thumbnailsInTableAndPlayArea();

private:
    void openWindow();
    void startScan(const QString& imagePath);
    void stopInTheHole();
    void waitForScanEnd();
    // Ticks until the rows the page holds are shown (at most one refresh period).
    void showRows();
    void leave();
    // A scan of a copy of the image at copy, stored, the copy removed, then reloaded with 加载扫描历史.
    void storeScanOfGoneImage(const QString& copy);
    QPushButton* button(const char* pName) const;
    QWidget* widget(const char* pName) const;
    QString progressText() const;
    QString labelText(const char* pName) const;
    CTableModel* model() const;

    QTemporaryDir m_imageDir;
    QString m_strImage; // a recorder image that scans in moments
    // One camera: its fragments hold one picture stream each, so their MP4 files decode without a gap. (The
    // recorder's frames name no camera: where cameras' blocks take turns, a fragment runs on from one camera's
    // pictures into another's.)
    QString m_strOneCamera;
    QByteArray m_image;
    QString m_strSlowImage; // the same, followed by a long hole of zeros that takes a while to scan
    quint32 m_uFirstTime = 0; // of the images' recordings
    quint32 m_uLastTime = 0;
    QString m_strShort; // recordings of 10 to 80 KiB: which are kept depends on the growing minimum
    QString m_strZeros; // nothing but a longer hole (sparse): a scan of it lasts while the buttons are pressed
    std::unique_ptr<QTemporaryDir> m_pWorkDir;
    std::unique_ptr<MainWindow> m_pWindow;
    SelectUi* m_pSource = nullptr;
    ScanUi* m_pPage = nullptr;
};

void TestScanUi::initTestCase()
{
    InitGuiResources();
    InstallFontFallbacks();
    qRegisterMetaType<SShowInfo>("SShowInfo");
    qRegisterMetaType<SProgress>("SProgress");
    QVERIFY(m_imageDir.isValid());
    SImageOptions options;
    options.i64Size = 32 * kMiB + 4321;
    options.uSeed = 3;
    options.iMaxRecordingSeconds = 90;
    m_strImage = m_imageDir.filePath(QStringLiteral("image.bin"));
    ImageTruth truth;
    RecorderImageBuilder builder(options);
    QVERIFY2(builder.buildFile(m_strImage, &truth), qPrintable(builder.errorString()));
    m_uFirstTime = truth.recordings.first().uStartTime;
    for (const SPlacedRecording& recording : qAsConst(truth.recordings)) {
        m_uFirstTime = qMin(m_uFirstTime, recording.uStartTime);
        m_uLastTime = qMax(m_uLastTime, recording.uEndTime);
    }
    m_image = fileBytes(m_strImage);
    QCOMPARE(m_image.size(), int(options.i64Size));
    SImageOptions oneCamera = options;
    oneCamera.iCameras = 1;
    m_strOneCamera = m_imageDir.filePath(QStringLiteral("one-camera.bin"));
    RecorderImageBuilder oneCameraBuilder(oneCamera);
    QVERIFY2(oneCameraBuilder.buildFile(m_strOneCamera, &truth), qPrintable(oneCameraBuilder.errorString()));
    options.i64FileSize = 640 * kMiB;
    m_strSlowImage = m_imageDir.filePath(QStringLiteral("slow.bin"));
    RecorderImageBuilder slowBuilder(options);
    QVERIFY2(slowBuilder.buildFile(m_strSlowImage, &truth), qPrintable(slowBuilder.errorString()));
    FramePlacer shortOnes(12 * kMiB + 4321);
    QVERIFY(shortOnes.isValid());
    shortOnes.shortRecordings();
    m_strShort = m_imageDir.filePath(QStringLiteral("short.bin"));
    QFile shortFile(m_strShort);
    QVERIFY(shortFile.open(QIODevice::WriteOnly) && shortFile.write(shortOnes.image()) == shortOnes.size());
    shortFile.close();
    m_strZeros = m_imageDir.filePath(QStringLiteral("zeros.bin"));
    QFile zeros(m_strZeros);
    // Large enough that a fast machine is still reading it when the 4 s save comes; a hole takes no space.
    QVERIFY(zeros.open(QIODevice::WriteOnly) && zeros.resize(qint64(256) * 1024 * kMiB));
}

void TestScanUi::init()
{
    CMessageBox::mfSetTestMode(true);
    CFileDialog::mfSetTestMode(true);
    g_iMinSizeStep = 1;
    m_pWorkDir.reset(new QTemporaryDir);
    QVERIFY(m_pWorkDir->isValid());
    QVERIFY(QDir::setCurrent(m_pWorkDir->path()));
}

void TestScanUi::cleanup()
{
    m_pWindow.reset();
    m_pSource = nullptr;
    m_pPage = nullptr;
    QTRY_COMPARE(progressDialogCount(), 0);
    if (g_pSchedule)
        g_pSchedule->mfClose();
    CMessageBox::mfSetTestMode(false);
    CFileDialog::mfSetTestMode(false);
    QVERIFY(QDir::setCurrent(m_imageDir.path()));
    m_pWorkDir.reset();
}

void TestScanUi::openWindow()
{
    m_pWindow.reset(new MainWindow);
    for (QTimer* pTimer : m_pWindow->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        pTimer->stop();
    SelectVideoTypeD* pDialog = m_pWindow->findChild<SelectVideoTypeD*>();
    QVERIFY(pDialog);
    // "0.2版": code 7, the images' version.
    pDialog->findChild<QPushButton*>(QStringLiteral("pushButton_3"))->click();
    QTRY_VERIFY(m_pWindow->isVisible());
    m_pSource = m_pWindow->findChild<SelectUi*>();
    m_pPage = m_pWindow->findChild<ScanUi*>();
    QVERIFY(m_pSource && m_pPage);
    QVERIFY(m_pSource->isVisible());
}

// Picks the image on the source page, which prepares the store and hands over to the results page.
void TestScanUi::startScan(const QString& imagePath)
{
    CFileDialog::mfQueuePaths({ imagePath });
    m_pSource->findChild<QPushButton*>(QStringLiteral("SelectFile"))->click();
    QVERIFY(m_pPage->isVisible());
    QVERIFY(!m_pSource->isVisible());
}

// Scans the slow image and stops in the hole after its recordings, while the last one of each camera is still
// open: going on commits them.
void TestScanUi::stopInTheHole()
{
    startScan(m_strSlowImage);
    // Looked at every millisecond, not at the 50 ms of a refresh: a fast machine scans the hole (the image past its
    // first 5 %) in less than that.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000 && progressText().chopped(1).toDouble() < 6.0
        && progressText() != QStringLiteral("100.0%")) {
        QTest::qWait(1);
        m_pPage->slotUpdataUi();
    }
    QVERIFY2(progressText() != QStringLiteral("100.0%"), "the scan ended before it could be stopped");
    button("Stop")->click();
}

// Until the run's end has reached the page (its summary follows only the scanner's end signal).
void TestScanUi::waitForScanEnd()
{
    QTRY_VERIFY_WITH_TIMEOUT(labelText("ScanSummary").startsWith(QString::fromUtf8("共 ")), 60000);
    const QString state = labelText("Scaning");
    QVERIFY2(state == QString::fromUtf8("扫描完成") || state == QString::fromUtf8("已停止"), qPrintable(state));
    QCOMPARE(progressText() == QStringLiteral("100.0%"), state == QString::fromUtf8("扫描完成"));
    QVERIFY(button("Start")->isVisible());
    QVERIFY(!button("Pause")->isVisible());
    QVERIFY(!button("Continue")->isVisible());
}

void TestScanUi::showRows()
{
    for (int i = 0; i < kTicksPerRefresh; ++i)
        m_pPage->slotUpdataUi();
}

void TestScanUi::storeScanOfGoneImage(const QString& copy)
{
    QVERIFY(QFile::copy(m_strImage, copy));
    startScan(copy);
    waitForScanEnd();
    leave();
    QVERIFY(QFile::remove(copy));
    boxTexts();
    m_pSource->findChild<QPushButton*>(QStringLiteral("SelectSaveFile"))->click();
}

void TestScanUi::leave()
{
    CMessageBox::mfQueueAnswer(QMessageBox::Yes);
    button("pushButton")->click();
    QVERIFY(m_pSource->isVisible());
    QCOMPARE(int(g_pSchedule->mfGetFileState()), 7);
}

QPushButton* TestScanUi::button(const char* pName) const
{
    return m_pPage->findChild<QPushButton*>(QLatin1String(pName));
}

QWidget* TestScanUi::widget(const char* pName) const
{
    return m_pPage->findChild<QWidget*>(QLatin1String(pName));
}

QString TestScanUi::labelText(const char* pName) const
{
    return m_pPage->findChild<QLabel*>(QLatin1String(pName))->text();
}

QString TestScanUi::progressText() const
{
    return m_pPage->findChild<QLabel*>(QStringLiteral("ProgressText"))->text();
}

CTableModel* TestScanUi::model() const
{
    return m_pPage->findChild<DropTableView*>()->mfTableModel();
}

void TestScanUi::form()
{
    openWindow();
    QCOMPARE(labelText("Scaning"), QString());
    QCOMPARE(button("SetExportInfo")->text(), QString::fromUtf8("设置扫描参数"));
    QCOMPARE(button("Exprot")->text(), QString::fromUtf8("导出"));
    QCOMPARE(button("Merge")->text(), QString::fromUtf8("合并"));
    QCOMPARE(button("Report")->text(), QString::fromUtf8("生成报告"));
    QCheckBox* pMp4 = m_pPage->findChild<QCheckBox*>(QStringLiteral("ExportMp4"));
    QCOMPARE(pMp4->text(), QString::fromUtf8("导出为MP4"));
    QVERIFY(!pMp4->isChecked());
    for (const char* pName : { "Continue", "Pause", "PausePlay", "ContinuePlay", "PlayWin" })
        QVERIFY2(widget(pName)->isHidden(), pName);
    for (const char* pName : { "Start", "Stop", "StopPlay", "ShowBg" })
        QVERIFY2(!widget(pName)->isHidden(), pName);
    QVERIFY(widget("Show")->testAttribute(Qt::WA_NativeWindow));
    DropTableView* pTable = m_pPage->findChild<DropTableView*>();
    QCOMPARE(pTable->parentWidget(), widget("widget_8"));
    QVERIFY(!pTable->acceptDrops());
    SetExportInfo* pSettings = m_pWindow->findChild<SetExportInfo*>();
    QVERIFY(pSettings);
    QCOMPARE(pSettings->windowTitle(), QString::fromUtf8("设置扫描参数"));
    QVERIFY(!pSettings->isVisible());
    QCOMPARE(progressText(), QStringLiteral("0.0%"));
}

void TestScanUi::progressBar_data()
{
    QTest::addColumn<double>("dFraction");
    QTest::addColumn<int>("iWidth");
    QTest::addColumn<QString>("strText");
    QTest::newRow("0") << 0.0 << 20 << QStringLiteral("0.0%");
    QTest::newRow("0.5") << 0.5 << 170 << QStringLiteral("50.0%");
    QTest::newRow("1") << 1.0 << 320 << QStringLiteral("100.0%");
    QTest::newRow("above 1 is full") << 1.07 << 320 << QStringLiteral("100.0%");
}

// On a 340-pixel frame the bar runs from 20 to 320 pixels; a resize redraws it with the fraction shown last.
void TestScanUi::progressBar()
{
    QFETCH(double, dFraction);
    QFETCH(int, iWidth);
    QFETCH(QString, strText);
    QWidget frame;
    QWidget* pBar = new QWidget(&frame);
    QLabel text;
    frame.resize(340, 39);
    frame.show();
    CScanProgressBar progress(&frame, pBar, &text);
    progress.mfShow(dFraction);
    QCOMPARE(pBar->geometry(), QRect(10, 10, iWidth, 19));
    QCOMPARE(text.text(), strText);
    frame.resize(440, 39);
    QCOMPARE(pBar->width(), int(qMin(dFraction, 1.0) * 400 + 20));
}

// From the source page to the end of the scan: rows reported by the store show at the 80th tick and not before,
// the bar of a 340-pixel frame grows from 20 to 320 pixels, and Start comes back.
void TestScanUi::scanEndToEnd()
{
    openWindow();
    QWidget* pFrame = widget("widget_5");
    pFrame->setFixedWidth(340);
    QTRY_COMPARE(pFrame->width(), 340);
    QCOMPARE(widget("widget_2")->width(), 20);
    // Bring the process-wide tick count to a refresh: a row reported now shows exactly at the next one.
    m_pPage->slotFindFragment(SShowInfo());
    int iTicks = 0;
    while (model()->rowCount() == 0 && iTicks++ < kTicksPerRefresh)
        m_pPage->slotUpdataUi();
    QCOMPARE(model()->rowCount(), 1);

    startScan(m_strImage);
    QCOMPARE(model()->rowCount(), 0);
    QVERIFY(!button("Start")->isVisible());
    QVERIFY(button("Pause")->isVisible());
    QCOMPARE(widget("widget_2")->width(), 20);
    QCOMPARE(progressText(), QStringLiteral("0.0%"));
    waitForScanEnd();
    QCOMPARE(widget("widget_2")->width(), 320);

    const QVector<SStored> stored = storedFragments();
    QVERIFY2(stored.size() > 10, QByteArray::number(stored.size()).constData());
    // Shown as the scan ends, not at the next refresh.
    QCOMPARE(labelText("Scaning"), QString::fromUtf8("扫描完成"));
    QCOMPARE(model()->rowCount(), stored.size());
    for (int i = 0; i < stored.size(); ++i) {
        const SShowInfo& row = model()->mfRecord(i);
        // Rows and records are packed: their fields are compared as copies, never bound to references.
        QCOMPARE(qint32(row.iId), qint32(stored.at(i).iId));
        QCOMPARE(qint64(row.i64Size), qint64(stored.at(i).record.i64Size));
        QCOMPARE(quint32(row.uStartTime), quint32(stored.at(i).record.uStartTime));
        QCOMPARE(quint32(row.uEndTime), quint32(stored.at(i).record.uEndTime));
    }
    QVERIFY(extentsDisjoint(stored));
    QVERIFY(CMessageBox::mfTakeRecords().isEmpty());
}

// Start only from idle, Pause only while running, Continue only while paused; settings only while idle.
void TestScanUi::scanButtons()
{
    openWindow();
    startScan(m_strZeros);
    // Every 4 s the running scan is asked to save where it is, which it otherwise does only at a find.
    SProgressInfo record;
    QTRY_VERIFY_WITH_TIMEOUT(g_pSchedule->mfLoadProgress(record) && record.i64ResumeOffset > 0, 10000);
    button("Pause")->click();
    QVERIFY(button("Continue")->isVisible());
    QVERIFY(!button("Pause")->isVisible());
    const QString paused = progressText();
    button("Start")->click();
    button("Pause")->click();
    showRows();
    QVERIFY(button("Continue")->isVisible());
    QVERIFY(!button("Start")->isVisible());
    QVERIFY(!button("Pause")->isVisible());
    QCOMPARE(progressText(), paused);

    button("SetExportInfo")->click();
    SetExportInfo* pSettings = m_pWindow->findChild<SetExportInfo*>();
    QVERIFY(!pSettings->isVisible());
    QList<CMessageBox::SRecord> boxes = CMessageBox::mfTakeRecords();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).strTitle, tipTitle());
    QCOMPARE(boxes.at(0).strText, QString::fromUtf8("请先停止扫描!"));
    QCOMPARE(boxes.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(!boxes.at(0).bHasParent);

    button("Continue")->click();
    QVERIFY(button("Pause")->isVisible());
    QVERIFY(!button("Continue")->isVisible());
    button("Start")->click();
    button("Continue")->click();
    QVERIFY(button("Pause")->isVisible());
    QVERIFY(!button("Start")->isVisible());
    button("SetExportInfo")->click();
    QCOMPARE(boxTexts(), QStringList { QString::fromUtf8("请先停止扫描!") });

    button("Stop")->click();
    QVERIFY(button("Start")->isVisible());
    QVERIFY(!button("Pause")->isVisible());
    // Started again at once: the end of the stopped run, which comes during the new one, is not shown.
    button("Start")->click();
    QVERIFY(button("Pause")->isVisible());
    QTest::qWait(100);
    QVERIFY(button("Pause")->isVisible());
    QVERIFY(!button("Start")->isVisible());
    QVERIFY(progressText() != QStringLiteral("100.0%"));
    button("Stop")->click();
    // A stopped scan also ends with the scanner's end signal.
    waitForScanEnd();
    button("SetExportInfo")->click();
    QVERIFY(pSettings->isVisible());
    QVERIFY(CMessageBox::mfTakeRecords().isEmpty());
}

void TestScanUi::exportRefusesBack_data()
{
    QTest::addColumn<bool>("bMerge");
    QTest::addColumn<bool>("bMp4");
    QTest::newRow("export of two rows") << false << false;
    QTest::newRow("merge of two rows") << true << false;
    QTest::newRow("export of two rows as MP4") << false << true;
    QTest::newRow("merge of two rows as MP4") << true << true;
}

// Two selected rows exported into a folder, or dropped into the merge window and merged: one progress dialog, and
// back is refused until it has gone. With "导出为MP4" checked the files are MP4 that ffmpeg decodes cleanly.
void TestScanUi::exportRefusesBack()
{
    QFETCH(bool, bMerge);
    QFETCH(bool, bMp4);
    openWindow();
    startScan(bMp4 ? m_strOneCamera : m_strImage);
    waitForScanEnd();
    showRows();
    m_pPage->findChild<QCheckBox*>(QStringLiteral("ExportMp4"))->setChecked(bMp4);
    CFileDialog::mfTakeRecords();
    const QVector<SStored> stored = storedFragments();
    QVERIFY(stored.size() > 3);
    DropTableView* pTable = m_pPage->findChild<DropTableView*>();
    QSortFilterProxyModel* pProxy = pTable->mfProxy();
    const QString target = m_pWorkDir->filePath(
        bMerge ? (bMp4 ? QStringLiteral("merged.mp4") : QStringLiteral("merged.WFS")) : QStringLiteral("out"));
    MergeWidegt* pMerge = nullptr;
    if (bMerge) {
        button("Merge")->click();
        pMerge = mergeWindow();
        QVERIFY(pMerge && pMerge->isVisible());
        // Over the middle of the main window, not over the table at the screen's corner.
        QVERIFY((pMerge->geometry().center() - m_pWindow->geometry().center()).manhattanLength() <= 2);
        // Row 3, then row 1: the merged file follows the merge window's order.
        for (int iRow : { 3, 1 }) {
            pTable->selectRow(iRow);
            pTable->mfBeginDrag();
            QMimeData mime;
            QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(pMerge->mfTable()->viewport(), &enter);
            QDropEvent drop(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(pMerge->mfTable()->viewport(), &drop);
            pTable->mfEndDrag();
        }
        QCOMPARE(pMerge->mfTable()->model()->rowCount(), 2);
        CFileDialog::mfQueuePaths({ target });
        pMerge->findChild<QPushButton*>(QStringLiteral("Merge"))->click();
        const QList<CFileDialog::SRecord> dialogs = CFileDialog::mfTakeRecords();
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.at(0).strFilter,
            bMp4 ? QStringLiteral("Video files(*.mp4)") : QStringLiteral("Video files(*.WFS)"));
        QVERIFY(!pMerge->isVisible());
        QCOMPARE(pMerge->mfTable()->model()->rowCount(), 0);
    } else {
        QVERIFY(QDir().mkpath(target));
        pTable->selectionModel()->select(pProxy->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        pTable->selectionModel()->select(pProxy->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        CFileDialog::mfQueuePaths({ target });
        button("Exprot")->click();
        const QList<CFileDialog::SRecord> dialogs = CFileDialog::mfTakeRecords();
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.at(0).strCaption, QString::fromUtf8("请选择保存路径"));
        QCOMPARE(dialogs.at(0).strDir, QDir::homePath());
        QVERIFY(dialogs.at(0).bHasParent);
    }
    QCOMPARE(progressDialogCount(), 1);
    button("pushButton")->click();
    QVERIFY(m_pPage->isVisible());
    const QList<CMessageBox::SRecord> refusal = CMessageBox::mfTakeRecords();
    QCOMPARE(refusal.size(), 1);
    QCOMPARE(refusal.at(0).strText, QString::fromUtf8("请先结束导出或合并导出！"));
    QCOMPARE(refusal.at(0).strTitle, tipTitle());
    QVERIFY(!refusal.at(0).bHasParent);

    // The refresh drives the dialog's progress until the export has ended and the dialog has gone.
    QTRY_VERIFY_WITH_TIMEOUT((m_pPage->slotUpdataUi(), progressDialogCount() == 0), 30000);
    QCOMPARE(g_iExporterCount.load(), 0);
    QCOMPARE(boxTexts(), QStringList { QString::fromUtf8("成功") });
    const SStored& first = stored.at(int(model()->mfRecord(pProxy->mapToSource(pProxy->index(1, 0)).row()).iId) - 1);
    const SStored& second = stored.at(int(model()->mfRecord(pProxy->mapToSource(pProxy->index(3, 0)).row()).iId) - 1);
    if (bMp4) {
        const QStringList files = bMerge ? QStringList { target }
                                         : QStringList { exportedName(target, first, kMp4FileExtension),
                                               exportedName(target, second, kMp4FileExtension) };
        QCOMPARE(
            QDir(bMerge ? m_pWorkDir->path() : target).entryList({ QStringLiteral("*.mp4") }).size(), files.size());
        for (const QString& file : files) {
            const SMediaProbe probe = probeMedia(file);
            QVERIFY2(probe.bOk, qPrintable(probe.strError));
            QCOMPARE(probe.strCodec, QStringLiteral("h264"));
            QVERIFY(probe.i64Frames > 0);
            QCOMPARE(decodeMessages(file), QString());
        }
    } else if (bMerge) {
        QCOMPARE(fileBytes(target), bytesOf(m_image, second.extents) + bytesOf(m_image, first.extents));
    } else {
        QCOMPARE(QDir(target).entryList(QDir::Files).size(), 2);
        QCOMPARE(fileBytes(exportedName(target, first)), bytesOf(m_image, first.extents));
        QCOMPARE(fileBytes(exportedName(target, second)), bytesOf(m_image, second.extents));
    }
    leave();
}

// A cancelled folder dialog, or no selected row (which is said): no export.
void TestScanUi::exportNeedsFolderAndRows()
{
    openWindow();
    startScan(m_strImage);
    waitForScanEnd();
    showRows();
    CFileDialog::mfTakeRecords();
    DropTableView* pTable = m_pPage->findChild<DropTableView*>();
    pTable->selectRow(0);
    button("Exprot")->click();
    QCOMPARE(progressDialogCount(), 0);
    QCOMPARE(CFileDialog::mfTakeRecords().size(), 1);
    // With nothing selected there is nothing to ask a folder for.
    pTable->clearSelection();
    button("Exprot")->click();
    QCOMPARE(progressDialogCount(), 0);
    QCOMPARE(CFileDialog::mfTakeRecords().size(), 0);
    QCOMPARE(boxTexts(), QStringList { QString::fromUtf8("请先在表中选择要导出的片段。") });
    // Nothing exported: the folder holds the scan's diagnostic log at most.
    QStringList files = QDir(m_pWorkDir->path()).entryList(QDir::Files);
    files.removeAll(QStringLiteral("rozuzav.log"));
    QCOMPARE(files, QStringList());
}

void TestScanUi::exportAsksBeforeReplacing_data()
{
    QTest::addColumn<QString>("folder"); // in the work folder
    QTest::addColumn<int>("answer"); // to the question, when one is asked
    QTest::addColumn<QString>("message"); // part of the box shown first
    QTest::addColumn<bool>("replaced");
    QTest::newRow("No keeps the file") << QStringLiteral("out") << int(QMessageBox::No)
                                       << QString::fromUtf8("已有 1 个同名文件") << false;
    QTest::newRow("Yes replaces it") << QStringLiteral("out") << int(QMessageBox::Yes)
                                     << QString::fromUtf8("已有 1 个同名文件") << true;
    QTest::newRow("the store folder is refused")
        << QStringLiteral("Save") << int(QMessageBox::Yes) << QString::fromUtf8("不能导出到该文件夹") << false;
}

// An existing file of the export's name is replaced only when the user says so, and never in the store's folder.
void TestScanUi::exportAsksBeforeReplacing()
{
    QFETCH(QString, folder);
    QFETCH(int, answer);
    QFETCH(QString, message);
    QFETCH(bool, replaced);
    openWindow();
    startScan(m_strImage);
    waitForScanEnd();
    showRows();
    const QVector<SStored> stored = storedFragments();
    DropTableView* pTable = m_pPage->findChild<DropTableView*>();
    pTable->selectRow(0);
    const qint32 iId = model()->mfRecord(pTable->mfProxy()->mapToSource(pTable->mfProxy()->index(0, 0)).row()).iId;
    const QString target = m_pWorkDir->filePath(folder);
    QVERIFY(QDir().mkpath(target));
    const QString existing = exportedName(target, stored.at(iId - 1));
    QFile earlier(existing);
    QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("an earlier export") > 0);
    earlier.close();
    const QByteArray storeTask = fileBytes(m_pWorkDir->filePath(QStringLiteral("Save/task")));
    boxTexts();
    CMessageBox::mfQueueAnswer(QMessageBox::StandardButton(answer));
    CFileDialog::mfQueuePaths({ target });
    button("Exprot")->click();
    const QStringList texts = boxTexts();
    QVERIFY2(!texts.isEmpty() && texts.at(0).contains(message), qPrintable(texts.join(QLatin1Char('|'))));
    QTRY_VERIFY_WITH_TIMEOUT((m_pPage->slotUpdataUi(), progressDialogCount() == 0), 30000);
    boxTexts();
    QCOMPARE(fileBytes(existing) == bytesOf(m_image, stored.at(iId - 1).extents), replaced);
    if (!replaced && folder == QLatin1String("out"))
        QCOMPARE(fileBytes(existing), QByteArray("an earlier export"));
    QCOMPARE(fileBytes(m_pWorkDir->filePath(QStringLiteral("Save/task"))), storeTask);
    leave();
}

void TestScanUi::back_data()
{
    addBoolRows("bYes", "No changes nothing", "Yes returns to the source page");
}

void TestScanUi::back()
{
    QFETCH(bool, bYes);
    openWindow();
    startScan(m_strSlowImage);
    button("Pause")->click();
    button("Merge")->click();
    MergeWidegt* pMerge = mergeWindow();
    QVERIFY(pMerge && pMerge->isVisible());
    pMerge->mfTable()->mfTableModel()->mfAppendFragments({ SShowInfo() });
    m_pPage->slotFindFragment(SShowInfo());
    showRows();
    const int iRows = model()->rowCount();
    QVERIFY(iRows > 0);

    if (bYes)
        CMessageBox::mfQueueAnswer(QMessageBox::Yes);
    button("pushButton")->click();
    const QList<CMessageBox::SRecord> boxes = CMessageBox::mfTakeRecords();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).strTitle, tipTitle());
    QCOMPARE(
        boxes.at(0).strText, QString::fromUtf8("返回首页？扫描结果保存在扫描历史中，可用“加载扫描历史”再次打开。"));
    QCOMPARE(boxes.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(boxes.at(0).defaultButton, QMessageBox::No);
    QVERIFY(boxes.at(0).bHasParent);
    if (!bYes) {
        QVERIFY(m_pPage->isVisible());
        QVERIFY(button("Continue")->isVisible());
        QCOMPARE(model()->rowCount(), iRows);
        QVERIFY(pMerge->isVisible());
        QCOMPARE(pMerge->mfTable()->model()->rowCount(), 1);
        QCOMPARE(int(g_pSchedule->mfGetFileState()), 0);
        button("Continue")->click();
        QVERIFY(button("Pause")->isVisible());
        return;
    }
    QVERIFY(!m_pPage->isVisible());
    QVERIFY(m_pSource->isVisible());
    QCOMPARE(model()->rowCount(), 0);
    QVERIFY(!pMerge->isVisible());
    QCOMPARE(pMerge->mfTable()->model()->rowCount(), 0);
    QCOMPARE(int(g_pSchedule->mfGetFileState()), 7);
    QVERIFY(!button("Start")->isHidden());
    QVERIFY(button("Continue")->isHidden());
    QVERIFY(button("pushButton")->isEnabled());
    // What the stopped run reported on its way out stays with the visit it belonged to.
    QTest::qWait(50);
    showRows();
    QCOMPARE(model()->rowCount(), 0);
}

void TestScanUi::reloadStoredScan_data()
{
    addBoolRows("bStopped", "finished scan lists its rows once", "stopped scan goes on");
}

// "加载扫描历史" lists every stored row at once and scans on from the stored position: a stopped scan finds the
// fragments it had not finished, a finished one nothing new; either way nothing is listed or stored twice.
void TestScanUi::reloadStoredScan()
{
    QFETCH(bool, bStopped);
    openWindow();
    if (bStopped)
        stopInTheHole();
    else
        startScan(m_strImage);
    waitForScanEnd();
    leave();

    g_pSchedule->mfOpen("Save", false);
    const QVector<SStored> before = storedFragments();
    g_pSchedule->mfClose();
    QVERIFY(before.size() > 10);
    m_pSource->findChild<QPushButton*>(QStringLiteral("SelectSaveFile"))->click();
    QVERIFY(m_pPage->isVisible());
    QCOMPARE(model()->rowCount(), before.size());
    QCOMPARE(qint32(model()->mfRecord(before.size() - 1).iId), qint32(before.last().iId));
    QVERIFY(button("Pause")->isVisible());
    waitForScanEnd();
    showRows();

    const QVector<SStored> after = storedFragments();
    QCOMPARE(model()->rowCount(), after.size());
    QVERIFY(extentsDisjoint(after));
    if (bStopped)
        QVERIFY(after.size() > before.size());
    else
        QCOMPARE(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i)
        QCOMPARE(qint32(model()->mfRecord(i).iId), i + 1);
    for (int i = 0; i < before.size(); ++i)
        QCOMPARE(QByteArray::fromRawData(reinterpret_cast<const char*>(&after.at(i).record), sizeof(SFragmentRecord)),
            QByteArray::fromRawData(reinterpret_cast<const char*>(&before.at(i).record), sizeof(SFragmentRecord)));
}

// The settings a scan was started with are the stored scan's: a scan stopped in the hole, left and reloaded while
// the dialog and the start dialog say otherwise goes on with its version, time window, fixed minimum and export
// folder, and ends with what the same scan uninterrupted stores and exports.
void TestScanUi::settingsSurviveReload()
{
    SExportInfo settings;
    settings.uStartTime = m_uFirstTime + (m_uLastTime - m_uFirstTime) / 3;
    settings.i64FixedMinimum = 48 * 1024;
    settings.bExport = true;
    // Not the default either: one slot for all, as a store of an earlier version goes on.
    settings.bCamerasApart = false;
    const auto scanOnce = [&](const QString& folder, bool bStop) {
        QVERIFY(QDir().mkpath(folder) && QDir::setCurrent(folder));
        settings.strFolder = QDir(folder).filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(settings.strFolder));
        openWindow();
        m_pWindow->findChild<SetExportInfo*>()->mfSetExportInfo(settings);
        if (bStop)
            stopInTheHole();
        else
            startScan(m_strSlowImage);
        waitForScanEnd();
    };
    scanOnce(m_pWorkDir->filePath(QStringLiteral("uninterrupted")), false);
    const QVector<SStored> reference = storedFragments();
    const QString summary = labelText("ScanSummary");
    const QString why = m_pPage->findChild<QLabel*>(QStringLiteral("ScanSummary"))->toolTip();
    leave();
    m_pWindow.reset();
    QVERIFY(reference.size() > 3);
    for (const SStored& fragment : reference) {
        QVERIFY(fragment.record.i64Size >= settings.i64FixedMinimum);
        QVERIFY(fragment.record.uEndTime >= settings.uStartTime);
    }
    QVERIFY2(summary.contains(QString::fromUtf8("共 %1 个片段").arg(reference.size())), qPrintable(summary));
    QVERIFY2(why.contains(QString::fromUtf8("个小于最小大小")), qPrintable(why));

    scanOnce(m_pWorkDir->filePath(QStringLiteral("stopped")), true);
    leave();
    boxTexts();
    m_pWindow->findChild<SetExportInfo*>()->mfSetExportInfo(SExportInfo());
    g_iVideoType = 9;
    m_pSource->findChild<QPushButton*>(QStringLiteral("SelectSaveFile"))->click();
    QVERIFY(m_pPage->isVisible());
    QCOMPARE(boxTexts(), QStringList { QString::fromUtf8("此扫描按 WFS 0.2 开始，将按该版本继续扫描。") });
    QCOMPARE(widget("ScanVersion")->property("text").toString(), QStringLiteral("WFS 0.2"));
    const SExportInfo shown = m_pWindow->findChild<SetExportInfo*>()->mfGetExportInfo();
    QCOMPARE(shown.uStartTime, settings.uStartTime);
    QCOMPARE(shown.i64FixedMinimum, settings.i64FixedMinimum);
    QVERIFY(shown.bExport);
    QCOMPARE(shown.strFolder, settings.strFolder);
    QVERIFY(!shown.bCamerasApart);
    waitForScanEnd();
    const QVector<SStored> resumed = storedFragments();
    QCOMPARE(resumed.size(), reference.size());
    for (int i = 0; i < resumed.size(); ++i) {
        QCOMPARE(resumed.at(i).extents.size(), reference.at(i).extents.size());
        QCOMPARE(qint64(resumed.at(i).record.i64Size), qint64(reference.at(i).record.i64Size));
        QCOMPARE(quint32(resumed.at(i).record.uStartTime), quint32(reference.at(i).record.uStartTime));
    }
    QCOMPARE(QDir(settings.strFolder).entryList(QDir::Files).size(), reference.size());
    leave();
    QCOMPARE(g_iVideoType.load(), 9);
}

// The growing minimum size follows from the store, not from what the window did before: the same image scanned
// twice in one session keeps the same fragments (the second scan used to start from the first's 100 KiB).
void TestScanUi::secondScanKeepsWhatTheFirstKept()
{
    openWindow();
    startScan(m_strShort);
    waitForScanEnd();
    const QVector<SStored> first = storedFragments();
    leave();
    QVERIFY(first.size() > 10);
    // Some of what is kept lies below the 100 KiB the minimum reaches: a second scan from there would drop it.
    QVERIFY(std::any_of(first.cbegin(), first.cend(), [](const SStored& f) { return f.record.i64Size < 102400; }));
    startScan(m_strShort);
    waitForScanEnd();
    const QVector<SStored> second = storedFragments();
    QCOMPARE(second.size(), first.size());
    for (int i = 0; i < first.size(); ++i)
        QCOMPARE(QByteArray::fromRawData(reinterpret_cast<const char*>(&second.at(i).record), sizeof(SFragmentRecord)),
            QByteArray::fromRawData(reinterpret_cast<const char*>(&first.at(i).record), sizeof(SFragmentRecord)));
    leave();
}

// One state at a time, and the bar where the scan got to: paused and stopped scans keep their percentage, only a
// finished one shows 100 %, and a scan whose source is gone says so.
void TestScanUi::scanStates()
{
    openWindow();
    startScan(m_strZeros);
    QCOMPARE(labelText("Scaning"), QString::fromUtf8("扫描中"));
    QTRY_VERIFY((m_pPage->slotUpdataUi(), progressText() != QStringLiteral("0.0%")));
    QVERIFY2(labelText("ScanSummary").contains(QStringLiteral("MB/s")), qPrintable(labelText("ScanSummary")));
    button("Pause")->click();
    QCOMPARE(labelText("Scaning"), QString::fromUtf8("已暂停"));
    const QString paused = progressText();
    QTest::qWait(50);
    m_pPage->slotUpdataUi();
    QCOMPARE(progressText(), paused);
    button("Continue")->click();
    QCOMPARE(labelText("Scaning"), QString::fromUtf8("扫描中"));
    button("Stop")->click();
    QCOMPARE(labelText("Scaning"), QString::fromUtf8("已停止"));
    waitForScanEnd();
    const double stopped = progressText().chopped(1).toDouble();
    QVERIFY2(stopped > 0.0 && stopped < 100.0, qPrintable(progressText()));
    leave();

    startScan(m_strImage);
    waitForScanEnd();
    QCOMPARE(labelText("Scaning"), QString::fromUtf8("扫描完成"));
    QCOMPARE(progressText(), QStringLiteral("100.0%"));
    leave();

    const QString copy = m_pWorkDir->filePath(QStringLiteral("gone.bin"));
    storeScanOfGoneImage(copy);
    QCOMPARE(labelText("Scaning"), QString::fromUtf8("扫描出错：无法读取扫描源"));
    const QString why = m_pPage->findChild<QLabel*>(QStringLiteral("Scaning"))->toolTip();
    QVERIFY2(why.contains(QDir(copy).absolutePath()), qPrintable(why));
    QCOMPARE(progressText(), QStringLiteral("0.0%"));
    QVERIFY(model()->rowCount() > 0);
    leave();
}

void TestScanUi::startAfterFinishAsks_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("No keeps the finished scan") << int(QMessageBox::No);
    QTest::newRow("Yes scans the sources anew") << int(QMessageBox::Yes);
}

// ▶ on a finished scan asks; a new scan of the same sources replaces the stored one: nothing is stored twice.
void TestScanUi::startAfterFinishAsks()
{
    QFETCH(int, answer);
    openWindow();
    startScan(m_strImage);
    waitForScanEnd();
    const QVector<SStored> first = storedFragments();
    boxTexts();
    CMessageBox::mfQueueAnswer(QMessageBox::StandardButton(answer));
    button("Start")->click();
    const QList<CMessageBox::SRecord> boxes = CMessageBox::mfTakeRecords();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.at(0).strText.startsWith(QString::fromUtf8("扫描已完成。要重新扫描相同的扫描源吗？")),
        qPrintable(boxes.at(0).strText));
    QCOMPARE(boxes.at(0).defaultButton, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        waitForScanEnd();
    QCOMPARE(labelText("Scaning"), QString::fromUtf8("扫描完成"));
    const QVector<SStored> now = storedFragments();
    QCOMPARE(now.size(), first.size());
    QCOMPARE(model()->rowCount(), first.size());
    for (int i = 0; i < now.size(); ++i)
        QCOMPARE(QByteArray::fromRawData(reinterpret_cast<const char*>(&now.at(i).record), sizeof(SFragmentRecord)),
            QByteArray::fromRawData(reinterpret_cast<const char*>(&first.at(i).record), sizeof(SFragmentRecord)));
    // A new scan keeps the scan before it as the store's backup.
    QCOMPARE(QFile::exists(QStringLiteral("Save/fragment_1old")), answer == QMessageBox::Yes);
    leave();
}

// A time window set on the source page belongs to the scan it starts: shown on the results page while that scan is
// shown, and not carried into the next new scan.
void TestScanUi::settingsBelongToOneScan()
{
    openWindow();
    SetExportInfo* pSettings = m_pWindow->findChild<SetExportInfo*>();
    m_pSource->findChild<QPushButton*>(QStringLiteral("ScanSettings"))->click();
    QVERIFY(pSettings->isVisible());
    SExportInfo window;
    window.uStartTime = m_uFirstTime + (m_uLastTime - m_uFirstTime) / 2;
    pSettings->mfSetExportInfo(window);
    pSettings->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    QVERIFY2(m_pSource->findChild<QLabel*>(QStringLiteral("ScanSettingsText"))
                 ->text()
                 .contains(QString::fromUtf8("时间范围")),
        "the source page shows the settings the next scan starts with");
    startScan(m_strImage);
    QVERIFY2(labelText("ScanSettingsText").contains(QString::fromUtf8("时间范围")),
        qPrintable(labelText("ScanSettingsText")));
    waitForScanEnd();
    const QVector<SStored> windowed = storedFragments();
    for (const SStored& fragment : windowed)
        QVERIFY(fragment.record.uEndTime >= window.uStartTime);
    leave();
    QCOMPARE(m_pSource->findChild<QLabel*>(QStringLiteral("ScanSettingsText"))->text(), QString());

    startScan(m_strImage);
    QCOMPARE(labelText("ScanSettingsText"), QString());
    waitForScanEnd();
    QVERIFY(storedFragments().size() > windowed.size());
    QCOMPARE(pSettings->mfGetExportInfo().uStartTime, SExportInfo().uStartTime);
    leave();
}

// A stored scan whose image is gone: reloading names the source and the system's reason, and so do every attempt
// to play or export one of its fragments.
void TestScanUi::missingSourceIsNamed()
{
    const QString copy = m_pWorkDir->filePath(QStringLiteral("gone.bin"));
    openWindow();
    storeScanOfGoneImage(copy);
    QStringList texts = boxTexts();
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.at(0).contains(QDir(copy).absolutePath()) && texts.at(0).contains(QStringLiteral("No such file")),
        qPrintable(texts.at(0)));
    QVERIFY(model()->rowCount() > 0);

    m_pPage->slotDoubleClicked(m_pPage->findChild<DropTableView*>()->model()->index(0, 0));
    texts = boxTexts();
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.at(0).contains(QString::fromUtf8("无法播放：扫描源未打开"))
            && texts.at(0).contains(QDir(copy).absolutePath()),
        qPrintable(texts.at(0)));
    QVERIFY(!widget("PlayWin")->isVisible());

    CFileDialog::mfTakeRecords();
    m_pPage->findChild<DropTableView*>()->selectRow(0);
    button("Exprot")->click();
    texts = boxTexts();
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.at(0).contains(QString::fromUtf8("扫描源未打开")) && texts.at(0).contains(QDir(copy).absolutePath()),
        qPrintable(texts.at(0)));
    QCOMPARE(CFileDialog::mfTakeRecords().size(), 0);
    QCOMPARE(progressDialogCount(), 0);
    leave();
}

// A header click sorts by its column, newest or largest first, the next click the other way, with Qt's arrow.
void TestScanUi::headerClicksToggleTheOrder()
{
    openWindow();
    startScan(m_strImage);
    waitForScanEnd();
    DropTableView* pTable = m_pPage->findChild<DropTableView*>();
    QHeaderView* pHeader = pTable->horizontalHeader();
    QVERIFY(pHeader->isSortIndicatorShown());
    const auto clickSize = [&] {
        QTest::mouseClick(pHeader->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(pHeader->sectionViewportPosition(CTableModel::kSize) + 10, pHeader->height() / 2));
    };
    qint64 i64Largest = 0;
    qint64 i64Smallest = std::numeric_limits<qint64>::max();
    for (int i = 0; i < model()->rowCount(); ++i) {
        // A copy: the row is packed, and qMax binds references.
        const qint64 i64Size = model()->mfRecord(i).i64Size;
        i64Largest = qMax(i64Largest, i64Size);
        i64Smallest = qMin(i64Smallest, i64Size);
    }
    const auto topSize = [&] {
        return qint64(model()->mfRecord(pTable->mfProxy()->mapToSource(pTable->model()->index(0, 0)).row()).i64Size);
    };
    clickSize();
    QCOMPARE(pHeader->sortIndicatorSection(), int(CTableModel::kSize));
    QCOMPARE(pHeader->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(topSize(), i64Largest);
    clickSize();
    QCOMPARE(pHeader->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(topSize(), i64Smallest);
    clickSize();
    QCOMPARE(pHeader->sortIndicatorOrder(), Qt::DescendingOrder);
    leave();
}

void TestScanUi::changedSourceNeedsConsent_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("No reads nothing") << int(QMessageBox::No);
    QTest::newRow("Yes reads it anyway") << int(QMessageBox::Yes);
}

// A stored scan reloaded after its image was replaced by a longer one: the page says so and reads the source only
// when the user agrees; the stored rows are listed either way.
void TestScanUi::changedSourceNeedsConsent()
{
    QFETCH(int, answer);
    const QString copy = m_pWorkDir->filePath(QStringLiteral("copy.bin"));
    QVERIFY(QFile::copy(m_strImage, copy));
    openWindow();
    startScan(copy);
    waitForScanEnd();
    leave();
    boxTexts();
    QFile image(copy);
    QVERIFY(image.open(QIODevice::Append) && image.write(QByteArray(512, '\0')) == 512);
    image.close();

    CMessageBox::mfQueueAnswer(QMessageBox::StandardButton(answer));
    m_pSource->findChild<QPushButton*>(QStringLiteral("SelectSaveFile"))->click();
    QVERIFY(m_pPage->isVisible());
    const QList<CMessageBox::SRecord> boxes = CMessageBox::mfTakeRecords();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.at(0).strText.contains(QString::fromUtf8("扫描源与扫描时不同")), qPrintable(boxes.at(0).strText));
    QVERIFY2(boxes.at(0).strText.contains(QDir(copy).absolutePath()), qPrintable(boxes.at(0).strText));
    QCOMPARE(boxes.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
    QVERIFY(model()->rowCount() > 0);
    QCOMPARE(button("Pause")->isVisible(), answer == QMessageBox::Yes);
    if (answer == QMessageBox::Yes)
        waitForScanEnd();
    leave();
}

// A stored scan reloaded whose index file cannot take a byte more (/dev/full): once the scan's first fragment
// fails to be stored, the scan stops and the user is told why, once.
void TestScanUi::storeThatCannotBeWritten()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    openWindow();
    stopInTheHole();
    waitForScanEnd();
    leave();
    boxTexts();
    const QString index = m_pWorkDir->filePath(QStringLiteral("Save/fragment_1"));
    QVERIFY(QFile::remove(index) && QFile::link(QStringLiteral("/dev/full"), index));

    m_pSource->findChild<QPushButton*>(QStringLiteral("SelectSaveFile"))->click();
    QVERIFY(m_pPage->isVisible());
    QStringList texts;
    QTRY_VERIFY_WITH_TIMEOUT((m_pPage->slotUpdataUi(), texts += boxTexts(), !texts.isEmpty()), 60000);
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.at(0).startsWith(QString::fromUtf8("扫描记录保存失败，扫描已停止：")), qPrintable(texts.at(0)));
    QVERIFY2(texts.at(0).contains(QStringLiteral("No space left on device")), qPrintable(texts.at(0)));
    QTRY_VERIFY(button("Start")->isVisible());
    QVERIFY(!button("Pause")->isVisible());
    showRows();
    QCOMPARE(boxTexts(), QStringList());
    leave();
}

// With "扫描中导出" set before the scan, every kept fragment is written into the folder by the scan itself.
void TestScanUi::reportButton_data()
{
    QTest::addColumn<QString>("strPicked");
    QTest::addColumn<QString>("strWritten"); // empty: nothing may be written
    QTest::newRow("no suffix: HTML") << QStringLiteral("report") << QStringLiteral("report.html");
    QTest::newRow("csv") << QStringLiteral("report.csv") << QStringLiteral("report.csv");
    QTest::newRow("json") << QStringLiteral("report.JSON") << QStringLiteral("report.JSON");
    QTest::newRow("folder missing") << QStringLiteral("missing/report.json") << QString();
}

// The report button writes the stored scan's report on a worker, in the format of the suffix picked, with the
// digest of the file exported on this visit; the button is back once the report has been written or has failed.
void TestScanUi::reportButton()
{
    QFETCH(QString, strPicked);
    QFETCH(QString, strWritten);
    openWindow();
    startScan(m_strImage);
    waitForScanEnd();
    showRows();
    const QVector<SStored> stored = storedFragments();
    QVERIFY(!stored.isEmpty());
    const QString folder = m_pWorkDir->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    DropTableView* pTable = m_pPage->findChild<DropTableView*>();
    pTable->selectRow(0);
    const qint32 iId = model()->mfRecord(pTable->mfProxy()->mapToSource(pTable->mfProxy()->index(0, 0)).row()).iId;
    CFileDialog::mfQueuePaths({ folder });
    button("Exprot")->click();
    QTRY_VERIFY_WITH_TIMEOUT((m_pPage->slotUpdataUi(), progressDialogCount() == 0), 30000);
    const QByteArray digest
        = QCryptographicHash::hash(fileBytes(exportedName(folder, stored.at(iId - 1))), QCryptographicHash::Sha256)
              .toHex();
    boxTexts();
    CFileDialog::mfTakeRecords();

    CFileDialog::mfQueuePaths({ m_pWorkDir->filePath(strPicked) });
    button("Report")->click();
    QCOMPARE(CFileDialog::mfTakeRecords().at(0).strCaption, QString::fromUtf8("保存报告"));
    QTRY_VERIFY(button("Report")->isEnabled());
    const QStringList texts = boxTexts();
    QCOMPARE(texts.size(), 1);
    if (strWritten.isEmpty()) {
        QVERIFY2(texts.at(0).startsWith(QString::fromUtf8("报告保存失败：")), qPrintable(texts.at(0)));
        QVERIFY(!QFileInfo::exists(m_pWorkDir->filePath(strPicked)));
    } else {
        QCOMPARE(texts.at(0), QString::fromUtf8("报告已保存"));
        const QByteArray report = fileBytes(m_pWorkDir->filePath(strWritten));
        QVERIFY2(report.contains(digest), report.left(400).constData());
    }
    leave();
}

void TestScanUi::exportWhileScanning()
{
    openWindow();
    const QString folder = m_pWorkDir->filePath(QStringLiteral("live"));
    QVERIFY(QDir().mkpath(folder));
    button("SetExportInfo")->click();
    SetExportInfo* pSettings = m_pWindow->findChild<SetExportInfo*>();
    QVERIFY(pSettings->isVisible());
    CFileDialog::mfQueuePaths({ folder });
    pSettings->findChild<QPushButton*>(QStringLiteral("pushButton_2"))->click();
    QVERIFY(!pSettings->isVisible());
    QCOMPARE(boxTexts(), QStringList { QString::fromUtf8("成功") });

    startScan(m_strImage);
    waitForScanEnd();
    QCOMPARE(g_iExporterCount.load(), 0);
    const QVector<SStored> stored = storedFragments();
    QVERIFY(stored.size() > 10);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), stored.size());
    for (const SStored& fragment : stored)
        QCOMPARE(fileBytes(exportedName(folder, fragment)), bytesOf(m_image, fragment.extents));
}

// Export while scanning set on a stopped scan writes what the scan had found before too, not only what it finds next.
void TestScanUi::exportSetAfterAStopCoversWhatWasFound()
{
    openWindow();
    stopInTheHole();
    waitForScanEnd();
    const int iFound = storedFragments().size();
    QVERIFY(iFound > 10);
    const QString folder = m_pWorkDir->filePath(QStringLiteral("later"));
    QVERIFY(QDir().mkpath(folder));
    button("SetExportInfo")->click();
    SetExportInfo* pSettings = m_pWindow->findChild<SetExportInfo*>();
    CFileDialog::mfQueuePaths({ folder });
    pSettings->findChild<QPushButton*>(QStringLiteral("pushButton_2"))->click();
    QCOMPARE(boxTexts(), QStringList { QString::fromUtf8("成功") });
    button("Start")->click();
    waitForScanEnd();
    QTRY_COMPARE_WITH_TIMEOUT(progressDialogCount(), 0, 30000);
    QCOMPARE(g_iExporterCount.load(), 0);
    QVERIFY(boxTexts().contains(QString::fromUtf8("成功")));
    const QVector<SStored> stored = storedFragments();
    QVERIFY(stored.size() > iFound);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), stored.size());
    for (const SStored& fragment : stored)
        QCOMPARE(fileBytes(exportedName(folder, fragment)), bytesOf(m_image, fragment.extents));
    leave();
}

// Double-clicking the first shown row of a table sorted by name (latest start first) plays that fragment; the
// video area shows while it plays and gives way to the picture when it has been stopped.
void TestScanUi::doubleClickPlaysShownRow()
{
    openWindow();
    startScan(m_strImage);
    waitForScanEnd();
    showRows();
    DropTableView* pTable = m_pPage->findChild<DropTableView*>();
    QHeaderView* pHeader = pTable->horizontalHeader();
    QTest::mouseClick(pHeader->viewport(), Qt::LeftButton, Qt::NoModifier,
        QPoint(pHeader->sectionViewportPosition(CTableModel::kName) + 10, pHeader->height() / 2));
    qint32 iLatest = 0;
    quint32 uLatest = 0;
    for (int i = 0; i < model()->rowCount(); ++i) {
        if (model()->mfRecord(i).uStartTime > uLatest) {
            uLatest = model()->mfRecord(i).uStartTime;
            iLatest = model()->mfRecord(i).iId;
        }
    }
    QVERIFY(iLatest != model()->mfRecord(0).iId);

    QSignalSpy played(m_pPage, &ScanUi::signalPlayVideo);
    const QRect cell = pTable->visualRect(pTable->model()->index(0, CTableModel::kName));
    // A double click as the system delivers it: press and release, then the double click.
    QTest::mouseClick(pTable->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(pTable->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QCOMPARE(played.count(), 1);
    QCOMPARE(played.at(0).at(0).value<long>(), long(iLatest));
    QVERIFY(widget("PlayWin")->isVisible());
    QVERIFY(!widget("ShowBg")->isVisible());
    QVERIFY(button("PausePlay")->isVisible());
    QVERIFY(!button("ContinuePlay")->isVisible());
    button("PausePlay")->click();
    QVERIFY(button("ContinuePlay")->isVisible());
    QVERIFY(!button("PausePlay")->isVisible());
    button("StopPlay")->click();
    QTRY_VERIFY(widget("ShowBg")->isVisible());
    QVERIFY(!widget("PlayWin")->isVisible());
    QVERIFY(CMessageBox::mfTakeRecords().isEmpty());
}

// The scan's thumbnails: a tooltip of every row that has one, and the picture of the one selected row in the
// video area while nothing plays. A reload makes only the missing ones and shows them when they come.
void TestScanUi::thumbnailsInTableAndPlayArea()
{
    openWindow();
    startScan(m_strImage);
    waitForScanEnd();
    showRows();
    const int iRows = model()->rowCount();
    QVERIFY(iRows > 10);
    QTRY_COMPARE_WITH_TIMEOUT(QDir(QStringLiteral("thumb")).entryList(QDir::Files).size(), iRows, 30000);

    DropTableView* pTable = m_pPage->findChild<DropTableView*>();
    const auto idAt = [&](int iRow) {
        return model()->mfRecord(pTable->mfProxy()->mapToSource(pTable->model()->index(iRow, 0)).row()).iId;
    };
    const auto click = [&](int iRow, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(pTable->viewport(), Qt::LeftButton, modifiers,
            pTable->visualRect(pTable->model()->index(iRow, CTableModel::kName)).center());
    };
    QLabel* pThumb = m_pPage->findChild<QLabel*>(QStringLiteral("ShowThumb"));
    QVERIFY(pThumb && !pThumb->isVisible() && widget("widget_14")->isVisible());

    const QString tip = pTable->model()->index(1, CTableModel::kSize).data(Qt::ToolTipRole).toString();
    QTextDocument document;
    document.setHtml(tip);
    QVERIFY2(document.idealWidth() >= 160, qPrintable(tip));

    click(1, Qt::NoModifier);
    QVERIFY(pThumb->isVisible());
    QVERIFY(!widget("widget_14")->isVisible());
    const QImage file(ThumbnailFilePath(QStringLiteral("thumb"), idAt(1)));
    QCOMPARE(pThumb->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32),
        file.convertToFormat(QImage::Format_RGB32));
    click(2, Qt::ControlModifier);
    QVERIFY(!pThumb->isVisible());
    QVERIFY(widget("widget_14")->isVisible());

    const qint32 iMissing = idAt(3);
    const qint32 iKept = idAt(4);
    const QString kept = ThumbnailFilePath(QStringLiteral("thumb"), iKept);
    const QDateTime old(QDate(2001, 1, 1), QTime(12, 0), Qt::UTC);
    QFile keptFile(kept);
    QVERIFY(keptFile.open(QIODevice::ReadWrite) && keptFile.setFileTime(old, QFileDevice::FileModificationTime));
    keptFile.close();
    QVERIFY(QFile::remove(ThumbnailFilePath(QStringLiteral("thumb"), iMissing)));
    QVERIFY(!pTable->model()->index(3, CTableModel::kSize).data(Qt::ToolTipRole).isValid());
    click(3, Qt::NoModifier);
    QVERIFY(!pThumb->isVisible());
    QVERIFY(widget("widget_14")->isVisible());

    leave();
    QVERIFY(!pThumb->isVisible());
    m_pSource->findChild<QPushButton*>(QStringLiteral("SelectSaveFile"))->click();
    QVERIFY(m_pPage->isVisible());
    for (int iRow = 0; iRow < pTable->model()->rowCount(); ++iRow) {
        if (idAt(iRow) == iMissing)
            click(iRow, Qt::NoModifier);
    }
    QTRY_VERIFY_WITH_TIMEOUT(pThumb->isVisible(), 30000);
    QVERIFY(QFileInfo::exists(ThumbnailFilePath(QStringLiteral("thumb"), iMissing)));
    QCOMPARE(QFileInfo(kept).fileTime(QFileDevice::FileModificationTime), old);
    waitForScanEnd();
}

// Whether cameras are kept apart is the scan's from its beginning: switched after a stop, the scan goes on as it
// began, stores that, and says so; the dialog shows it again.
void TestScanUi::camerasModeFixedOnceBegun()
{
    openWindow();
    SetExportInfo* pSettings = m_pWindow->findChild<SetExportInfo*>();
    QVERIFY(pSettings->mfGetExportInfo().bCamerasApart);
    stopInTheHole();
    waitForScanEnd();
    boxTexts();
    SExportInfo changed = pSettings->mfGetExportInfo();
    changed.bCamerasApart = false;
    pSettings->mfSetExportInfo(changed);
    button("Start")->click();
    QCOMPARE(boxTexts(),
        QStringList {
            QString::fromUtf8("是否区分摄像机在扫描开始后不能更改，此扫描按开始时的设置继续。要更改，请重新扫描。") });
    QVERIFY(pSettings->mfGetExportInfo().bCamerasApart);
    waitForScanEnd();
    SScanSettings stored;
    QString note;
    QVERIFY(g_pSchedule->mfLoadSettings(&stored, &note));
    QVERIFY(stored.info.bCamerasApart);
    leave();
}

QTEST_MAIN(TestScanUi)
#include "tst_scanui.moc"
