/*
 * Checks what CTableModel shows for SShowInfo records and how CFragmentSortProxy orders them.
 * Records given to mfAddFragment stay hidden until slotUpdate, insertRows or a later
 * mfAppendFragments announces them, while mfAppendFragments shows its rows at once. Several tests
 * attach QAbstractItemModelTester, which turns broken model signals into test failures while the
 * rows change. The sort test puts the proxy and Qt's stock one through the same steps and compares
 * the resulting source rows. Expected dates depend on the process running at UTC + 8 h.
 */
#include "TableView/CFragmentSortProxy.h"
#include "TableView/CTableModel.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// bIndexed is left at its default, which the tooltip tests rely on to get the text for a fragment
// that is not indexed.
SShowInfo row(qint32 iId, qint64 i64Size, quint16 uChannel, quint32 uStart, quint32 uEnd)
{
    SShowInfo info;
    info.iId = iId;
    info.i64Size = i64Size;
    info.uChannel = uChannel;
    info.uStartTime = uStart;
    info.uEndTime = uEnd;
    return info;
}

QString text(const QAbstractItemModel& model, int iRow, int iColumn)
{
    return model.data(model.index(iRow, iColumn)).toString();
}

const qint64 kMiB = 1048576;

} // namespace

class TestCTableModel : public QObject
{
    Q_OBJECT

private slots:
    void emptyModel();
    void cellTexts_data();
    void cellTexts();
    void headers();
    void addedRowsWaitForUpdate();
    void appendShowsAtOnceWithHiddenRows();
    void refusesInsertionsOfMissingRecords();
    void testerOverChanges();
    void proxySortEqualsTextOrder_data();
    void proxySortEqualsTextOrder();
    void thumbnailTooltip_data();
    void thumbnailTooltip();
    void channelTooltipSaysWhetherIndexed();
};

void TestCTableModel::emptyModel()
{
    CTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 3);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    model.mfClear();
    // With no rows there is no valid range to announce, so clearing must stay silent.
    QCOMPARE(removed.count(), 0);
    QVERIFY(!model.data(model.index(0, 0)).isValid());
}

void TestCTableModel::cellTexts_data()
{
    QTest::addColumn<SShowInfo>("record");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("expected");
    // The tests run in CST-8: local time is UTC + 8 h.
    QTest::newRow("size 1.5 MiB") << row(1, kMiB * 3 / 2, 0, 0, 0) << 2 << QStringLiteral("0001.500MB");
    QTest::newRow("size 0") << row(1, 0, 0, 0, 0) << 2 << QStringLiteral("0000.000MB");
    // Five digits before the point make 11 characters instead of 10, so from here on texts no
    // longer sort like the sizes.
    QTest::newRow("size 10000 MiB is wider") << row(1, 10000 * kMiB, 0, 0, 0) << 2 << QStringLiteral("10000.000MB");
    // A start of 0 counts as unknown: date and duration become dashes although the end is 50, and
    // the id 12 still follows.
    QTest::newRow("unknown start") << row(12, 0, 0, 0, 50) << 1 << QStringLiteral("---------- --:--:--(-s)12");
    // 1600000000 is 12:26:40 UTC, hence 20:26:40 here; 60 s is end minus start, and the last 3 is
    // the id.
    QTest::newRow("dated") << row(3, 0, 0, 1600000000, 1600000060) << 1 << QStringLiteral("2020-09-13 20:26:40(60s)3");
    // The difference has to be signed: 1599999990 - 1600000000 is -10, where 32-bit unsigned
    // arithmetic would give 4294967286.
    QTest::newRow("negative duration") << row(4, 0, 0, 1600000000, 1599999990) << 1
                                       << QStringLiteral("2020-09-13 20:26:40(-10s)4");
    QTest::newRow("channel") << row(1, 0, 17, 0, 0) << 0 << QStringLiteral("17");
}

void TestCTableModel::cellTexts()
{
    QFETCH(SShowInfo, record);
    QFETCH(int, column);
    QFETCH(QString, expected);
    CTableModel model;
    // Appending makes the row visible without slotUpdate, so row 0 can be read straight away.
    model.mfAppendFragments({ record });
    QCOMPARE(text(model, 0, column), expected);
    QVERIFY(!model.data(model.index(0, column), Qt::EditRole).isValid());
}

