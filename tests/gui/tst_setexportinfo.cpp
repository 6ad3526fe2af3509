/*
 * Drives the SetExportInfo dialog as a user would, by finding its child widgets by object name and
 * clicking them, then reads the outcome from mfGetExportInfo. Message boxes and folder dialogs run
 * in test mode, switched on before and off after each test function and data row. A folder answer
 * is queued before the click that asks for it, and the records of what was shown are taken
 * afterwards. Taking records also empties them, so a check sees only what came up since the last
 * one. Of the two buttons, pushButton accepts the settings alone, while pushButton_2 also asks for
 * an export folder.
 */
#include "CFileDialog.h"
#include "CMessageBox.h"
#include "CRecentFolders.h"
#include "dialogs/SetExportInfo.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The name must be the widget's object name in the dialog. The callers use the result unchecked,
// so a widget renamed there has to be renamed here too.
QDateTimeEdit* editor(SetExportInfo& dialog, const char* pName)
{
    return dialog.findChild<QDateTimeEdit*>(QLatin1String(pName));
}

QCheckBox* fixedMinimum(SetExportInfo& dialog)
{
    return dialog.findChild<QCheckBox*>(QStringLiteral("FixedMinimum"));
}

QCheckBox* camerasBox(SetExportInfo& dialog)
{
    return dialog.findChild<QCheckBox*>(QStringLiteral("CamerasApart"));
}

QSpinBox* minimumKiB(SetExportInfo& dialog)
{
    return dialog.findChild<QSpinBox*>(QStringLiteral("MinimumKiB"));
}

// What the user leaves in the minimum-size field: 0 unchecks it, a size in KiB checks it with that size.
void setMinimum(SetExportInfo& dialog, int iKiB)
{
    // With 0 the spin box keeps its old number, so a test can show that the check box alone
    // decides whether a fixed minimum applies.
    fixedMinimum(dialog)->setChecked(iKiB > 0);
    // The spin box starts at 1, so a 0 set there would be clamped to 1 KiB instead of meaning "no
    // fixed minimum".
    if (iKiB > 0)
        minimumKiB(dialog)->setValue(iKiB);
}

void click(SetExportInfo& dialog, const char* pName)
{
    dialog.findChild<QPushButton*>(QLatin1String(pName))->click();
}

void setWindow(SetExportInfo& dialog, quint32 uStart, quint32 uEnd)
{
    // fromSecsSinceEpoch takes a 64-bit count and gives local time, so values of quint32 beyond
    // 2^31 stay positive and the editor shows them in the local zone.
    editor(dialog, "StartTime")->setDateTime(QDateTime::fromSecsSinceEpoch(uStart));
    editor(dialog, "EndTime")->setDateTime(QDateTime::fromSecsSinceEpoch(uEnd));
}

// Takes the texts of the boxes shown since the last call. A box with another title, other buttons
// or a parent puts an extra entry before its text: a lone "成功" box with a wrong title gives two
// entries and fails a comparison with one. A single QCOMPARE on the list thus checks number,
// order, text and form of the boxes.
QStringList boxTexts()
{
    QStringList texts;
    for (const CMessageBox::SRecord& box : CMessageBox::mfTakeRecords()) {
        // The blank at the end of the title is part of what is compared.
        if (box.strTitle != QString::fromUtf8("提示 ") || box.buttons != QMessageBox::Ok || box.bHasParent)
            texts.append(QStringLiteral("unexpected box"));
        texts.append(box.strText);
    }
    return texts;
}

// Typed quint32 like the time fields, because QCOMPARE needs the same type on both sides. It lies
// far from both ends of the range, so the offsets used below neither wrap nor get clamped.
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
    void minimumSize_data();
    void minimumSize();
    void camerasApart_data();
    void camerasApart();
};

void TestSetExportInfo::init()
{
    CMessageBox::mfSetTestMode(true);
    CFileDialog::mfSetTestMode(true);
}

void TestSetExportInfo::cleanup()
{
    // QTest runs this after a failed test as well, so test mode does not outlast it.
    CMessageBox::mfSetTestMode(false);
    CFileDialog::mfSetTestMode(false);
}

