#include "GUI/CFileDialog.h"
#include "GUI/CMessageBox.h"
#include "export/SetExportInfo.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

QDateTimeEdit* editor(SetExportInfo& dialog, const char* pName)
{
    return dialog.findChild<QDateTimeEdit*>(QLatin1String(pName));
}

void click(SetExportInfo& dialog, const char* pName)
{
    dialog.findChild<QPushButton*>(QLatin1String(pName))->click();
}

void setWindow(SetExportInfo& dialog, quint32 uStart, quint32 uEnd)
{
    editor(dialog, "StartTime")->setDateTime(QDateTime::fromSecsSinceEpoch(uStart));
    editor(dialog, "EndTime")->setDateTime(QDateTime::fromSecsSinceEpoch(uEnd));
}

QStringList boxTexts()
{
    QStringList texts;
    for (const CMessageBox::SRecord& box : CMessageBox::mfTakeRecords()) {
        if (box.strTitle != QString::fromUtf8("提示 ") || box.buttons != QMessageBox::Yes || box.bHasParent)
            texts.append(QStringLiteral("unexpected box"));
        texts.append(box.strText);
    }
    return texts;
}

const quint32 kStart = 1600000000;

} // namespace

class TestSetExportInfo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaults();
    void endBeforeStart_data();
    void endBeforeStart();
    void timeWindowOnly();
    void exportWhileScanningThenWindowOnly();
    void cancelledFolderKeepsSettings();
};

void TestSetExportInfo::init()
{
    CMessageBox::mfSetTestMode(true);
    CFileDialog::mfSetTestMode(true);
}

void TestSetExportInfo::cleanup()
{
    CMessageBox::mfSetTestMode(false);
    CFileDialog::mfSetTestMode(false);
}

void TestSetExportInfo::defaults()
{
    SetExportInfo dialog;
    QCOMPARE(dialog.size(), QSize(235, 147));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label"))->text(), QString::fromUtf8("开始时间"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label_2"))->text(), QString::fromUtf8("结束时间"));
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("pushButton"))->text(), QString::fromUtf8("限制保存"));
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("pushButton_2"))->text(), QString::fromUtf8("扫描中导出"));
    // 1970-01-01 00:00:01 and 2106-02-07 06:28:15 UTC in the tests' zone, UTC + 8 h.
    QCOMPARE(editor(dialog, "StartTime")->text(), QStringLiteral("1970-01-01 08:00:01"));
    QCOMPARE(editor(dialog, "EndTime")->text(), QStringLiteral("2106-02-07 14:28:15"));
    const SExportInfo& info = dialog.mfGetExportInfo();
    QCOMPARE(info.uStartTime, 1u);
    QCOMPARE(info.uEndTime, 4294967295u);
    QVERIFY(!info.bExport);
    QVERIFY(info.strFolder.isEmpty());
}

void TestSetExportInfo::endBeforeStart_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::newRow("限制保存") << QByteArray("pushButton");
    QTest::newRow("扫描中导出") << QByteArray("pushButton_2");
}

void TestSetExportInfo::endBeforeStart()
{
    QFETCH(QByteArray, button);
    SetExportInfo dialog;
    dialog.show();
    CFileDialog::mfQueuePaths({ QStringLiteral("/tmp") });
    setWindow(dialog, kStart, kStart - 1);
    click(dialog, button.constData());
    QCOMPARE(boxTexts(), QStringList({ QString::fromUtf8("参数设置错误") }));
    QVERIFY(CFileDialog::mfTakeRecords().isEmpty());
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.mfGetExportInfo().uStartTime, 1u);
    QCOMPARE(dialog.mfGetExportInfo().uEndTime, 4294967295u);
    QVERIFY(!dialog.mfGetExportInfo().bExport);
}

void TestSetExportInfo::timeWindowOnly()
{
    SetExportInfo dialog;
    dialog.show();
    // An end equal to the start is a window of one second.
    setWindow(dialog, kStart, kStart);
    click(dialog, "pushButton");
    QCOMPARE(boxTexts(), QStringList({ QString::fromUtf8("成功") }));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.mfGetExportInfo().uStartTime, kStart);
    QCOMPARE(dialog.mfGetExportInfo().uEndTime, kStart);
    QVERIFY(!dialog.mfGetExportInfo().bExport);
    QVERIFY(CFileDialog::mfTakeRecords().isEmpty());
}

void TestSetExportInfo::exportWhileScanningThenWindowOnly()
{
    SetExportInfo dialog;
    dialog.show();
    setWindow(dialog, kStart, kStart + 3600);
    CFileDialog::mfQueuePaths({ QStringLiteral("/srv/out") });
    click(dialog, "pushButton_2");
    QCOMPARE(boxTexts(), QStringList({ QString::fromUtf8("成功") }));
    const QList<CFileDialog::SRecord> asked = CFileDialog::mfTakeRecords();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).strCaption, QString::fromUtf8("请选择保存路径"));
    QCOMPARE(asked.at(0).strDir, QStringLiteral("home"));
    QVERIFY(asked.at(0).bHasParent);
    QVERIFY(!dialog.isVisible());
    QVERIFY(dialog.mfGetExportInfo().bExport);
    QCOMPARE(dialog.mfGetExportInfo().strFolder, QStringLiteral("/srv/out"));
    QCOMPARE(dialog.mfGetExportInfo().uEndTime, kStart + 3600);

    dialog.show();
    click(dialog, "pushButton");
    QCOMPARE(boxTexts(), QStringList({ QString::fromUtf8("成功") }));
    QVERIFY(!dialog.mfGetExportInfo().bExport);
    QCOMPARE(dialog.mfGetExportInfo().uStartTime, kStart);
}

void TestSetExportInfo::cancelledFolderKeepsSettings()
{
    SetExportInfo dialog;
    dialog.show();
    setWindow(dialog, kStart, kStart + 60);
    CFileDialog::mfQueuePaths({ QStringLiteral("/srv/first") });
    click(dialog, "pushButton_2");
    boxTexts();
    dialog.show();
    setWindow(dialog, kStart + 100, kStart + 200);
    click(dialog, "pushButton_2");
    QCOMPARE(CFileDialog::mfTakeRecords().size(), 2);
    QVERIFY(boxTexts().isEmpty());
    QVERIFY(dialog.isVisible());
    const SExportInfo& info = dialog.mfGetExportInfo();
    QVERIFY(info.bExport);
    QCOMPARE(info.strFolder, QStringLiteral("/srv/first"));
    QCOMPARE(info.uStartTime, kStart);
    QCOMPARE(info.uEndTime, kStart + 60);
}

QTEST_MAIN(TestSetExportInfo)
#include "tst_setexportinfo.moc"
