/*
 * Tests the report on a stored scan, from collection to the JSON, CSV, HTML and SVG output. Before
 * each test, init() builds a small scan in a temporary directory: a patterned disk image, four
 * fragments, a journal of one run, two exported files and a thumbnail. Most tests then have
 * CRecoveryReport read the store back into an SRecoveryReport and compare it, or what a writer
 * makes of it, with the values kept in m_fragments. The CSV cell and time line tests fill their
 * report structures by hand instead. Fragment ids follow the order of saving, so entry i of
 * m_fragments is expected as id i + 1.
 */
#include "Save/CScanJournal.h"
#include "Save/CSchedule.h"
#include "Save/CSourceSet.h"
#include "device/CIO.h"
#include "export/CExportFiles.h"
#include "export/CFragmentWriter.h"
#include "report/CRecoveryReport.h"
#include "report/CReportCsv.h"
#include "report/CReportHtml.h"
#include "report/CReportJson.h"
#include "report/CReportTimeline.h"
#include "support/Sha256Sum.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>

namespace {

constexpr quint32 kStart = 1700000000; // 2023-11-14 22:13:20 UTC

// Repeatable bytes from a linear congruential generator. The quint32 state wraps modulo 2^32, and
// the top byte is taken because the low bits of such a generator repeat after a short period. The
// seed is fixed, so a shorter result is a prefix of a longer one.
QByteArray patternBytes(int iSize)
{
    QByteArray bytes(iSize, '\0');
    quint32 state = 12345;
    for (int i = 0; i < iSize; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

// RFC 4180 records: quoted fields may hold commas, quotes and line breaks.
QVector<QStringList> parseCsv(const QString& text)
{
    // A row is stored only when its CR LF is reached, so a last record without one is dropped. The
    // row counts the tests compare therefore also check that the writer ends its last record.
    QVector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // A doubled quote inside a quoted field is one literal quote; the extra ++i consumes
            // the second of the pair. The look-ahead has to come before the plain quote test,
            // which would otherwise end the field at the first of them.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"'))
                field += text.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row.append(field);
            // The field must be emptied here, as the next one is built by appending to the same
            // string.
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            row.append(field);
            field.clear();
            rows.append(row);
            row.clear();
            ++i;
        } else {
            // A lone CR or LF outside quotes lands here and stays part of the field; only the pair
            // ends a record.
            field += c;
        }
    }
    return rows;
}

// What init() saved for one fragment, kept apart from the store so that a report is compared with
// the input and not with another reading of the store.
struct SStoredFragment
{
    quint32 uStart;
    quint32 uEnd;
    qint32 iChannel;
    QVector<SExtent> extents;
};

} // namespace

// Qt Test runs the private slots in the order declared, with init() before and cleanup() after
// each one, and again for each data row. A slot whose name ends in _data supplies the rows for the
// slot named without that ending. Tests may thus delete the journal, close the store or add
// fragments without disturbing the next.
class tst_RecoveryReport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void collectsTheStoredScan();
    void jsonHoldsEverything();
    void csvColumnsAndRows();
    void csvCellsAreNotFormulas_data();
    void csvCellsAreNotFormulas();
    void htmlIsSelfContained();
    void recordedFilesAreLookedAtAgain_data();
    void recordedFilesAreLookedAtAgain();
    void language_data();
    void language();
    void withoutJournal();
    void noStoredScan();
    void extentBudget_data();
    void extentBudget();
    void longExtentListsLeftOut();
    void timelineStaysSmall();

private:
    SRecoveryReport collect();
    // Through the export worker, as the window and the command line export: what it completes is recorded.
    bool exportWithWorker(const QVector<long>& ids, const QString& target, CExportFiles::EMode mode);

    // Stays until the next init() replaces it or the test object is destroyed; cleanup() does not
    // remove it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CSchedule> m_store;
    QString m_source;
    // The folder handed to the collector to search for exported files.
    QString m_exports;
    QByteArray m_thumbnail; // the bytes of thumb/2.jpg
    QVector<SStoredFragment> m_fragments;
};