void TestSetExportInfo::defaults()
{
    SetExportInfo dialog;
    QCOMPARE(dialog.size(), QSize(330, 213));
    QCOMPARE(dialog.windowTitle(), QString::fromUtf8("设置扫描参数"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label"))->text(), QString::fromUtf8("开始时间"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label_2"))->text(), QString::fromUtf8("结束时间"));
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("pushButton"))->text(), QString::fromUtf8("限制保存"));
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("pushButton_2"))->text(), QString::fromUtf8("扫描中导出"));
    QCOMPARE(fixedMinimum(dialog)->text(), QString::fromUtf8("固定最小片段大小"));
    QCOMPARE(minimumKiB(dialog)->suffix(), QStringLiteral(" KiB"));
    QCOMPARE(minimumKiB(dialog)->minimum(), 1);
    QCOMPARE(minimumKiB(dialog)->maximum(), 4194304);
    QCOMPARE(camerasBox(dialog)->text(), QString::fromUtf8("区分摄像机（每路摄像机单独成片段）"));
    QVERIFY(camerasBox(dialog)->isChecked());
    // 1970-01-01 00:00:01 and 2106-02-07 06:28:15 UTC in the tests' zone, UTC + 8 h.
    QCOMPARE(editor(dialog, "StartTime")->text(), QStringLiteral("1970-01-01 08:00:01"));
    QCOMPARE(editor(dialog, "EndTime")->text(), QStringLiteral("2106-02-07 14:28:15"));
    const SExportInfo& info = dialog.mfGetExportInfo();
    // No button has been clicked: a new dialog already holds complete settings, and they match the
    // editors' texts above.
    QCOMPARE(info.uStartTime, 1u);
    QCOMPARE(info.uEndTime, 4294967295u);
    QVERIFY(!info.bExport);
    QVERIFY(info.strFolder.isEmpty());
    // 0 bytes stands for the growing minimum, which the dialog shows as an unchecked box.
    QCOMPARE(info.i64FixedMinimum, qint64(0));
    QVERIFY(info.bCamerasApart);
}

// Both buttons must refuse the same input, so the rows carry the object name to click and are
// named by the button's label.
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
    // Would answer a folder question if one came. The empty record list below shows that the times
    // are checked before the folder is asked for.
    CFileDialog::mfQueuePaths({ QStringLiteral("/tmp") });
    // The smallest wrong window: the end is a single second before the start.
    setWindow(dialog, kStart, kStart - 1);
    // A valid change next to the invalid times, to show that a refused click takes over none of
    // the fields, not only the times.
    setMinimum(dialog, 8);
    click(dialog, button.constData());
    QCOMPARE(boxTexts(), QStringList({ QString::fromUtf8("参数设置错误") }));
    QVERIFY(CFileDialog::mfTakeRecords().isEmpty());
    // The dialog stays open after a refusal, so the user can correct the times.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.mfGetExportInfo().uStartTime, 1u);
    QCOMPARE(dialog.mfGetExportInfo().uEndTime, 4294967295u);
    QVERIFY(!dialog.mfGetExportInfo().bExport);
    QCOMPARE(dialog.mfGetExportInfo().i64FixedMinimum, qint64(0));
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
    QTemporaryDir out;
    QVERIFY(out.isValid());
    CFileDialog::mfQueuePaths({ out.path() });
    // Must be read before the click, since accepting a folder makes it the new start folder.
    const QString startedIn = CRecentFolders::mfFolder(CRecentFolders::kExports);
    click(dialog, "pushButton_2");
    QCOMPARE(boxTexts(), QStringList({ QString::fromUtf8("成功") }));
    // Kept in a list because the records can be taken only once and several checks follow.
    const QList<CFileDialog::SRecord> asked = CFileDialog::mfTakeRecords();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).strCaption, QString::fromUtf8("请选择保存路径"));
    // Where an export folder was last chosen; the next dialog starts in this one.
    QCOMPARE(asked.at(0).strDir, startedIn);
    QCOMPARE(CRecentFolders::mfFolder(CRecentFolders::kExports), out.path());
    QVERIFY(asked.at(0).bHasParent);
    QVERIFY(!dialog.isVisible());
    QVERIFY(dialog.mfGetExportInfo().bExport);
    QCOMPARE(dialog.mfGetExportInfo().strFolder, out.path());
    QCOMPARE(dialog.mfGetExportInfo().uEndTime, kStart + 3600);

    // The same dialog is accepted a second time through the other button: the export flag of the
    // first round must be cleared, while the times left in the editors still count.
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
    // Only one path is queued for two folder questions, so the second question goes unanswered,
    // which counts as the user cancelling.
    CFileDialog::mfQueuePaths({ QStringLiteral("/srv/first") });
    click(dialog, "pushButton_2");
    // Drops the success box of the first click, so that the later check for no boxes concerns the
    // cancelled click alone.
    boxTexts();
    dialog.show();
    // Start, end and minimum all differ from the accepted ones, so any field taken over before the
    // folder is known would show below.
    setWindow(dialog, kStart + 100, kStart + 200);
    setMinimum(dialog, 8);
    click(dialog, "pushButton_2");
    // Both clicks asked for a folder: the records were not taken in between.
    QCOMPARE(CFileDialog::mfTakeRecords().size(), 2);
    QVERIFY(boxTexts().isEmpty());
    QVERIFY(dialog.isVisible());
    const SExportInfo& info = dialog.mfGetExportInfo();
    QVERIFY(info.bExport);
    QCOMPARE(info.strFolder, QStringLiteral("/srv/first"));
    QCOMPARE(info.uStartTime, kStart);
    QCOMPARE(info.uEndTime, kStart + 60);
    QCOMPARE(info.i64FixedMinimum, qint64(0));
}