void TestCTableModel::headers()
{
    CTableModel model;
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("通道"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("名称"));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("大小"));
    QVERIFY(!model.headerData(3, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
}

void TestCTableModel::addedRowsWaitForUpdate()
{
    CTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    for (int i = 1; i <= 3; ++i)
        model.mfAddFragment(row(i, i * kMiB, 0, 0, 0));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(inserted.count(), 0);
    model.slotUpdate();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(inserted.count(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last row: three waiting records come as
    // one range, 0 to 2.
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.at(0).at(2).toInt(), 2);
    // Nothing is waiting any more, so a second refresh must not emit an empty insertion.
    model.slotUpdate();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(text(model, 2, 1), QStringLiteral("---------- --:--:--(-s)3"));
}

void TestCTableModel::appendShowsAtOnceWithHiddenRows()
{
    CTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.mfAppendFragments({ row(1, 0, 0, 0, 0), row(2, 0, 0, 0, 0) });
    QCOMPARE(model.rowCount(), 2);
    // A row still waiting for the refresh is announced together with the appended ones.
    model.mfAddFragment(row(3, 0, 0, 0, 0));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.mfAppendFragments({ row(4, 0, 0, 0, 0) });
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(inserted.count(), 1);
    // Rows 0 and 1 were shown before; the range 2 to 3 covers the waiting id 3 and the appended id
    // 4.
    QCOMPARE(inserted.at(0).at(1).toInt(), 2);
    QCOMPARE(inserted.at(0).at(2).toInt(), 3);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.mfClear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(removed.count(), 1);
    // A refresh after clearing must not bring the removed records back.
    model.slotUpdate();
    QCOMPARE(model.rowCount(), 0);
}

// insertRows reveals records the model already holds and creates none. With one record waiting and
// none shown, the refused calls are in turn an empty range, a negative row, one record more than
// is waiting, and a start beyond the first hidden row. Just row 0 with count 1 fits, and the
// refusals before it must leave the record waiting.
void TestCTableModel::refusesInsertionsOfMissingRecords()
{
    CTableModel model;
    model.mfAddFragment(row(1, 0, 0, 0, 0));
    QVERIFY(!model.insertRows(0, 0));
    QVERIFY(!model.insertRows(-1, 1));
    QVERIFY(!model.insertRows(0, 2));
    QVERIFY(!model.insertRows(1, 1));
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(model.insertRows(0, 1));
    QCOMPARE(model.rowCount(), 1);
}

void TestCTableModel::testerOverChanges()
{
    CTableModel model;
    // Declared after the model, so it is destroyed before the source it refers to.
    CFragmentSortProxy proxy;
    proxy.setSourceModel(&model);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Sorting comes before the rows, so that the proxy has to place them as they arrive.
    proxy.sort(1, Qt::DescendingOrder);
    // Each third id gets an unknown start, and channels repeat after 12 rows, which mixes dashed
    // names and ties into the sort.
    for (int i = 1; i <= 20; ++i)
        model.mfAddFragment(row(i, i * 1000, quint16(i % 12), quint32(i % 3 ? 1600000000 + i * 7 : 0), 1600000100));
    model.slotUpdate();
    model.mfAppendFragments({ row(21, 5, 3, 1, 2) });
    QCOMPARE(proxy.rowCount(), 21);
    proxy.sort(2, Qt::AscendingOrder);
    // Clearing and refilling under an active sort shows whether the proxy keeps ranks or row
    // mappings of records that are gone.
    model.mfClear();
    QCOMPARE(proxy.rowCount(), 0);
    model.mfAppendFragments({ row(22, 5, 3, 1, 2) });
    QCOMPARE(proxy.rowCount(), 1);
}

void TestCTableModel::proxySortEqualsTextOrder_data()
{
    QTest::addColumn<int>("column");
    QTest::newRow("channel") << 0;
    QTest::newRow("name") << 1;
    QTest::newRow("size") << 2;
}

// The proxy compares without the texts; its order must still be the order the texts compared as strings give,
// including ties (kept in source order) and the cases where the fixed-width forms break.
void TestCTableModel::proxySortEqualsTextOrder()
{
    QFETCH(int, column);
    // A fixed seed for each column makes a failure repeatable.
    QRandomGenerator random(column + 7);
    QList<SShowInfo> rows;
    const quint32 uBase = 1600000000;
    for (int i = 1; i <= 3000; ++i) {
        const quint32 choice = random.bounded(10u);
        // Choice 0 gives an unknown start, choice 1 one within 100 s after the epoch, and the rest
        // fall into 200 neighbouring seconds so that equal starts are frequent. Choice 2 then
        // moves the start to the top of the 32-bit range.
        quint32 uStart = choice == 0 ? 0 : (choice == 1 ? 1 + random.bounded(100u) : uBase + random.bounded(200u));
        if (choice == 2)
            uStart = 4294967295u - random.bounded(100u);
        // The end lies from 200 s before to 199 s after the start, modulo 2^32: start 0 with a
        // draw of 50 wraps to 4294967146.
        const quint32 uEnd = uStart + random.bounded(400u) - 200u;
        // The draw counts half thousandths of a MiB. For example, 125 gives 65536 bytes or 0.0625
        // MiB, exactly between 0.062 and 0.063.
        qint64 i64Size = qint64(random.bounded(4000u)) * 131072 / 125 / 2; // hits exact thousandth ties
        // Half a thousandth is about 524.3 bytes, so taking off up to 524 still shows 10000.000
        // and taking off 525 shows 9999.999.
        if (choice == 3)
            i64Size = 10000 * kMiB - random.bounded(3000u); // rounds up to the nine-character form, or just not
        // Reaches about 66757 MiB, so four-digit and five-digit sizes meet in one column.
        if (choice == 4)
            i64Size = qint64(random.bounded(1000000u)) * 70000;
        // Negative sizes put a minus sign at the front of the text, which string order treats
        // differently from number order.
        if (choice == 5)
            i64Size = -qint64(random.bounded(5000000u));
        // Ids run from -20 to 179 and so repeat among 3000 rows. Channels run from 0 to 1199, and
        // as text 1000 comes before 17.
        rows.append(row(int(random.bounded(200u)) - 20, i64Size, quint16(random.bounded(1200u)), uStart, uEnd));
    }
    // The oracle is the stock proxy, which compares the texts, put through the same steps. Rows appended to a
    // sorted table are placed by direct comparison, the others by the ranks of a sort.
    CTableModel model;
    CFragmentSortProxy proxy;
    QSortFilterProxyModel oracle;
    proxy.setSourceModel(&model);
    oracle.setSourceModel(&model);
    const auto sortBoth = [&](Qt::SortOrder order) {
        proxy.sort(column, order);
        oracle.sort(column, order);
    };
    // Source rows are compared instead of texts, because two rows with equal texts in the wrong
    // order would otherwise go unnoticed.
    const auto compareBoth = [&] {
        QCOMPARE(proxy.rowCount(), oracle.rowCount());
        for (int r = 0; r < proxy.rowCount(); ++r)
            QCOMPARE(
                proxy.mapToSource(proxy.index(r, column)).row(), oracle.mapToSource(oracle.index(r, column)).row());
    };
    model.mfAppendFragments(rows.mid(0, 2000));
    sortBoth(Qt::AscendingOrder);
    compareBoth();
    // The remaining 1000 rows arrive while both proxies are already sorted.
    model.mfAppendFragments(rows.mid(2000));
    compareBoth();
    sortBoth(Qt::DescendingOrder);
    compareBoth();
    sortBoth(Qt::AscendingOrder);
    compareBoth();
}

void TestCTableModel::thumbnailTooltip_data()
{
    QTest::addColumn<QString>("strFolder");
    QTest::newRow("plain") << QStringLiteral("thumb");
    // Quotes, angle brackets and & would break the HTML if unescaped; # and ? would cut the URL
    // short, and the literal %20 must not come back as a space.
    QTest::newRow("characters of HTML and URLs") << QStringLiteral("a \"b\" <c> & d#e%20?f/thumb");
    QTest::newRow("Chinese") << QString::fromUtf8("恢复 结果/thumb");
}

// Every cell of a row whose thumbnail file exists gives an HTML image of exactly that file, whatever the folder is
// called, the name cell with the whole name above it and the channel cell what the recorder's index says of it; a
// row without one, a row not shown yet and a model without a folder give nothing but those.
void TestCTableModel::thumbnailTooltip()
{
    QFETCH(QString, strFolder);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(strFolder);
    QVERIFY(QDir().mkpath(folder));
    // The thumbnail is found by the record's id, so 7.jpg belongs to id 7 and the row with id 8
    // has none.
    const QString path = folder + QStringLiteral("/7.jpg");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
    file.close();

    CTableModel model;
    model.mfAppendFragments({ row(7, kMiB, 1, 100, 200), row(8, kMiB, 1, 300, 400) });
    // This record shares id 7, so the file exists for it, but it is still waiting and row 2 must
    // give no tooltip.
    model.mfAddFragment(row(7, kMiB, 1, 500, 600));
    const QString name = model.data(model.index(0, CTableModel::kName)).toString();
    // Without a folder the size cell has no tooltip, and the name cell gives its bare text without
    // the <p> wrapper.
    QVERIFY(!model.data(model.index(0, CTableModel::kSize), Qt::ToolTipRole).isValid());
    QCOMPARE(model.data(model.index(0, CTableModel::kName), Qt::ToolTipRole).toString(), name);
    model.mfSetThumbnailFolder(folder);
    for (int iColumn = 0; iColumn < CTableModel::kColumnCount; ++iColumn) {
        const QString tip = model.data(model.index(0, iColumn), Qt::ToolTipRole).toString();
        const QString prefix = iColumn == CTableModel::kName
            ? QStringLiteral("<p>") + name.toHtmlEscaped() + QStringLiteral("</p>")
            : iColumn == CTableModel::kChannel
            ? QString::fromUtf8("<p>录像机索引未记载此片段（无索引、索引损坏，或是被覆盖、删除的录像）</p>")
            : QString();
        QVERIFY2(tip.startsWith(prefix), qPrintable(tip));
        // Once the prefix is cut off, a single image tag must be all that is left.
        const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("^<img src=\"([^\"<>]*)\">$")).match(tip.mid(prefix.size()));
        QVERIFY2(match.hasMatch(), qPrintable(tip));
        // The HTML escape is undone first, then QUrl decodes the percent escapes; the result must
        // equal the path on disk.
        const QString src = match.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        QCOMPARE(QUrl(src).toLocalFile(), path);
    }
    QVERIFY(!model.data(model.index(1, CTableModel::kSize), Qt::ToolTipRole).isValid());
    QVERIFY(!model.data(model.index(2, CTableModel::kSize), Qt::ToolTipRole).isValid());
    QVERIFY(file.remove());
    // The file is looked up on each request: once it is removed, the image disappears without any
    // call to the model.
    QVERIFY(!model.data(model.index(0, CTableModel::kSize), Qt::ToolTipRole).isValid());
    QCOMPARE(model.data(model.index(0, CTableModel::kName), Qt::ToolTipRole).toString(), name);
}

// The channel's tooltip says whether the recorder's index describes the fragment, and then that the channel is its
// camera; nothing else of the row changes with it.
void TestCTableModel::channelTooltipSaysWhetherIndexed()
{
    SShowInfo indexed = row(1, kMiB, 5, 100, 200);
    indexed.bIndexed = true;
    const SShowInfo older = row(2, kMiB, 0, 300, 400);
    CTableModel model;
    model.mfAppendFragments({ indexed, older });
    // No thumbnail folder is set here, so the channel tooltip is this sentence alone.
    QCOMPARE(model.data(model.index(0, CTableModel::kChannel), Qt::ToolTipRole).toString(),
        QString::fromUtf8("<p>录像机索引记载此片段：通道 5 即其摄像机号</p>"));
    QCOMPARE(model.data(model.index(1, CTableModel::kChannel), Qt::ToolTipRole).toString(),
        QString::fromUtf8("<p>录像机索引未记载此片段（无索引、索引损坏，或是被覆盖、删除的录像）</p>"));
    QCOMPARE(text(model, 0, CTableModel::kChannel), QStringLiteral("5"));
    QVERIFY(!model.data(model.index(0, CTableModel::kSize), Qt::ToolTipRole).isValid());
}

QTEST_GUILESS_MAIN(TestCTableModel)
#include "tst_CTableModel.moc"