// A stored scan of one source with four fragments (one without times, one on channel 1 that the recorder's index
// describes), a journal of one run that
// met a failed read, two fragments copied into a folder whose name holds a comma (as an earlier version exported,
// without a record), and a thumbnail of fragment 2 (bytes standing in for its picture: a page carries them as they
// are).
void tst_RecoveryReport::init()
{
    // The new directory is made before the assignment destroys the one of the previous test.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The thumbnail is later opened by a path relative to the current directory, so this has to
    // come before anything is written.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QVERIFY(QDir().mkpath(QStringLiteral("Save")) && QDir().mkpath(QStringLiteral("thumb")));
    m_source = m_dir->filePath(QStringLiteral("disk.img"));
    QFile source(m_source);
    QVERIFY(source.open(QIODevice::WriteOnly) && source.write(patternBytes(300000)) == 300000);
    source.close();

    m_store = std::make_unique<CSchedule>();
    m_store->mfOpen(QByteArray(), true);
    // The size given here equals the length of the file just written; the collected source has to
    // show the same 300000.
    SSourceInfo info { MOXfIOFactoryInterface(QFile::encodeName(m_source).constData()), 300000, {} };
    QVERIFY(info.pIO && m_store->mfSaveProgress(SProgressInfo { 0, 0, 1 }) && m_store->mfSaveTask({ &info }));
    // The reader was needed to describe the source to the store. The fragments below use readers
    // from the source set, which is loaded back from the store.
    delete info.pIO;
    SProgressInfo resume;
    CSourceSet sources;
    QString loadError;
    QVERIFY2(sources.mfLoad(*m_store, &resume, false, &loadError), qPrintable(loadError));
    delete m_store->mfLoadFragmentList();
    // Extent sums are 8000, 50000, 1000 and 150000 bytes, and lengths 125, 100, unknown and 3600
    // seconds. The two extents of the first leave a gap from 4000 to 5000, so joining them wrongly
    // would show. Tests repeat these numbers; change them together.
    m_fragments = { { kStart, kStart + 125, 0, { { 0, 4000 }, { 5000, 9000 } } },
        { kStart + 300, kStart + 400, 0, { { 10000, 60000 } } }, { 0, 1, 0, { { 70000, 71000 } } },
        { kStart + 200, kStart + 3800, 1, { { 100000, 250000 } } } };
    // Saving one at a time, in this order, gives the ids 1 to 4 that the tests count on.
    for (const SStoredFragment& stored : qAsConst(m_fragments)) {
        SFragmentFileInfo* pItem = new SFragmentFileInfo;
        pItem->pIO = sources.mfReader(0);
        pItem->uStartTime = stored.uStart;
        pItem->uEndTime = stored.uEnd;
        pItem->iChannel = stored.iChannel;
        // Only fragment 4 lies on channel 1, so it is the one expected as indexed.
        pItem->bIndexed = stored.iChannel == 1;
        pItem->pExtents = new QVector<SExtent>(stored.extents);
        // Extents are half-open, so an extent's length is end minus start: 4000 - 0 plus 9000 -
        // 5000 gives 8000. The sum relies on a new item starting with size zero.
        for (const SExtent& extent : stored.extents)
            pItem->i64Size += extent.end - extent.start;
        QVERIFY(m_store->mfSaveFragments(&pItem, 1));
        delete pItem;
    }

    // The journal lives in the store's folder, which is where the tests without a journal delete
    // it from.
    CScanJournal journal(m_store->mfGetFolder());
    SExportInfo window;
    // One hour before the first fragment: 21:13:20 UTC, which the JSON and HTML tests look for as
    // the start of the window.
    window.uStartTime = kStart - 3600;
    QVERIFY(journal.mfRecordStart(8, window, SProgressInfo { 0, 0, 1 }));
    // The range given goes beyond the end of the 300000 byte source. The report is expected to
    // show 262144 to 300000, so 37856 bytes.
    QVERIFY(journal.mfRecordUnreadable(0, 262144, 2097152, 0, 300000));
    // Passing true is what makes the run count as finished in the report.
    QVERIFY(journal.mfRecordEnd(true));

    m_exports = m_dir->filePath(QStringLiteral("out, raw"));
    QVERIFY(QDir().mkpath(m_exports));
    CFragmentWriter writer(4096, 4096);
    // Fragments 3 and 4 get no file, so the tests also see fragments with an empty file list.
    // CFragmentWriter is used directly here, which leaves these two files without a journal
    // record.
    for (int id : { 1, 2 }) {
        const FragmentPtr fragment = m_store->mfGetFragmentById(id);
        QVERIFY(fragment);
        // The fragment was just loaded from the store, so it is tied to the open sources before
        // the writer reads its bytes.
        sources.mfAttach(fragment.get());
        QVERIFY(writer.mfExportToFolder(*fragment, QFile::encodeName(m_exports)));
    }
    m_thumbnail = patternBytes(5000);
    QFile thumbnail(QStringLiteral("thumb/2.jpg"));
    QVERIFY(thumbnail.open(QIODevice::WriteOnly) && thumbnail.write(m_thumbnail) == m_thumbnail.size());
    sources.mfClear();
}

// Lets go of the store first and then leaves the temporary directory, because some platforms
// refuse to remove a directory that is still the current one.
void tst_RecoveryReport::cleanup()
{
    m_store.reset();
    QDir::setCurrent(QDir::tempPath());
}

// Collects in English with the export folder searched. A failure is only logged and the report
// returned as it stands, since QVERIFY contains a bare return that a function with a result cannot
// use; the caller's comparisons then fail, with the warning as explanation.
SRecoveryReport tst_RecoveryReport::collect()
{
    SRecoveryReport report;
    CRecoveryReport collector(m_store.get());
    if (!collector.mfCollect({ m_exports }, ReportText::kEnglish, &report))
        qWarning() << collector.mfLastError();
    return report;
}