// The settings hold bytes and the field shows KiB. A value the user enters is multiplied by 1024,
// so 64 becomes 65536; a stored value is divided and rounded up, so 1500 shows as 2.
void TestSetExportInfo::minimumSize_data()
{
    QTest::addColumn<qint64>("stored"); // given to mfSetExportInfo; -1: a new dialog
    QTest::addColumn<int>("shownKiB"); // 0: unchecked, the growing minimum
    QTest::addColumn<int>("userKiB"); // what the user leaves; -1: the field as shown, 0: unchecked
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<qint64>("accepted");

    QTest::newRow("growing by default") << qint64(-1) << 0 << -1 << QByteArray("pushButton") << qint64(0);
    QTest::newRow("fixed, 限制保存") << qint64(-1) << 0 << 64 << QByteArray("pushButton") << qint64(65536);
    // The top of the range is 4 GiB, beyond what an int of bytes holds.
    QTest::newRow("fixed, 扫描中导出") << qint64(-1) << 0 << 4194304 << QByteArray("pushButton_2")
                                       << qint64(4294967296);
    QTest::newRow("stored growing") << qint64(0) << 0 << -1 << QByteArray("pushButton") << qint64(0);
    QTest::newRow("stored whole KiB") << qint64(1024) << 1 << -1 << QByteArray("pushButton") << qint64(1024);
    // Shown rounded up; left as shown, it stays exact: it decides what the scan keeps.
    QTest::newRow("stored 1500 bytes") << qint64(1500) << 2 << -1 << QByteArray("pushButton_2") << qint64(1500);
    // Once the field is changed the exact stored size is dropped: 3 KiB gives 3 * 1024 = 3072
    // bytes.
    QTest::newRow("stored 1500 bytes, changed") << qint64(1500) << 2 << 3 << QByteArray("pushButton") << qint64(3072);
    QTest::newRow("stored 4 GiB") << qint64(4294967296) << 4194304 << -1 << QByteArray("pushButton")
                                  << qint64(4294967296);
    // 4 TiB: 2^32 KiB, which no int holds.
    QTest::newRow("stored above the range")
        << qint64(4398046511104) << 4194304 << 0 << QByteArray("pushButton") << qint64(0);
    // The field can only show its maximum, 4194304 KiB or 4 GiB. Reading that back would shrink
    // the stored 4 TiB, so an untouched field must return the stored value.
    QTest::newRow("stored above the range, as shown")
        << qint64(4398046511104) << 4194304 << -1 << QByteArray("pushButton") << qint64(4398046511104);
    // 1048576 / 1024 shows as 1024, a number the spin box still holds after unchecking; the
    // accepted size is 0 all the same.
    QTest::newRow("stored, unchecked") << qint64(1048576) << 1024 << 0 << QByteArray("pushButton_2") << qint64(0);
}

