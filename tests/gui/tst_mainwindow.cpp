/*
 * Drives a real MainWindow with the events a user would cause and checks what becomes visible.
 * Constructing it shows only the version dialog; the window follows once a version button is
 * pushed and the event loop has run, so tests of the open window go through answerVersionDialog()
 * first. From there they follow the signals between the source and result pages, the mouse
 * handling of the title bar and the question at closing. CMessageBox is in test mode, where
 * answers are queued beforehand and questions are read back as records.
 */
#include "BodyUI/SelectUi.h"
#include "CMessageBox.h"
#include "Global.h"
#include "MainWindow.h"
#include "ScanUi.h"
#include "shell/AppSetup.h"
#include "shell/SelectVideoTypeD.h"
#include "shell/TitleBg.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

// The application shell: version dialog, main window, title bar and the page switch between the two pages.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void versionButtonStoresCodeThenShowsWindow_data();
    void versionButtonStoresCodeThenShowsWindow();
    void pageSwitchBothWays();
    void titleDoubleClickSwapsMaxAndNormal();
    void titleBarDrag_data();
    void geometryIsRemembered();
    void titleBarDrag();
    void closeQuestion_data();
    void closeQuestion();
    // Runs the event loop itself, so it comes last.
    void closingVersionDialogFrameQuits();

private:
    static void answerVersionDialog(MainWindow& window);

    QTemporaryDir m_dir;
};

void TestMainWindow::initTestCase()
{
    InitGuiResources();
    InstallFontFallbacks();
    QVERIFY(m_dir.isValid());
    // Whatever is written under a relative name lands in the temporary folder and not where the
    // test was started.
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void TestMainWindow::init()
{
    CMessageBox::mfSetTestMode(true);
}

// A failed check in here returns from this helper only and the calling test goes on, so later
// failures there may start here. The button pushed stores 7, which the constructor has set
// already.
void TestMainWindow::answerVersionDialog(MainWindow& window)
{
    SelectVideoTypeD* dialog = window.findChild<SelectVideoTypeD*>();
    QVERIFY(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("pushButton_3")), Qt::LeftButton);
    QTRY_VERIFY(window.isVisible());
}

void TestMainWindow::versionButtonStoresCodeThenShowsWindow_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::newRow("0.4") << QStringLiteral("pushButton") << QString::fromUtf8("0.4版") << 9;
    QTest::newRow("0.3") << QStringLiteral("pushButton_2") << QString::fromUtf8("0.3版") << 8;
    QTest::newRow("0.2") << QStringLiteral("pushButton_3") << QString::fromUtf8("0.2版") << 7;
}

void TestMainWindow::versionButtonStoresCodeThenShowsWindow()
{
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(int, code);
    // No button stores 0, so the 7 checked next has to come from the constructor. The rows with 9
    // and 8 then show the click changing it.
    g_iVideoType = 0;
    MainWindow window;
    QCOMPARE(g_iVideoType.load(), 7);
    QCOMPARE(window.windowTitle(), QString::fromUtf8("VistrelWFS监控数据恢复"));
    QPointer<SelectVideoTypeD> dialog = window.findChild<SelectVideoTypeD*>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QString::fromUtf8("选择监控类型"));
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    // Gives the event loop a chance to show the window too early; without it the check below would
    // hold even if a show were pending.
    QTest::qWait(20);
    QVERIFY(!window.isVisible());

    QPushButton* pushed = dialog->findChild<QPushButton*>(button);
    QVERIFY(pushed);
    QCOMPARE(pushed->text(), text);
    QTest::mouseClick(pushed, Qt::LeftButton);
    QCOMPARE(g_iVideoType.load(), code);
    // The dialog goes on the next pass of the event loop, and only then does the window appear.
    QVERIFY(!dialog.isNull());
    QVERIFY(!window.isVisible());
    QTRY_VERIFY(window.isVisible());
    QVERIFY(dialog.isNull());
    QVERIFY(window.findChild<SelectUi*>()->isVisible());
    QVERIFY(!window.findChild<ScanUi*>()->isVisible());
}