// Compares the collected report field by field with what init() stored, before any writer is
// involved.
void tst_RecoveryReport::collectsTheStoredScan()
{
    const SRecoveryReport report = collect();
    QCOMPARE(report.sources.size(), 1);
    QCOMPARE(report.sources.first().strPath, m_source);
    QCOMPARE(report.sources.first().i64Size, qint64(300000));
    QCOMPARE(report.runs.size(), 1);
    QCOMPARE(report.runs.first().iVideoType, 8);
    QVERIFY(report.runs.first().bFinished);
    QCOMPARE(report.unreadable.size(), 1);
    QCOMPARE(report.unreadable.first().i64Start, qint64(262144));
    QCOMPARE(report.unreadable.first().i64End, qint64(300000));
    // A journal is there and the default extent budget holds these five extents, so there is
    // nothing to note.
    QCOMPARE(report.notes, QStringList());
    QCOMPARE(report.fragments.size(), m_fragments.size());
    for (int i = 0; i < m_fragments.size(); ++i) {
        const SReportFragment& fragment = report.fragments.at(i);
        QCOMPARE(fragment.iId, i + 1);
        QCOMPARE(int(fragment.uChannel), m_fragments.at(i).iChannel);
        QCOMPARE(fragment.bIndexed, m_fragments.at(i).iChannel == 1);
        QCOMPARE(fragment.uStartTime, m_fragments.at(i).uStart);
        // An undated fragment's stored end is the time window's start (1 here), not a time it recorded.
        QCOMPARE(fragment.uEndTime, m_fragments.at(i).uStart == 0 ? 0u : m_fragments.at(i).uEnd);
        // An index into report.sources, not an id; with a single source it is 0 throughout.
        QCOMPARE(fragment.iSource, 0);
        QCOMPARE(fragment.extents.size(), m_fragments.at(i).extents.size());
        QCOMPARE(fragment.extents.last().end, m_fragments.at(i).extents.last().end);
        // Fragments 1 and 2 were exported, and only fragment 2 has a thumbnail, which the next
        // line checks.
        QCOMPARE(fragment.files.size(), i < 2 ? 1 : 0);
        QCOMPARE(fragment.strThumbnail.isEmpty(), i != 1);
    }
    // Written without an export worker, so not recorded: found by name in the folder.
    QCOMPARE(report.files.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // A fragment's files are indexes into report.files, so this also checks that each file was
        // matched to the right fragment.
        const SReportFile& file = report.files.at(report.fragments.at(i).files.first());
        QVERIFY(file.strPath.startsWith(m_exports + QLatin1Char('/')));
        QCOMPARE(file.strFormat, QStringLiteral("WFS"));
        // The exported file is as long as its extents together, 4000 + 4000 for the first and
        // 50000 for the second.
        QCOMPARE(file.i64Size, qint64(i == 0 ? 8000 : 50000));
        QCOMPARE(file.sha256, sha256sum(file.strPath));
        QCOMPARE(file.state, SReportFile::kUnrecorded);
        // Zero stands for an unknown time of writing; recorded files have a value above zero here.
        QCOMPARE(file.uWritten, 0u);
    }
}