void TestSetExportInfo::minimumSize()
{
    QFETCH(qint64, stored);
    QFETCH(int, shownKiB);
    QFETCH(int, userKiB);
    QFETCH(QByteArray, button);
    QFETCH(qint64, accepted);
    SetExportInfo dialog;
    if (stored >= 0) {
        // A different stored scan first, so every row shows over the field's other state.
        SExportInfo other;
        // A stored 0 is preceded by 7000 bytes, which checks the box, and a stored size by 0,
        // which unchecks it. The second call therefore has to change the box in both directions.
        other.i64FixedMinimum = stored > 0 ? 0 : 7000;
        dialog.mfSetExportInfo(other);
        SExportInfo info;
        info.uStartTime = kStart;
        info.uEndTime = kStart + 600;
        info.bExport = true;
        info.strFolder = QStringLiteral("/srv/stored");
        info.i64FixedMinimum = stored;
        dialog.mfSetExportInfo(info);
        // Storing must not round: 1500 comes back as 1500, not as the 2048 that the shown 2 KiB
        // would make.
        const SExportInfo& kept = dialog.mfGetExportInfo();
        QCOMPARE(kept.uStartTime, kStart);
        QCOMPARE(kept.uEndTime, kStart + 600);
        QVERIFY(kept.bExport);
        QCOMPARE(kept.strFolder, QStringLiteral("/srv/stored"));
        QCOMPARE(kept.i64FixedMinimum, stored);
    }
    QCOMPARE(fixedMinimum(dialog)->isChecked(), shownKiB > 0);
    QCOMPARE(minimumKiB(dialog)->isEnabled(), shownKiB > 0);
    // While the box is unchecked the number in the disabled field has no meaning, so it is not
    // compared.
    if (shownKiB > 0)
        QCOMPARE(minimumKiB(dialog)->value(), shownKiB);

    dialog.show();
    if (userKiB >= 0)
        setMinimum(dialog, userKiB);
    QCOMPARE(minimumKiB(dialog)->isEnabled(), fixedMinimum(dialog)->isChecked());
    // Queued for every row, though only the rows with pushButton_2 use it.
    CFileDialog::mfQueuePaths({ QStringLiteral("/srv/out") });
    click(dialog, button.constData());
    QCOMPARE(boxTexts(), QStringList({ QString::fromUtf8("成功") }));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.mfGetExportInfo().i64FixedMinimum, accepted);
}

void TestSetExportInfo::camerasApart_data()
{
    QTest::addColumn<int>("stored"); // given to mfSetExportInfo: 1 apart, 0 one slot (a store of an earlier
                                     // version); -1: a new dialog
    QTest::addColumn<int>("user"); // what the user leaves: 1 checked, 0 unchecked, -1 as shown
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("apart by default") << -1 << -1 << QByteArray("pushButton") << true;
    QTest::newRow("unchecked, 扫描中导出") << -1 << 0 << QByteArray("pushButton_2") << false;
    QTest::newRow("stored one slot, as shown") << 0 << -1 << QByteArray("pushButton") << false;
    QTest::newRow("stored one slot, checked") << 0 << 1 << QByteArray("pushButton") << true;
    QTest::newRow("stored apart, unchecked") << 1 << 0 << QByteArray("pushButton") << false;
}

// The check box shows what the scan runs with, what the user leaves is what is accepted, and the settings line says
// so only when cameras are not kept apart.
void TestSetExportInfo::camerasApart()
{
    QFETCH(int, stored);
    QFETCH(int, user);
    QFETCH(QByteArray, button);
    QFETCH(bool, accepted);
    SetExportInfo dialog;
    if (stored >= 0) {
        // Only the camera flag is set, so the click below is accepted with the time window of a
        // default SExportInfo.
        SExportInfo info;
        info.bCamerasApart = stored == 1;
        dialog.mfSetExportInfo(info);
    }
    // Both a new dialog (-1) and a stored 1 show the box checked; only a stored 0 unchecks it.
    QCOMPARE(camerasBox(dialog)->isChecked(), stored != 0);
    dialog.show();
    if (user >= 0)
        camerasBox(dialog)->setChecked(user == 1);
    CFileDialog::mfQueuePaths({ QStringLiteral("/srv/out") });
    click(dialog, button.constData());
    QCOMPARE(boxTexts(), QStringList({ QString::fromUtf8("成功") }));
    QCOMPARE(dialog.mfGetExportInfo().bCamerasApart, accepted);
    // Checks both directions: the phrase must be there when cameras share a slot and absent when
    // they are kept apart.
    QCOMPARE(
        SetExportInfo::mfDescribe(dialog.mfGetExportInfo()).contains(QString::fromUtf8("不区分摄像机")), !accepted);
}

QTEST_MAIN(TestSetExportInfo)
#include "tst_setexportinfo.moc"