void TestMainWindow::pageSwitchBothWays()
{
    MainWindow window;
    answerVersionDialog(window);
    SelectUi* source = window.findChild<SelectUi*>();
    ScanUi* results = window.findChild<ScanUi*>();
    QVERIFY(source && results);
    // Puts one fixed entry in place of the machine's own disks, so the page fills the same way
    // everywhere. The disk panel has to be open before the switch, or finding it closed afterwards
    // would prove nothing.
    source->mfSetDiskLister([] {
        SDiskInfo group;
        group.name = QByteArray("其他分区");
        return QList<SDiskInfo> { group };
    });
    QTest::mouseClick(source->findChild<QPushButton*>(QStringLiteral("SelectDisk")), Qt::LeftButton);
    QVERIFY(source->findChild<QWidget*>(QStringLiteral("SelectDiskUi"))->isVisible());

    QSignalSpy resultsShown(results, &CUiWizard::signalShowTheUi);
    QSignalSpy sourceShown(source, &CUiWizard::signalShowTheUi);
    // The pages are switched by their own signals, emitted here directly. The null message has to
    // reach the other page as null, in both directions.
    emit source->signalSelectTast(nullptr);
    QVERIFY(!source->isVisible());
    QVERIFY(results->isVisible());
    QCOMPARE(resultsShown.count(), 1);
    QVERIFY(resultsShown.at(0).at(0).value<void*>() == nullptr);
    QVERIFY(results->mfMessage() == nullptr);

    emit results->signalBackUi(nullptr);
    QVERIFY(source->isVisible());
    QVERIFY(!results->isVisible());
    QCOMPARE(sourceShown.count(), 1);
    QVERIFY(sourceShown.at(0).at(0).value<void*>() == nullptr);
    // Shown again, the source page starts over: empty tree, picture instead of the disk panel.
    QCOMPARE(source->findChild<QTreeWidget*>(QStringLiteral("DiskInfoTree"))->topLevelItemCount(), 0);
    QVERIFY(!source->findChild<QWidget*>(QStringLiteral("SelectDiskUi"))->isVisible());
    QVERIFY(source->findChild<QWidget*>(QStringLiteral("RightBg"))->isVisible());
}

void TestMainWindow::titleDoubleClickSwapsMaxAndNormal()
{
    MainWindow window;
    answerVersionDialog(window);
    TitleBg* bar = window.findChild<TitleBg*>();
    QPushButton* max = bar->findChild<QPushButton*>(QStringLiteral("Max"));
    QPushButton* normal = bar->findChild<QPushButton*>(QStringLiteral("Normal"));
    QVERIFY(max->isVisible());
    QVERIFY(!normal->isVisible());

    QTest::mouseDClick(bar, Qt::RightButton, Qt::NoModifier, QPoint(400, 15));
    QVERIFY(!bar->mfIsMaximised());

    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(400, 15));
    QVERIFY(bar->mfIsMaximised());
    // The bar's own flag and the real window state are checked together, since the two could drift
    // apart. Just one of Max and Normal may be visible, matching that state.
    QVERIFY(window.windowState() & Qt::WindowMaximized);
    QVERIFY(!max->isVisible());
    QVERIFY(normal->isVisible());

    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(400, 15));
    QVERIFY(!bar->mfIsMaximised());
    QVERIFY(!(window.windowState() & Qt::WindowMaximized));
    QVERIFY(max->isVisible());
    QVERIFY(!normal->isVisible());
}

void TestMainWindow::titleBarDrag_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("moves");
    QTest::newRow("left button drags") << int(Qt::LeftButton) << true;
    QTest::newRow("right button does nothing") << int(Qt::RightButton) << false;
}