// Parses the JSON text again and checks values by key, so layout and key order do not matter.
void tst_RecoveryReport::jsonHoldsEverything()
{
    const SRecoveryReport report = collect();
    QString text;
    QTextStream out(&text);
    CReportJson::mfWrite(report, out);
    // QTextStream buffers its output; without the flush the string could still be empty or cut
    // short when it is parsed. The other writer tests flush for the same reason.
    out.flush();
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(text.toUtf8(), &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    const QJsonObject scan = root.value(QStringLiteral("scan")).toObject();
    QCOMPARE(scan.value(QStringLiteral("encodingVersion")).toString(), QStringLiteral("WFS 0.3"));
    QCOMPARE(scan.value(QStringLiteral("windowStart")).toObject().value(QStringLiteral("utc")).toString(),
        QStringLiteral("2023-11-14T21:13:20Z"));
    QVERIFY(scan.value(QStringLiteral("finished")).toBool());
    QVERIFY(scan.value(QStringLiteral("started")).isObject() && scan.value(QStringLiteral("ended")).isObject());
    const QJsonObject source = root.value(QStringLiteral("sources")).toArray().at(0).toObject();
    QCOMPARE(source.value(QStringLiteral("size")).toDouble(), 300000.0);
    // The length is derived, not stored: 300000 - 262144 = 37856.
    QCOMPARE(root.value(QStringLiteral("unreadableAreas"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("length"))
                 .toDouble(),
        double(300000 - 262144));
    const QJsonArray fragments = root.value(QStringLiteral("fragments")).toArray();
    QCOMPARE(fragments.size(), m_fragments.size());
    const QJsonObject first = fragments.at(0).toObject();
    const QJsonObject start = first.value(QStringLiteral("start")).toObject();
    // Both forms name the same moment: 22:13:20 UTC plus eight hours is 06:13:20 on the next day.
    QCOMPARE(start.value(QStringLiteral("local")).toString(), QStringLiteral("2023-11-15T06:13:20+08:00"));
    QCOMPARE(start.value(QStringLiteral("utc")).toString(), QStringLiteral("2023-11-14T22:13:20Z"));
    QCOMPARE(first.value(QStringLiteral("duration")).toDouble(), 125.0);
    QCOMPARE(first.value(QStringLiteral("sourcePath")).toString(), m_source);
    QCOMPARE(first.value(QStringLiteral("extents")).toArray().size(), 2);
    const QJsonObject file = first.value(QStringLiteral("files")).toArray().at(0).toObject();
    QCOMPARE(file.value(QStringLiteral("sha256")).toString().toLatin1(),
        sha256sum(file.value(QStringLiteral("path")).toString()));
    // A fragment without times must give null, so that a reader cannot take it for one from 1970
    // or for one of zero length.
    const QJsonObject undated = fragments.at(2).toObject();
    QVERIFY(undated.value(QStringLiteral("start")).isNull() && undated.value(QStringLiteral("duration")).isNull());
    QVERIFY(fragments.at(1).toObject().value(QStringLiteral("thumbnail")).isString());
    // Compared as a QJsonValue because toBool() would also return false for a key that is not
    // there.
    QCOMPARE(first.value(QStringLiteral("indexed")), QJsonValue(false));
    QCOMPARE(fragments.at(3).toObject().value(QStringLiteral("indexed")), QJsonValue(true));
}

// Reads the CSV text back with parseCsv() and looks up cells by column name, so columns can move
// without breaking the test.
void tst_RecoveryReport::csvColumnsAndRows()
{
    const SRecoveryReport report = collect();
    QString text;
    QTextStream out(&text);
    CReportCsv::mfWrite(report, out);
    out.flush();
    const QVector<QStringList> rows = parseCsv(text);
    // One header row and one row for each fragment, including the one without times.
    QCOMPARE(rows.size(), 1 + m_fragments.size());
    QCOMPARE(rows.first(), CReportCsv::mfColumns());
    const int files = CReportCsv::mfColumns().indexOf(QStringLiteral("exported_files"));
    const int digests = CReportCsv::mfColumns().indexOf(QStringLiteral("exported_sha256"));
    for (int i = 1; i < rows.size(); ++i) {
        // The export folder's name holds a comma. If the path were written without quotes, its row
        // would have one cell too many.
        QCOMPARE(rows.at(i).size(), CReportCsv::mfColumns().size());
        QCOMPARE(rows.at(i).at(0), QString::number(i));
    }
    QVERIFY2(rows.at(1).at(files).startsWith(m_exports), qPrintable(rows.at(1).at(files)));
    // Fragment 1 has a single exported file, so the cell is one plain path and can be used to open
    // the file.
    QCOMPARE(rows.at(1).at(digests).toLatin1(), sha256sum(rows.at(1).at(files)));
    // Extents are written as start-end pairs joined by semicolons, which need no quoting in a
    // comma separated file.
    QCOMPARE(
        rows.at(1).at(CReportCsv::mfColumns().indexOf(QStringLiteral("extents"))), QStringLiteral("0-4000;5000-9000"));
    QCOMPARE(rows.at(3).at(CReportCsv::mfColumns().indexOf(QStringLiteral("start_utc"))), QString());
    // From 200 to 3800 seconds after kStart, so 3600.
    QCOMPARE(rows.at(4).at(CReportCsv::mfColumns().indexOf(QStringLiteral("duration_s"))), QStringLiteral("3600"));
    const int iIndexed = CReportCsv::mfColumns().indexOf(QStringLiteral("indexed"));
    QCOMPARE(rows.at(1).at(iIndexed), QStringLiteral("no"));
    QCOMPARE(rows.at(4).at(iIndexed), QStringLiteral("yes"));
}

// Each row gives a text and the exact cell expected for it. A text starting with =, +, -, @, a tab
// or a carriage return gets a single quote in front and is quoted; plain negative numbers are
// exempt.
void tst_RecoveryReport::csvCellsAreNotFormulas_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell"); // as written in the file

    // Three changes show together: the leading single quote, the outer quotes, and each inner
    // quote doubled.
    QTest::newRow("hyperlink") << QStringLiteral("=HYPERLINK(\"http://example.invalid/\",\"open\")")
                               << QStringLiteral("\"'=HYPERLINK(\"\"http://example.invalid/\"\",\"\"open\"\")\"");
    QTest::newRow("plus") << QStringLiteral("+1") << QStringLiteral("\"'+1\"");
    QTest::newRow("minus") << QStringLiteral("-cmd") << QStringLiteral("\"'-cmd\"");
    QTest::newRow("minus and number") << QStringLiteral("-2+3") << QStringLiteral("\"'-2+3\"");
    QTest::newRow("at") << QStringLiteral("@SUM(A1)") << QStringLiteral("\"'@SUM(A1)\"");
    QTest::newRow("tab") << QStringLiteral("\tx") << QStringLiteral("\"'\tx\"");
    QTest::newRow("carriage return") << QStringLiteral("\rx") << QStringLiteral("\"'\rx\"");
    // The sign matters only as the first character, so a path with = and + further in stays as it
    // is.
    QTest::newRow("formula sign inside") << QStringLiteral("/mnt/a=b+c") << QStringLiteral("/mnt/a=b+c");
    QTest::newRow("path") << QStringLiteral("/dev/sdb") << QStringLiteral("/dev/sdb");
    // Starts with a minus but is a number as a whole, so it must stay usable as one, unlike -2+3
    // above.
    QTest::newRow("negative number") << QStringLiteral("-125") << QStringLiteral("-125");
    QTest::newRow("negative fraction") << QStringLiteral("-1.5") << QStringLiteral("-1.5");
}

// The text is a source path and an exported file's path: both are written as the cell given, and a spreadsheet
// reads them back as the text, behind a single quote when it would otherwise run them.
void tst_RecoveryReport::csvCellsAreNotFormulas()
{
    QFETCH(QString, text);
    QFETCH(QString, cell);
    SRecoveryReport report;
    // The report is filled by hand, as texts like these could not all serve as names of real
    // files.
    report.sources.append({ text, 300000, {} });
    SReportFile file;
    file.strPath = text;
    file.strFormat = QStringLiteral("WFS");
    file.i64Size = 8000;
    // As long as a SHA-256 digest in hex; no file is read, so the value itself does not matter.
    file.sha256 = QByteArray(64, 'a');
    report.files.append(file);
    SReportFragment fragment;
    fragment.iId = 7;
    fragment.iSource = 0;
    // Index 0 in report.files, the entry appended above.
    fragment.files.append(0);
    report.fragments.append(fragment);
    QString written;
    QTextStream out(&written);
    CReportCsv::mfWrite(report, out);
    out.flush();
    const QVector<QStringList> rows = parseCsv(written);
    QCOMPARE(rows.size(), 2);
    // The expected cell itself tells which case the row is: it starts with a double and then a
    // single quote only where the text had to be guarded.
    const bool bFormula = cell.startsWith(QLatin1String("\"'"));
    const QString shown = bFormula ? QLatin1Char('\'') + text : text;
    QCOMPARE(rows.at(1).at(CReportCsv::mfColumns().indexOf(QStringLiteral("source_path"))), shown);
    QCOMPARE(rows.at(1).at(CReportCsv::mfColumns().indexOf(QStringLiteral("exported_files"))), shown);
    // parseCsv() removes the quoting, so the raw text is searched as well. For +1 the sequence
    // ,"'+1", must occur twice, once for the source path and once for the exported file. This
    // needs both columns to have neighbours on either side.
    QCOMPARE(written.count(QLatin1Char(',') + cell + QLatin1Char(',')), 2);
}

// The page is read as XML: every element closed, the time line an SVG with a lane per channel, a row per fragment.
// It refers to nothing outside itself: every src and href is a data: address, the thumbnail is in it as its file's
// bytes, one that is not there is left out, and the exported files are named, not linked.
void tst_RecoveryReport::htmlIsSelfContained()
{
    const SRecoveryReport report = collect();
    QString text;
    QTextStream out(&text);
    CReportHtml::mfWrite(report, out);
    out.flush();
    QVERIFY(text.startsWith(QStringLiteral("<!DOCTYPE html>")));
    // A strict XML reader fails on an unclosed element or an attribute without quotes, which a
    // browser would silently accept.
    QXmlStreamReader xml(text);
    int bars = 0;
    int lanes = 0;
    int rows = 0;
    bool inSvg = false;
    QStringList pictures;
    QStringList references;
    while (!xml.atEnd()) {
        // Only start elements are counted. The end of the svg element is caught here as well, so
        // that later elements are not taken for parts of the drawing.
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            if (xml.isEndElement() && xml.name() == QLatin1String("svg"))
                inSvg = false;
            continue;
        }
        const QXmlStreamAttributes attributes = xml.attributes();
        // Done for all elements before the sorting below, so a reference on an unexpected element
        // is also caught.
        for (const QXmlStreamAttribute& attribute : attributes) {
            if (attribute.name() == QLatin1String("src") || attribute.name() == QLatin1String("href"))
                references.append(attribute.value().toString());
        }
        if (xml.name() == QLatin1String("svg"))
            inSvg = true;
        else if (inSvg && xml.name() == QLatin1String("rect")
            && attributes.value(QStringLiteral("class")) == QLatin1String("bar"))
            ++bars;
        else if (inSvg && xml.name() == QLatin1String("text")
            && attributes.value(QStringLiteral("class")) == QLatin1String("lane"))
            ++lanes;
        else if (xml.name() == QLatin1String("tr"))
            ++rows;
        else if (xml.name() == QLatin1String("img"))
            pictures.append(attributes.value(QStringLiteral("src")).toString());
    }
    // atEnd() also becomes true on an error, so the loop may have stopped early. This has to be
    // checked before the counts, which would otherwise fail with a misleading message.
    QVERIFY2(!xml.hasError(), qPrintable(QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString())));
    QCOMPARE(lanes, 2);
    // Fragments 1 and 2 share a lane but lie 175 seconds apart in a span of 3800, too far to be
    // drawn as one bar; fragment 4 is the third.
    QCOMPARE(bars, 3); // the undated fragment has no place on the line
    QVERIFY(text.contains(QStringLiteral("1 fragments without a known time")));
    QVERIFY(text.contains(QStringLiteral("<td>from 2023-11-15T05:13:20+08:00</td>")));
    QVERIFY(text.contains(QStringLiteral("<td>WFS 0.3</td>")));
    // A lower bound, because other tables on the page have rows too: at least a header and four
    // fragments.
    QVERIFY(rows >= 1 + m_fragments.size());
    // The channel, then whether the recorder's index describes the fragment.
    QCOMPARE(text.count(QStringLiteral("<td class=\"num\">1</td><td>yes</td>")), 1);
    // Fragments 1, 2 and 3 are on channel 0, and none of them is indexed.
    QCOMPARE(text.count(QStringLiteral("<td class=\"num\">0</td><td>no</td>")), 3);

    // The whole list is compared, so fragments 1, 3 and 4 must not produce an image element.
    QCOMPARE(pictures,
        QStringList { QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(m_thumbnail.toBase64()) });
    // The message is cut to 200 characters, since an embedded picture can make a reference
    // thousands long.
    for (const QString& reference : qAsConst(references))
        QVERIFY2(reference.startsWith(QLatin1String("data:")), qPrintable(reference.left(200)));
    // Style rules can load outside content too, and the src and href check does not see them.
    QVERIFY(!text.contains(QLatin1String("url(")) && !text.contains(QLatin1String("@import")));
    // Searched in escaped form, as the path stands in the page's markup.
    for (const SReportFile& file : report.files)
        QVERIFY2(text.contains(file.strPath.toHtmlEscaped()), qPrintable(file.strPath));
}

