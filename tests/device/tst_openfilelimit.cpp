#include "device/OpenFileLimit.h"

#include <QTest>

#include <climits>
#include <sys/resource.h>

namespace {

// Lowers the soft limit of open files for one test and puts the limit back when the test ends, passed or not.
class CSoftLimit
{
public:
    CSoftLimit() { m_valid = getrlimit(RLIMIT_NOFILE, &m_saved) == 0; }
    ~CSoftLimit()
    {
        // If getrlimit() failed, m_saved was never filled in and must not be written back as a
        // limit.
        if (m_valid)
            setrlimit(RLIMIT_NOFILE, &m_saved);
    }

    bool isValid() const { return m_valid; }
    rlim_t hard() const { return m_saved.rlim_max; }

    bool lowerTo(rlim_t soft)
    {
        // Starting from the saved pair keeps rlim_max as it was. A process without privileges
        // can't raise a lowered hard limit again, so the destructor could then not restore the old
        // state.
        struct rlimit limit = m_saved;
        limit.rlim_cur = soft;
        return setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }

private:
    struct rlimit m_saved;
    bool m_valid = false;
};

rlim_t hardLimit()
{
    struct rlimit limit;
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_max : 0;
}

int asInt(rlim_t limit)
{
    // Limits that don't fit an int, RLIM_INFINITY among them, become INT_MAX, so the result can be
    // compared with the int from OpenFileLimit().
    return limit == RLIM_INFINITY || limit > rlim_t(INT_MAX) ? INT_MAX : int(limit);
}

} // namespace

class TestOpenFileLimit : public QObject
{
    Q_OBJECT

private slots:
    void checkSourceCount_data();
    void checkSourceCount();
    void raiseRestoresHardLimit();
};

void TestOpenFileLimit::checkSourceCount_data()
{
    QTest::addColumn<int>("soft"); // 0: the hard limit
    QTest::addColumn<int>("sources");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<QStringList>("unsaid");

    const QStringList userAdvice { QStringLiteral("; raise the limit (ulimit -n "), QStringLiteral("LimitNOFILE="),
        QStringLiteral("limits.conf") };
    // The reserve is 64 descriptors, so 960 sources need exactly 1024 and still fit. The next row
    // adds one source, needs 1025 and fails.
    QTest::newRow("sources and reserve fill the limit")
        << 1024 << 1024 - kReservedDescriptors << true << QStringList() << QStringList();
    QTest::newRow("one source too many")
        << 1024 << 1024 - kReservedDescriptors + 1 << false
        << QStringList { QStringLiteral("961 sources need 1025 open files, but this process may open only 1024"),
               QStringLiteral("ulimit -n 4096,") }
            + userAdvice
        << QStringList { QStringLiteral("-Hn"), QStringLiteral("root") };
    QTest::newRow("suggestion above the need")
        << 1024 << 5000 << false
        << QStringList { QStringLiteral("5000 sources need 5064 open files"), QStringLiteral("ulimit -n 8192,") }
        << QStringList { QStringLiteral("-Hn") };

    const rlim_t hard = hardLimit();
    if (hard != RLIM_INFINITY && hard < rlim_t(INT_MAX)) {
        // The smallest count that can't fit even at the hard limit: with a hard limit of 4096 that
        // is 4033 sources, which need 4097.
        const int sources = int(hard) - kReservedDescriptors + 1;
        QTest::newRow("beyond the hard limit")
            << 0 << sources << false
            << QStringList { QStringLiteral("%1 sources need %2 open files, but this process may open only %3")
                                 .arg(sources)
                                 .arg(hard + 1)
                                 .arg(hard),
                   QStringLiteral("no more than %1 without root").arg(hard), QStringLiteral("ulimit -Hn "),
                   QStringLiteral("LimitNOFILE=") }
            << QStringList { QStringLiteral("ulimit -n ") };
    }
}

void TestOpenFileLimit::checkSourceCount()
{
    QFETCH(int, soft);
    QFETCH(int, sources);
    QFETCH(bool, fits);
    QFETCH(QStringList, said);
    QFETCH(QStringList, unsaid);
    CSoftLimit limit;
    QVERIFY(limit.isValid());
    // Rows with a soft limit expect advice that stays below the hard limit, so the hard limit must
    // cover the whole need: 5000 sources require at least 5064. Rows with soft 0 are built from
    // the hard limit itself and are never skipped here.
    if (soft > 0 && limit.hard() < rlim_t(qMax(soft, sources + kReservedDescriptors)))
        QSKIP("the hard limit of open files is too low for this case");
    QVERIFY(limit.lowerTo(soft > 0 ? rlim_t(soft) : limit.hard()));

    QString reason;
    QCOMPARE(CheckSourceCount(sources, &reason), fits);
    // A reason is given exactly when the sources don't fit.
    QCOMPARE(reason.isEmpty(), fits);
    for (const QString& text : said)
        QVERIFY2(reason.contains(text), qPrintable(reason));
    for (const QString& text : unsaid)
        QVERIFY2(!reason.contains(text), qPrintable(reason));
    QCOMPARE(CheckSourceCount(sources, nullptr), fits);
}

void TestOpenFileLimit::raiseRestoresHardLimit()
{
    CSoftLimit limit;
    QVERIFY(limit.isValid());
    if (limit.hard() <= 512)
        QSKIP("the hard limit of open files is too low to lower the soft one below it");
    QVERIFY(limit.lowerTo(512));
    QCOMPARE(OpenFileLimit(), 512);
    // 512 sources plus the reserve of 64 need 576, more than the 512 just set.
    QVERIFY(!CheckSourceCount(512, nullptr));

    QString reason;
    QVERIFY2(RaiseOpenFileLimit(&reason), qPrintable(reason));
    QCOMPARE(OpenFileLimit(), asInt(limit.hard()));
    struct rlimit raised;
    QVERIFY(getrlimit(RLIMIT_NOFILE, &raised) == 0);
    // Asks the kernel directly, since OpenFileLimit() returns an int and can't show a limit above
    // INT_MAX.
    QCOMPARE(raised.rlim_cur, limit.hard());
    // Raising again when the soft limit is already at the hard one must succeed too and leave no
    // reason behind.
    QVERIFY(RaiseOpenFileLimit(&reason));
    QVERIFY(reason.isEmpty());
    QCOMPARE(CheckSourceCount(512, nullptr), limit.hard() >= rlim_t(512 + kReservedDescriptors));
}

QTEST_GUILESS_MAIN(TestOpenFileLimit)
#include "tst_openfilelimit.moc"
