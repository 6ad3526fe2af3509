/*
 * Checks the paths made by BuildFragmentFileName against complete expected strings, then its
 * behaviour at the edge of the output buffer. QtTest runs initTestCase() first, so the time zone
 * is fixed before a name is built, and it feeds the rows of each _data method to the slot of the
 * same name.
 */
#include "export/BuildFragmentFileName.h"

#include <QDateTime>
#include <QtTest>

#include <ctime>

class tst_BuildFragmentFileName : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void names_data();
    void names();
    void bufferLimit_data();
    void bufferLimit();
};

void tst_BuildFragmentFileName::initTestCase()
{
    // POSIX zone strings count westward, so CST-8 lies eight hours east of UTC. Without a fixed
    // zone the expected hours would depend on the machine.
    qputenv("TZ", "CST-8");
    tzset();
}

void tst_BuildFragmentFileName::names_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<quint32>("start");
    QTest::addColumn<quint32>("end");
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("extension");
    QTest::addColumn<QByteArray>("name");

    // 2014-11-19 08:05:09 in the test zone (UTC+8).
    const quint32 uStart = quint32(QDateTime(QDate(2014, 11, 19), QTime(0, 5, 9), Qt::UTC).toSecsSinceEpoch());
    // 00:05:09 UTC becomes 08h05m09s, and end minus start gives 125s.
    QTest::newRow("dated") << 0 << uStart << uStart + 125 << 37 << QByteArray("WFS")
                           << QByteArray("D:/out/(Channel00)2014-11-19 08h05m09s(125s)37.WFS");
    QTest::newRow("undated") << 0 << 0u << 0u << 5 << QByteArray("WFS")
                             << QByteArray("D:/out/(Channel00)---------- --h--m--d(-s)5.WFS");
    // A start of 0 alone makes the name undated: the end of 99 yields no duration.
    QTest::newRow("undated keeps the channel")
        << 7 << 0u << 99u << 12 << QByteArray("WFS") << QByteArray("D:/out/(Channel07)---------- --h--m--d(-s)12.WFS");
    QTest::newRow("one hour") << 3 << uStart << uStart + 3600 << 1 << QByteArray("WFS")
                              << QByteArray("D:/out/(Channel03)2014-11-19 08h05m09s(3600s)1.WFS");
    // Both times are unsigned, so the difference has to be taken as signed to print -5 and not a
    // number near four billion.
    QTest::newRow("end before start") << 0 << uStart << uStart - 5 << 2 << QByteArray("WFS")
                                      << QByteArray("D:/out/(Channel00)2014-11-19 08h05m09s(-5s)2.WFS");
    // The start is above 2^31 - 1 and would turn negative in a signed 32-bit time.
    QTest::newRow("after 2038") << 0 << 0xF0000000u << 0xF0000001u << 4 << QByteArray("WFS")
                                << QByteArray("D:/out/(Channel00)2097-08-05 17h04m00s(1s)4.WFS");
    QTest::newRow("mp4") << 0 << uStart << uStart + 125 << 37 << QByteArray("mp4")
                         << QByteArray("D:/out/(Channel00)2014-11-19 08h05m09s(125s)37.mp4");
    QTest::newRow("undated mp4") << 0 << 0u << 0u << 5 << QByteArray("mp4")
                                 << QByteArray("D:/out/(Channel00)---------- --h--m--d(-s)5.mp4");
}

void tst_BuildFragmentFileName::names()
{
    QFETCH(int, channel);
    QFETCH(quint32, start);
    QFETCH(quint32, end);
    QFETCH(int, id);
    QFETCH(QByteArray, extension);
    QFETCH(QByteArray, name);

    char out[kFragmentFileNameSize];
    QVERIFY(BuildFragmentFileName("D:/out", channel, start, end, id, out, sizeof out, extension.constData()));
    QCOMPARE(QByteArray(out), name);
}

void tst_BuildFragmentFileName::bufferLimit_data()
{
    QTest::addColumn<int>("folderLength");
    QTest::addColumn<bool>("fits");

    // "/(Channel00)---------- --h--m--d(-s)5.WFS" has 41 bytes: with the zero, a folder of 982 fills 1,024.
    QTest::newRow("fills the buffer") << 982 << true;
    // 983 + 41 + 1 is 1,025, one more than the buffer holds.
    QTest::newRow("one byte too long") << 983 << false;
    QTest::newRow("folder alone too long") << 2000 << false;
}

void tst_BuildFragmentFileName::bufferLimit()
{
    QFETCH(int, folderLength);
    QFETCH(bool, fits);

    const QByteArray folder(folderLength, 'f');
    // The 64 extra bytes are a guard area: the function is told only of the first
    // kFragmentFileNameSize bytes.
    QByteArray out(int(kFragmentFileNameSize) + 64, '#');
    QCOMPARE(BuildFragmentFileName(folder.constData(), 0, 0, 0, 5, out.data(), kFragmentFileNameSize), fits);
    // A refused name must leave an empty string, not a cut path that could still be opened.
    QCOMPARE(qstrlen(out.constData()), fits ? uint(kFragmentFileNameSize - 1) : 0u);
    // Nothing past the buffer is touched.
    QCOMPARE(out.mid(int(kFragmentFileNameSize)), QByteArray(64, '#'));
}

QTEST_GUILESS_MAIN(tst_BuildFragmentFileName)
#include "tst_BuildFragmentFileName.moc"