bool tst_RecoveryReport::exportWithWorker(const QVector<long>& ids, const QString& target, CExportFiles::EMode mode)
{
    // Declared before the worker and therefore destroyed after it, as the worker is given a
    // pointer to it.
    CSourceSet sources;
    SProgressInfo resume;
    QString error;
    if (!sources.mfLoad(*m_store, &resume, false, &error))
        return false;
    CExportFiles worker;
    worker.mfSetStore(m_store.get());
    worker.mfSetSources(&sources);
    worker.mfStartExport(ids, target, mode);
    // The counts read next are final only once the run has ended.
    worker.mfWaitForRunEnd();
    // The written count is of fragments, not files: merging 4, 1 and 3 into one file must give 3.
    // An unrecorded export counts as failure because the callers test what the journal holds.
    return worker.mfGetWrittenCount() == ids.size() && worker.mfGetFailedCount() == 0
        && worker.mfGetUnrecordedCount() == 0;
}

// The states are passed as int, which the test data can hold without registering the enum.
void tst_RecoveryReport::recordedFilesAreLookedAtAgain_data()
{
    QTest::addColumn<QString>("change"); // what happens to the merged file after it was written
    QTest::addColumn<int>("state");
    QTest::newRow("left alone") << QString() << int(SReportFile::kUnchanged);
    QTest::newRow("a byte overwritten") << QStringLiteral("overwrite") << int(SReportFile::kChanged);
    QTest::newRow("a byte added") << QStringLiteral("append") << int(SReportFile::kChanged);
    QTest::newRow("deleted") << QStringLiteral("delete") << int(SReportFile::kMissing);
}