// Where the window was and how large comes back at the next start.
void TestMainWindow::geometryIsRemembered()
{
    QRect closedAt;
    {
        // Closed and destroyed before the next window is built, as between two runs. The rectangle
        // is read back after it is set, because the window system may adjust what was asked for.
        MainWindow window;
        answerVersionDialog(window);
        window.setGeometry(QRect(120, 90, 900, 600));
        closedAt = window.geometry();
        window.close();
    }
    MainWindow window;
    answerVersionDialog(window);
    QCOMPARE(window.geometry(), closedAt);
}

void TestMainWindow::titleBarDrag()
{
    QFETCH(int, button);
    QFETCH(bool, moves);
    MainWindow window;
    answerVersionDialog(window);
    // Sets a known place first, as a new window may come up where an earlier one was closed. The
    // pointer goes from (340, 42) to (395, 63), so a left drag shifts the frame from (40, 30) by
    // (55, 21) to (95, 51).
    window.move(40, 30);
    TitleBg* bar = window.findChild<TitleBg*>();
    const Qt::MouseButton pressed = Qt::MouseButton(button);
    const QPoint start = window.frameGeometry().topLeft() + QPoint(300, 12);
    const QPoint end = start + QPoint(55, 21);
    QMouseEvent press(QEvent::MouseButtonPress, bar->mapFromGlobal(start), start, pressed, pressed, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    // As in a real drag, the move event names no button as its cause and carries the held one in
    // its button state.
    QMouseEvent move(QEvent::MouseMove, bar->mapFromGlobal(end), end, Qt::NoButton, pressed, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);

    QCOMPARE(window.frameGeometry().topLeft(), moves ? QPoint(95, 51) : QPoint(40, 30));
}

void TestMainWindow::closeQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("stillOpen");
    QTest::newRow("No keeps running") << int(QMessageBox::No) << true;
    QTest::newRow("Yes closes") << int(QMessageBox::Yes) << false;
}

void TestMainWindow::closeQuestion()
{
    QFETCH(int, answer);
    QFETCH(bool, stillOpen);
    MainWindow window;
    answerVersionDialog(window);
    // Has to be queued before the click: mouseClick() returns only after the click is handled, and
    // the question is asked and answered within it. The record can be taken straight afterwards
    // for the same reason.
    CMessageBox::mfQueueAnswer(QMessageBox::StandardButton(answer));
    QTest::mouseClick(window.findChild<TitleBg*>()->findChild<QPushButton*>(QStringLiteral("Close")), Qt::LeftButton);

    const QList<CMessageBox::SRecord> boxes = CMessageBox::mfTakeRecords();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).strTitle, QString::fromUtf8("提示 "));
    QCOMPARE(boxes.at(0).strText, QString::fromUtf8("是否关闭程序?"));
    QCOMPARE(boxes.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(boxes.at(0).defaultButton, QMessageBox::Yes);
    QTest::qWait(20);
    QCOMPARE(window.isVisible(), stillOpen);
}

void TestMainWindow::closingVersionDialogFrameQuits()
{
    MainWindow window;
    QPointer<SelectVideoTypeD> dialog = window.findChild<SelectVideoTypeD*>();
    QVERIFY(dialog);
    // The dialog ends the program itself, not through Qt's last-window rule.
    QApplication::setQuitOnLastWindowClosed(false);
    // Fires once exec() is running; an exit requested before that would have no effect.
    QTimer::singleShot(0, dialog, [dialog] { dialog->close(); });
    QTimer guard;
    guard.setSingleShot(true);
    // If closing the dialog does not end the program, this does so after ten seconds with status
    // 3, so the test fails instead of hanging.
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    guard.start(10000);
    const int status = QCoreApplication::exec();
    guard.stop();
    QApplication::setQuitOnLastWindowClosed(true);
    QCOMPARE(status, 0);
    QVERIFY(!window.isVisible());
    QCOMPARE(g_iVideoType.load(), 7);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