// Files the export worker completed are in the report from the journal, with the digest they had when written and
// what they are now; exporting again into the folder searched by name lists each file once, as recorded.
void tst_RecoveryReport::recordedFilesAreLookedAtAgain()
{
    QFETCH(QString, change);
    QFETCH(int, state);
    const QString merged = m_dir->filePath(QStringLiteral("merged.WFS"));
    // Writes fragments 1 and 2 into the folder that already holds their unrecorded copies from
    // init(). The three files expected below mean that these are not listed a second time.
    QVERIFY(exportWithWorker({ 1, 2 }, m_exports, CExportFiles::kPerFragment));
    // The ids are given out of order on purpose; the report must still show them as the sorted
    // ranges 1 to 1 and 3 to 4.
    QVERIFY(exportWithWorker({ 4, 1, 3 }, merged, CExportFiles::kSingleFile));
    // Taken before the change below, to compare with the digest recorded at the time of writing.
    const QByteArray written = sha256sum(merged);
    QFile file(merged);
    // ReadWrite does not truncate, so one byte changes and the size stays the same; only the
    // digest can reveal it.
    if (change == QLatin1String("overwrite"))
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(100) && file.write("x", 1) == 1);
    else if (change == QLatin1String("append"))
        QVERIFY(file.open(QIODevice::Append) && file.write("x", 1) == 1);
    else if (change == QLatin1String("delete"))
        QVERIFY(file.remove());
    // Closing writes out buffered data, so the collector sees the changed file.
    file.close();

    const SRecoveryReport report = collect();
    QCOMPARE(report.files.size(), 3);
    for (const SReportFile& exported : report.files) {
        QVERIFY(exported.uWritten > 0);
        if (exported.strPath != merged) {
            QCOMPARE(exported.state, SReportFile::kUnchanged);
            QCOMPARE(exported.sha256, sha256sum(exported.strPath));
            continue;
        }
        // The size when written, 159000 bytes, is reported even if the file has since grown or is
        // gone.
        QCOMPARE(exported.i64Size, qint64(8000 + 1000 + 150000));
        QCOMPARE(exported.sha256, written);
        QCOMPARE(int(exported.state), state);
        // Consecutive ids are folded into one range, so three fragments give two entries.
        QCOMPARE(exported.fragments.size(), 2);
        QCOMPARE(exported.fragments.first().iFirst, 1);
        QCOMPARE(exported.fragments.first().iLast, 1);
        QCOMPARE(exported.fragments.last().iFirst, 3);
        QCOMPARE(exported.fragments.last().iLast, 4);
        // A current digest is expected for the file left alone and for the overwritten one. It
        // must be empty for the deleted file and for the longer one, whose size already shows the
        // change.
        QCOMPARE(
            exported.sha256Now.isEmpty(), state != SReportFile::kUnchanged && change != QLatin1String("overwrite"));
    }
    // Fragment 1 lies in its own file and in the merge, fragment 2 in its own, 3 and 4 in the merge.
    const QVector<int> held { 2, 1, 1, 1 };
    // Files found through the journal must be linked from each fragment within their ranges, so a
    // merged file appears under all of its fragments.
    for (int i = 0; i < report.fragments.size(); ++i)
        QCOMPARE(report.fragments.at(i).files.size(), held.at(i));

    QString text;
    QTextStream out(&text);
    CReportJson::mfWrite(report, out);
    out.flush();
    const QJsonArray files
        = QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("exportedFiles")).toArray();
    QCOMPARE(files.size(), 3);
    // The merge was exported last and is expected last in the list, at index 2.
    QCOMPARE(files.at(2).toObject().value(QStringLiteral("state")).toString(), report.files.at(2).mfStateName());
    QCOMPARE(files.at(2).toObject().value(QStringLiteral("sha256")).toString().toLatin1(), written);
}

void tst_RecoveryReport::language_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("heading"); // of the exported files
    QTest::addColumn<QString>("note"); // the start of the note for the missing journal
    QTest::newRow("English") << int(ReportText::kEnglish) << QStringLiteral("en") << QStringLiteral("Recovery report")
                             << QStringLiteral("Exported files") << QStringLiteral("No scan journal");
    QTest::newRow("Chinese") << int(ReportText::kChinese) << QStringLiteral("zh") << QString::fromUtf8("恢复报告")
                             << QString::fromUtf8("导出文件") << QString::fromUtf8("无扫描日志");
}

// The page's texts and the notes are in the language asked for; the JSON keys are the same in both.
void tst_RecoveryReport::language()
{
    QFETCH(int, language);
    QFETCH(QString, code);
    QFETCH(QString, title);
    QFETCH(QString, heading);
    QFETCH(QString, note);
    // Deleting the journal makes the collector add exactly one note, which gives this test a
    // translated note to look at.
    QVERIFY(QFile::remove(CScanJournal(m_store->mfGetFolder()).mfPath()));
    SRecoveryReport report;
    QVERIFY(CRecoveryReport(m_store.get()).mfCollect({ m_exports }, ReportText::ELanguage(language), &report));
    QCOMPARE(report.notes.size(), 1);
    QVERIFY2(report.notes.first().startsWith(note), qPrintable(report.notes.first()));

    QString html;
    QTextStream htmlOut(&html);
    CReportHtml::mfWrite(report, htmlOut);
    htmlOut.flush();
    // The closing quote is left out of the search, so a longer tag such as zh-CN would match as
    // well.
    QVERIFY(html.contains(QStringLiteral("<html lang=\"%1").arg(code)));
    QVERIFY(html.contains(QStringLiteral("<title>%1</title>").arg(title)));
    QVERIFY(html.contains(QStringLiteral("<h1>%1</h1>").arg(title)));
    QVERIFY(html.contains(QStringLiteral("<h2>%1</h2>").arg(heading)));
    QVERIFY(html.contains(note));

    QString json;
    QTextStream jsonOut(&json);
    CReportJson::mfWrite(report, jsonOut);
    jsonOut.flush();
    const QJsonObject root = QJsonDocument::fromJson(json.toUtf8()).object();
    QCOMPARE(root.value(QStringLiteral("language")).toString(), code);
    QVERIFY(root.value(QStringLiteral("notes")).toArray().at(0).toString().startsWith(note));
    // QJsonObject returns its keys sorted, so the list is in that order, capitals before small
    // letters. A new top-level key has to be added here.
    QCOMPARE(root.keys(),
        (QStringList { QStringLiteral("exportFolders"), QStringLiteral("exportedFiles"), QStringLiteral("fragments"),
            QStringLiteral("generated"), QStringLiteral("language"), QStringLiteral("notes"), QStringLiteral("scan"),
            QStringLiteral("sources"), QStringLiteral("store"), QStringLiteral("unreadableAreas") }));
}

// The fragments come from the store and only the runs from the journal, so losing the journal
// costs the runs and adds a note, but collecting still succeeds.
void tst_RecoveryReport::withoutJournal()
{
    QVERIFY(QFile::remove(CScanJournal(m_store->mfGetFolder()).mfPath()));
    const SRecoveryReport report = collect();
    QCOMPARE(report.fragments.size(), m_fragments.size());
    QVERIFY(report.runs.isEmpty());
    QCOMPARE(report.notes.size(), 1);
    QVERIFY2(report.notes.first().contains(QStringLiteral("No scan journal")), qPrintable(report.notes.first()));
}

// With the store closed, collecting must return false and leave a message, not deliver an empty
// report as if it were a result.
void tst_RecoveryReport::noStoredScan()
{
    m_store->mfClose();
    SRecoveryReport report;
    CRecoveryReport collector(m_store.get());
    QVERIFY(!collector.mfCollect({}, ReportText::kEnglish, &report));
    QVERIFY(!collector.mfLastError().isEmpty());
}

void tst_RecoveryReport::extentBudget_data()
{
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<QVector<int>>("kept"); // ids of the fragments listed with their extents

    // The stored fragments have 2, 1, 1 and 1 extents.
    QTest::newRow("all, exactly") << qint64(5) << QVector<int> { 1, 2, 3, 4 };
    // Fragment 1 uses 2 and fragment 2 uses 1, which leaves nothing for the other two.
    QTest::newRow("first two") << qint64(3) << QVector<int> { 1, 2 };
    // Fragment 1 needs 2 and is skipped without using up the budget, so fragment 2 still gets the
    // single extent. Collecting must not stop at the first list that does not fit.
    QTest::newRow("a later list that fits") << qint64(1) << QVector<int> { 2 };
    QTest::newRow("none") << qint64(0) << QVector<int>();
}

// Every fragment is listed with its extent count whatever the budget; lists that would pass it are left out, in each
// format, and a note says how many.
void tst_RecoveryReport::extentBudget()
{
    QFETCH(qint64, budget);
    QFETCH(QVector<int>, kept);
    SRecoveryReport report;
    CRecoveryReport collector(m_store.get());
    // Has to be set before mfCollect(), which decides which lists to keep.
    collector.mfSetExtentBudget(budget);
    QVERIFY(collector.mfCollect({ m_exports }, ReportText::kEnglish, &report));
    QCOMPARE(report.fragments.size(), m_fragments.size());
    qint64 i64Held = 0;
    for (int i = 0; i < m_fragments.size(); ++i) {
        const SReportFragment& fragment = report.fragments.at(i);
        const QVector<SExtent>& stored = m_fragments.at(i).extents;
        // The count comes from the stored list and not from the kept one, so the two differ where
        // a list was left out.
        QCOMPARE(fragment.iExtentCount, stored.size());
        QCOMPARE(fragment.iSource, 0);
        QCOMPARE(fragment.extents.size(), kept.contains(fragment.iId) ? stored.size() : 0);
        QCOMPARE(fragment.mfExtentsLeftOut(), !kept.contains(fragment.iId));
        i64Held += fragment.extents.size();
    }
    QVERIFY(i64Held <= budget);
    // With a budget of 1 only fragment 2 is kept, so the note must begin with "3 fragments".
    const int iLeftOut = m_fragments.size() - kept.size();
    if (iLeftOut == 0) {
        QCOMPARE(report.notes, QStringList());
    } else {
        QCOMPARE(report.notes.size(), 1);
        QVERIFY2(report.notes.first().startsWith(QStringLiteral("%1 fragments").arg(iLeftOut))
                && report.notes.first().contains(QStringLiteral("at most %1 extents").arg(budget)),
            qPrintable(report.notes.first()));
    }

    QString json;
    QTextStream jsonOut(&json);
    CReportJson::mfWrite(report, jsonOut);
    jsonOut.flush();
    const QJsonArray fragments
        = QJsonDocument::fromJson(json.toUtf8()).object().value(QStringLiteral("fragments")).toArray();
    QCOMPARE(fragments.size(), m_fragments.size());
    QString csv;
    QTextStream csvOut(&csv);
    CReportCsv::mfWrite(report, csvOut);
    csvOut.flush();
    const QVector<QStringList> rows = parseCsv(csv);
    const int iCountColumn = CReportCsv::mfColumns().indexOf(QStringLiteral("extent_count"));
    const int iExtentsColumn = CReportCsv::mfColumns().indexOf(QStringLiteral("extents"));
    for (int i = 0; i < m_fragments.size(); ++i) {
        const QJsonObject fragment = fragments.at(i).toObject();
        const int iCount = m_fragments.at(i).extents.size();
        QCOMPARE(fragment.value(QStringLiteral("extentCount")).toInt(), iCount);
        QCOMPARE(rows.at(i + 1).at(iCountColumn), QString::number(iCount));
        if (kept.contains(i + 1)) {
            QCOMPARE(fragment.value(QStringLiteral("extents")).toArray().size(), iCount);
            QVERIFY(!rows.at(i + 1).at(iExtentsColumn).isEmpty());
        } else {
            // Null, not an empty array, tells a list that was left out from a fragment without
            // extents. A missing key would be undefined and fail this check.
            QVERIFY(fragment.value(QStringLiteral("extents")).isNull());
            // An empty cell alone would be ambiguous, but the count column beside it still gives
            // the real number.
            QCOMPARE(rows.at(i + 1).at(iExtentsColumn), QString());
        }
    }
    QString html;
    QTextStream htmlOut(&html);
    CReportHtml::mfWrite(report, htmlOut);
    htmlOut.flush();
    QCOMPARE(html.count(QStringLiteral(" extents, not listed")), iLeftOut);
}

// A list longer than a scan makes is left out and does not count against the budget: stored first, it would
// otherwise push the list behind it, which fits exactly, out of the report.
void tst_RecoveryReport::longExtentListsLeftOut()
{
    // The list that is one extent over the limit is saved first, and the one exactly at the limit
    // after it.
    for (const qint32 iCount : { CRecoveryReport::kMaxFragmentExtents + 1, CRecoveryReport::kMaxFragmentExtents }) {
        SFragmentFileInfo* pItem = new SFragmentFileInfo;
        pItem->uStartTime = kStart + 5000;
        pItem->uEndTime = kStart + 6000;
        pItem->pExtents = new QVector<SExtent>(iCount);
        // Each extent is 16 bytes followed by a gap of 16, so neighbours never touch and cannot be
        // joined into fewer.
        for (qint32 i = 0; i < iCount; ++i)
            (*pItem->pExtents)[i] = { qint64(i) * 32, qint64(i) * 32 + 16 };
        pItem->i64Size = qint64(iCount) * 16;
        QVERIFY(m_store->mfSaveFragments(&pItem, 1));
        delete pItem;
    }
    SRecoveryReport report;
    CRecoveryReport collector(m_store.get());
    // Room for the five extents from init() and one list of the greatest length, with nothing to
    // spare. If the longer list used any of it, the last one would not fit.
    collector.mfSetExtentBudget(5 + CRecoveryReport::kMaxFragmentExtents);
    QVERIFY(collector.mfCollect({ m_exports }, ReportText::kEnglish, &report));
    QCOMPARE(report.fragments.size(), m_fragments.size() + 2);
    const SReportFragment& tooLong = report.fragments.at(m_fragments.size());
    QCOMPARE(tooLong.iExtentCount, CRecoveryReport::kMaxFragmentExtents + 1);
    QVERIFY(tooLong.extents.isEmpty());
    const SReportFragment& longest = report.fragments.last();
    QCOMPARE(longest.extents.size(), CRecoveryReport::kMaxFragmentExtents);
    // The last extent has index kMaxFragmentExtents - 1. Checking its end shows that the list came
    // back whole and in order.
    QCOMPARE(longest.extents.last().end, qint64(CRecoveryReport::kMaxFragmentExtents - 1) * 32 + 16);
    for (int i = 0; i < m_fragments.size(); ++i)
        QCOMPARE(report.fragments.at(i).extents.size(), m_fragments.at(i).extents.size());
    // One note, and it gives the limit for a single list as the reason; no list was dropped for
    // the budget.
    QCOMPARE(report.notes.size(), 1);
    QVERIFY2(report.notes.first().startsWith(
                 QStringLiteral("1 fragments have more than %1 extents").arg(CRecoveryReport::kMaxFragmentExtents)),
        qPrintable(report.notes.first()));
}

// A million fragments or ten: recordings that meet within a picture column make one bar.
void tst_RecoveryReport::timelineStaysSmall()
{
    // Recordings of 59 seconds, one starting each minute, spread over three channels in turn.
    // Within a channel that leaves gaps of 121 seconds in a span of about 69 days, far less than a
    // picture column covers.
    QVector<SReportFragment> fragments(100000);
    for (int i = 0; i < fragments.size(); ++i) {
        fragments[i].uChannel = quint16(i % 3);
        fragments[i].uStartTime = kStart + quint32(i) * 60;
        fragments[i].uEndTime = fragments[i].uStartTime + 59;
    }
    // Must add neither a bar nor a lane of its own, so the lane count below stays at 3.
    fragments.append(SReportFragment()); // no time
    const QString svg = CReportTimeline::mfSvg(fragments, ReportText::kEnglish);
    const int bars = svg.count(QStringLiteral("class=\"bar\""));
    // At least one bar for each channel, and at most one for each picture column and channel,
    // whatever the number of fragments.
    QVERIFY2(bars >= 3 && bars <= 3 * (CReportTimeline::kWidth + 1), qPrintable(QString::number(bars)));
    QCOMPARE(svg.count(QStringLiteral("class=\"lane\"")), 3);
    QVERIFY(svg.size() < 1000000);
}

// Runs with a QCoreApplication, so no display is needed. The include after it brings in the moc
// output, which a Q_OBJECT class defined in a source file requires.
QTEST_GUILESS_MAIN(tst_RecoveryReport)
#include "tst_recoveryreport.moc"
