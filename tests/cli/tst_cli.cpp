/*
 * Runs the commands of vistrel-cli on synthetic recorder disks whose contents are known, and
 * checks exit status, output, store and written files against them. A typical test builds an
 * image, scans it through cli, reads the store back with listJson and compares that with the
 * image's truth, with another scan or with the exported bytes. Commands run in-process, except
 * where the loader, the media modules or a second process matter: there the built executable is
 * started. The tests share the working directory and two engine globals, so init has to give each
 * test a new folder and reset both before relative names such as Save or raw mean anything.
 */
#include "CCliApplication.h"
#include "CDeviceListing.h"
#include "CliRun.h"
#include "Global.h"
#include "Save/CSchedule.h"
#include "builder/RecorderFrame.h"
#include "builder/RecorderImageBuilder.h"
#include "export/BuildFragmentFileName.h"
#include "media/MediaProbe.h"
#include "scan/FramePlacer.h"
#include "support/Sha256Sum.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>

namespace {

// The stored fragments as list --json gives them, keyed by their extents.
using FragmentSet = QMap<QString, QJsonObject>;

// Compact JSON gives equal extents one spelling, such as [[0,4096],[8192,12288]], so the string
// can serve as a map key. The id stays out of it: a fragment that a resumed scan numbers otherwise
// is still recognised by the bytes it covers.
QString extentKey(const QJsonObject& fragment)
{
    return QString::fromUtf8(
        QJsonDocument(fragment.value(QStringLiteral("extents")).toArray()).toJson(QJsonDocument::Compact));
}

// Bytes of the placed recordings that some fragment's extents cover.
qint64 coveredBytes(const ImageTruth& truth, const QJsonArray& fragments)
{
    // The extents of all fragments go into one list, sorted by start, so that each placed range
    // can find its neighbours by binary search. Each extent adds its own overlap, so the sum is
    // the covered size as long as the extents are disjoint.
    QVector<QPair<qint64, qint64>> found;
    for (const QJsonValue& fragment : fragments) {
        for (const QJsonValue& extent : fragment.toObject().value(QStringLiteral("extents")).toArray())
            found.append({ qint64(extent.toArray().at(0).toDouble()), qint64(extent.toArray().at(1).toDouble()) });
    }
    std::sort(found.begin(), found.end());
    qint64 covered = 0;
    for (const SPlacedRecording& recording : truth.recordings) {
        for (const SByteRange& range : recording.ranges) {
            // 2^62 lies beyond any real end, so the search lands just after the last extent that
            // starts at or before the range. Stepping back one reaches that extent, the only
            // earlier one that can still reach into the range when extents are disjoint.
            auto it = std::upper_bound(found.begin(), found.end(), qMakePair(range.start, qint64(1) << 62));
            if (it != found.begin())
                --it;
            // For the range [1000, 5000) and the extents [0, 2000) and [3000, 8000) this adds 1000
            // and then 2000. The lower bound of 0 is for the extent stepped back to, which may end
            // before the range begins and would otherwise subtract.
            for (; it != found.end() && it->first < range.end; ++it)
                covered += qMax<qint64>(0, qMin(it->second, range.end) - qMax(it->first, range.start));
        }
    }
    return covered;
}

// Video frames of a raw export from its first key frame on (the builder gives key frames the time-stamped
// header), read with the builder's header rules: what an MP4 of it can hold.
qint64 playableFrames(const QByteArray& raw, int iVersion)
{
    qint64 frames = 0;
    // Once set it stays set: frames before the first key frame have nothing to be decoded from and
    // are not counted, while those after it are.
    bool keyed = false;
    const uchar* p = reinterpret_cast<const uchar*>(raw.constData());
    // The loop ends when less than a timed header is left, so acceptedLength and the type byte at
    // offset 3 are read within the buffer.
    for (int at = 0; at + RecorderFrame::kTimedHeader <= raw.size();) {
        const int length = RecorderFrame::acceptedLength(p + at, iVersion);
        // A length of zero or less means no acceptable header stands here. Leaving the loop also
        // keeps `at` from standing still for ever; what follows in the buffer is not counted.
        if (length <= 0)
            break;
        keyed = keyed || p[at + 3] == RecorderFrame::timedType(iVersion);
        // The condition groups as (keyed && type != 0xFA) ? 1 : 0. Frames of type 0xFA are stepped
        // over but never counted: the sequence 0xFA, plain, key, plain, 0xFA, plain gives 3.
        frames += keyed && p[at + 3] != 0xFA ? 1 : 0;
        at += length;
    }
    return frames;
}

// Every command of vistrel-cli, as a user knows them from its documentation.
const QStringList kCommands = { QStringLiteral("scan"), QStringLiteral("resume"), QStringLiteral("list"),
    QStringLiteral("export"), QStringLiteral("merge"), QStringLiteral("report"), QStringLiteral("devices"),
    QStringLiteral("index"), QStringLiteral("help") };

// An executable run as a user runs it, in workDir, with the dynamic loader reporting (LD_DEBUG=libs): its lines
// are taken out of the standard error into strLoader.
struct SProgramRun
{
    // Stays -1 when the program does not start, does not end in time or crashes. No normal exit
    // gives that value, so a test that expects a certain status fails in all three cases.
    int iStatus = -1;
    QString strOut;
    QString strErr;
    QString strLoader;
};

// Waits for the program to end and then sorts its standard error line by line. The loader and the
// program write to the same stream, and the process id at the start of a line is what tells them
// apart.
SProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& workDir)
{
    QProcess process;
    // The variable is added to a copy of the inherited environment. An environment of LD_DEBUG
    // alone would take away what the program and its loader may need, such as library paths.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workDir);
    process.start(program, arguments);
    SProgramRun run;
    if (!process.waitForStarted(30000))
        return run;
    // The id has to be taken while the process runs, since QProcess gives 0 once it has ended. For
    // process 4321 the mark is "4321:".
    const QString loaderMark = QStringLiteral("%1:").arg(process.processId());
    if (!process.waitForFinished(120000))
        return run;
    // After a crash the exit code means nothing, so it is not passed on.
    run.iStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.strOut = QString::fromUtf8(process.readAllStandardOutput());
    for (const QString& line : QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'))) {
        // The loader pads the process id with blanks, hence the trimming before the comparison.
        // The line itself is kept as it came.
        if (line.trimmed().startsWith(loaderMark))
            run.strLoader += line + QLatin1Char('\n');
        else if (!line.isEmpty())
            run.strErr += line + QLatin1Char('\n');
    }
    return run;
}

// What only the media modules bring in: FFmpeg, QtGui and the modules themselves.
const QString kThumbnailModule = QStringLiteral("vistrel-cli-thumbnails.so");
// These names are also the file names that missingMediaModule copies or leaves out. They must be
// defined before the lists below, which take their values when the program starts, in the order of
// definition.
const QString kMp4Module = QStringLiteral("vistrel-cli-mp4.so");
// The names carry no version number, because they are looked for as parts of the loader's lines:
// "libavcodec.so" is found in "libavcodec.so.58" as well.
const QStringList kThumbnailObjects = { QStringLiteral("libavcodec.so"), QStringLiteral("libswscale.so"),
    QStringLiteral("libQt5Gui.so"), kThumbnailModule };
const QStringList kMp4Objects = { QStringLiteral("libavcodec.so"), QStringLiteral("libavformat.so"), kMp4Module };
// libavcodec.so is in both lists and so stands here twice, which only checks it twice.
const QStringList kVideoObjects = kThumbnailObjects + kMp4Objects;

} // namespace

// Qt Test runs the private slots as tests by their names. A slot ending in _data fills the rows
// for the slot it is named after, and init runs before every test and every row. Helpers have to
// stay in the plain private section, or Qt Test would call those without arguments as tests.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void usageErrors_data();
    void usageErrors();
    void commandHelp_data();
    void commandHelp();
    void helpListsTheCommands();
    void deviceTableIsInEnglish();
    void unopenableSourceLeavesStoreAlone();
    void recoversWholeImage_data();
    void recoversWholeImage();
    void finishedScanResumesToNothing();
    void resumeGoesOnAsStarted_data();
    void resumeGoesOnAsStarted();
    void resumeRefusesAnotherVersion();
    void stoppingSignalsGiveTheirStatus_data();
    void stoppingSignalsGiveTheirStatus();
    void twoScansInOneProcessAgree();
    void droppedFragmentsAreCounted();
    void exportGoesOnWithoutAGoneSource();
    void interruptedScanResumesWithoutLoss();
    void mp4ExportMergeAndReport();
    void camerasApartExportWhole();
    void reportListsWhatExportsWrote();
    void reportLanguageFollowsTheLocale_data();
    void reportLanguageFollowsTheLocale();
    void indexListsWhatTheDiskHolds();
    void executableRuns();
    void executableLoadsVideoOnlyWhenNeeded_data();
    void executableLoadsVideoOnlyWhenNeeded();
    void missingMediaModule_data();
    void missingMediaModule();

private:
    SCliResult cli(const QStringList& arguments);
    // A scan of arguments that iSignal stops once the store has announced iStopAt fragments.
    SCliResult interruptedScan(const QStringList& arguments, int iStopAt, int iSignal = SIGINT);
    QJsonArray listJson();
    // Every stored fragment exported raw into "raw", then as MP4 into "mp4": the first run that fails, else the MP4
    // one.
    SCliResult exportRawAndMp4();
    QString buildImage(int iVersion, qint64 i64Size, ImageTruth* pTruth, QByteArray* pBytes = nullptr, int iCameras = 4,
        int iMaxRecordingSeconds = 600);

    // The folder of the current test, which is also its working directory. It is deleted with
    // everything in it when init replaces it or the test object goes.
    QScopedPointer<QTemporaryDir> m_dir;
};

// A QVERIFY that fails here makes Qt Test skip the test function, so no test goes on in a folder
// that is not its own.
void TestCli::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
    // Both globals belong to the process, so without this a test would begin with whatever the one
    // before it left there. 7 is the version the tests pair with WFS 0.2, as 8 goes with 0.3 and 9
    // with 0.4.
    g_iMinSizeStep = 1;
    g_iVideoType = 7;
}

// After each call the working directory is the test's folder again. A test that has entered
// another folder is therefore back after a single call, and has to enter it again, or use -C, for
// the next one.
SCliResult TestCli::cli(const QStringList& arguments)
{
    return RunCli(arguments, m_dir->path());
}

// Gives the stored fragments in the order the command lists them, ids included, so two results are
// equal only if order and numbering agree too. A failed command and output that is not JSON both
// give an empty array; tests that need fragments check the size first.
QJsonArray TestCli::listJson()
{
    const SCliResult listed = cli({ QStringLiteral("list"), QStringLiteral("--json") });
    if (listed.iStatus != 0)
        return QJsonArray();
    return QJsonDocument::fromJson(listed.strOut.toUtf8()).array();
}

SCliResult TestCli::exportRawAndMp4()
{
    // The raw export comes first because its files are what the MP4 files are measured against. On
    // success the output returned is that of the MP4 run alone, so the counts a caller looks for
    // in it are those of the MP4 files.
    const SCliResult raw
        = cli({ QStringLiteral("export"), QStringLiteral("--out"), QStringLiteral("raw"), QStringLiteral("--all") });
    if (raw.iStatus != 0)
        return raw;
    return cli({ QStringLiteral("export"), QStringLiteral("--out"), QStringLiteral("mp4"), QStringLiteral("--format"),
        QStringLiteral("mp4"), QStringLiteral("--all") });
}

// Writes an image to the test's folder and returns its path, or an empty string after a warning
// when the builder fails. Callers have to check for that before scanning.
QString TestCli::buildImage(
    int iVersion, qint64 i64Size, ImageTruth* pTruth, QByteArray* pBytes, int iCameras, int iMaxRecordingSeconds)
{
    // The third value depends on version and size alone, so the same call asks for the same image
    // in each run: version 7 with 6 MiB + 99 bytes (6291555) gives 217 + 555 = 772.
    SImageOptions options
        = SImageOptions::sized(iVersion, i64Size, quint64(iVersion) * 31 + quint64(i64Size % 1000), iCameras);
    options.iMaxRecordingSeconds = iMaxRecordingSeconds;
    RecorderImageBuilder builder(options);
    // The name holds the version only, so version 7 gives image7.bin, a name
    // droppedFragmentsAreCounted relies on. Two images of one version in one test would go to the
    // same path.
    const QString path = m_dir->filePath(QStringLiteral("image%1.bin").arg(iVersion));
    if (!builder.buildFile(path, pTruth)) {
        qWarning() << builder.errorString();
        return QString();
    }
    // The whole image is read back for tests that compare exports with it byte by byte. Others
    // leave the pointer null and are spared the memory.
    if (pBytes) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        *pBytes = file.readAll();
    }
    return path;
}

// Each row is a command line that has to be refused, with a part of the error text that shows it
// was refused for the expected reason and not for another one.
void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("no command") << QStringList() << QStringLiteral("no command");
    QTest::newRow("unknown command") << QStringList { QStringLiteral("rescue") } << QStringLiteral("rescue");
    QTest::newRow("no source") << QStringList { QStringLiteral("scan") } << QStringLiteral("source");
    QTest::newRow("bad version") << QStringList { QStringLiteral("scan"), QStringLiteral("--wfs"),
        QStringLiteral("0.5"), QStringLiteral("x.img") }
                                 << QStringLiteral("0.5");
    QTest::newRow("bad time") << QStringList { QStringLiteral("scan"), QStringLiteral("--from"),
        QStringLiteral("yesterday"), QStringLiteral("x.img") }
                              << QStringLiteral("yesterday");
    QTest::newRow("empty time") << QStringList { QStringLiteral("scan"), QStringLiteral("--from"), QString(),
        QStringLiteral("x.img") }
                                << QStringLiteral("is not a time");
    // The window's end is a single second before its start, the smallest reversal that two times
    // given in seconds can express.
    QTest::newRow("window ends before it starts") << QStringList { QStringLiteral("scan"), QStringLiteral("--from"),
        QStringLiteral("2020-01-01 00:00:01"), QStringLiteral("--to"), QStringLiteral("2020-01-01 00:00:00"),
        QStringLiteral("x.img") } << QStringLiteral("before its start");
    QTest::newRow("export without target")
        << QStringList { QStringLiteral("export"), QStringLiteral("--all") } << QStringLiteral("--out");
    // --all and a list of ids exclude each other, so neither may quietly win.
    QTest::newRow("export all and ids") << QStringList { QStringLiteral("export"), QStringLiteral("--out"),
        QStringLiteral("o"), QStringLiteral("--all"), QStringLiteral("3") }
                                        << QStringLiteral("either");
    QTest::newRow("export to an unknown format") << QStringList { QStringLiteral("export"), QStringLiteral("--out"),
        QStringLiteral("o"), QStringLiteral("--format"), QStringLiteral("avi"), QStringLiteral("--all") }
                                                 << QStringLiteral("unknown export format 'avi'");
    QTest::newRow("report in an unknown format") << QStringList { QStringLiteral("report"), QStringLiteral("--format"),
        QStringLiteral("pdf") } << QStringLiteral("unknown report format 'pdf'");
    // The format is taken from the suffix unless --format names it. Here the suffix is unknown,
    // and in the next row there is none; the two have different messages.
    // reportListsWhatExportsWrote covers the same kind of name with the format given.
    QTest::newRow("report to a suffix of no format") << QStringList { QStringLiteral("report"), QStringLiteral("--out"),
        QStringLiteral("r.txt") } << QStringLiteral("format from the name 'r.txt': use --format csv, json or html");
    QTest::newRow("report to a name without suffix")
        << QStringList { QStringLiteral("report"), QStringLiteral("--out"), QStringLiteral("report") }
        << QStringLiteral("use --format csv, json or html, or a name ending in .csv, .json or .html");
    QTest::newRow("report in an unknown language") << QStringList { QStringLiteral("report"), QStringLiteral("--lang"),
        QStringLiteral("fr") } << QStringLiteral("unknown report language 'fr' (use zh or en)");
    // The version is checked as an argument, so resume refuses it although the folder holds no
    // scan to resume.
    QTest::newRow("another version on resume") << QStringList { QStringLiteral("resume"), QStringLiteral("--wfs"),
        QStringLiteral("0.5") } << QStringLiteral("0.5");
    QTest::newRow("merge bad id") << QStringList { QStringLiteral("merge"), QStringLiteral("--out"),
        QStringLiteral("m.bin"), QStringLiteral("x") }
                                  << QStringLiteral("'x'");
    QTest::newRow("help of an unknown command")
        << QStringList { QStringLiteral("help"), QStringLiteral("rescue") } << QStringLiteral("'rescue'");
    QTest::newRow("help of two commands") << QStringList { QStringLiteral("help"), QStringLiteral("scan"),
        QStringLiteral("list") } << QStringLiteral("one command");
    QTest::newRow("index without a source") << QStringList { QStringLiteral("index"), QStringLiteral("--json") }
                                            << QStringLiteral("index needs at least one source");
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const SCliResult result = cli(arguments);
    // 1 stands for a usage error, while 2 is for sources, fragments or stores that fail. The rows
    // run in an empty folder, so a 1 from export, merge or report also shows that the arguments
    // are judged before the store is looked for.
    QCOMPARE(result.iStatus, 1);
    QVERIFY2(result.strErr.contains(message), qPrintable(result.strErr));
    QVERIFY(result.strErr.contains(QStringLiteral("--help")));
    // A command's usage error shows that command's usage and where its help is.
    const QString command = arguments.value(0);
    // For the row without arguments value(0) gives an empty string. That and the unknown command
    // are not in kCommands, so these rows check the message and the general hint only.
    if (kCommands.contains(command)) {
        // Some commands take -C and some do not, so either form of the usage line is accepted. The
        // line break in front requires it to start a line of its own, and the blank after the name
        // keeps a longer name from matching.
        QVERIFY2(result.strErr.contains(QStringLiteral("\nusage: vistrel-cli [-C DIR] %1 ").arg(command))
                || result.strErr.contains(QStringLiteral("\nusage: vistrel-cli %1 ").arg(command)),
            qPrintable(result.strErr));
        QVERIFY(result.strErr.contains(QStringLiteral("Try 'vistrel-cli %1 --help'.").arg(command)));
    }
    // A refused command must not create a store, not even an empty one.
    QVERIFY(!QDir(QStringLiteral("Save")).exists());
}

void TestCli::commandHelp_data()
{
    QTest::addColumn<QString>("command");
    for (const QString& command : kCommands)
        QTest::newRow(qPrintable(command)) << command;
}

void TestCli::commandHelp()
{
    QFETCH(QString, command);
    // Help is asked for anywhere among the arguments, and before -C's folder is entered: it touches nothing.
    const QString missing = m_dir->filePath(QStringLiteral("missing"));
    // Five ways to ask for the same help. The fourth names a folder that does not exist, and the
    // last adds an option and an id that many commands would refuse; both have to give the text
    // and not an error.
    const QList<QStringList> asked = { { command, QStringLiteral("--help") }, { command, QStringLiteral("-h") },
        { QStringLiteral("help"), command }, { QStringLiteral("-C"), missing, command, QStringLiteral("--help") },
        { command, QStringLiteral("--out"), QStringLiteral("x"), QStringLiteral("7"), QStringLiteral("-h") } };
    QString text;
    for (const QStringList& arguments : asked) {
        const SCliResult result = cli(arguments);
        QCOMPARE(result.iStatus, 0);
        QVERIFY2(result.strErr.isEmpty(), qPrintable(result.strErr));
        // The first answer becomes the reference, and the four that follow have to equal it to the
        // letter.
        if (text.isEmpty())
            text = result.strOut;
        QCOMPARE(result.strOut, text);
    }
    // The command has to be followed by a blank or a line end, so a usage line of a command with a
    // longer name does not pass.
    const QRegularExpression usage(QStringLiteral("^usage: vistrel-cli (\\[-C DIR\\] )?%1[ \n]").arg(command));
    QVERIFY2(usage.match(text).hasMatch(), qPrintable(text));
    QVERIFY(!QDir(QStringLiteral("Save")).exists());
    // -C must not have created the folder on the way to the help text.
    QVERIFY(!QFileInfo::exists(missing));

    // Every option the usage line names is described on a line of its own.
    const QString usageLines = text.left(text.indexOf(QStringLiteral("\n\n")));
    // An option starts with one or two hyphens that follow neither a letter, a digit, an
    // underscore nor another hyphen. "[--no-thumbnails]" thus gives one match, the whole option,
    // and a hyphen inside a word such as A-B starts none.
    QRegularExpressionMatchIterator options
        = QRegularExpression(QStringLiteral("(?<![\\w-])(--?[a-zA-Z][\\w-]*)")).globalMatch(usageLines);
    int iOptions = 0;
    while (options.hasNext()) {
        const QString option = options.next().captured(1);
        ++iOptions;
        // A description starts a line with two blanks and the option, or with "-h, " before it, as
        // in "  -h, --help". The option is escaped so that it is matched as plain text.
        QVERIFY2(QRegularExpression(QStringLiteral("\n  (-h, )?%1[ \n]").arg(QRegularExpression::escape(option)))
                     .match(text)
                     .hasMatch(),
            qPrintable(option + QStringLiteral(" is not described in:\n") + text));
    }
    // Guards the loop above, which would pass without checking anything if no option were found.
    // Only the usage of help itself may name none.
    QVERIFY(iOptions > 0 || command == QLatin1String("help"));
}

// The general help has three spellings, which must give one text. Each command is then looked for
// as an entry of its own, at the start of a line after two blanks, so a mention in a sentence does
// not count.
void TestCli::helpListsTheCommands()
{
    QString text;
    for (const QStringList& arguments : { QStringList { QStringLiteral("--help") },
             QStringList { QStringLiteral("-h") }, QStringList { QStringLiteral("help") } }) {
        const SCliResult result = cli(arguments);
        QCOMPARE(result.iStatus, 0);
        QVERIFY(result.strErr.isEmpty());
        if (text.isEmpty())
            text = result.strOut;
        QCOMPARE(result.strOut, text);
    }
    QVERIFY(text.startsWith(QStringLiteral("usage: vistrel-cli ")));
    for (const QString& command : kCommands)
        QVERIFY2(text.contains(QStringLiteral("\n  %1 ").arg(command)), qPrintable(command));
}

// The group of partitions on no listed disk is named in Chinese by the engine, for the window.
void TestCli::deviceTableIsInEnglish()
{
    // The disk has a path and a size but no volumes, and so takes one line.
    SDiskInfo disk;
    disk.name = "PhysicalMedia:0";
    disk.path = "/dev/sdb";
    // The cast comes first because 4 << 30 does not fit an int. 4 * 2^30 bytes are printed as
    // 4.000G, so the table counts in units of 2^30.
    disk.size = qint64(4) << 30;
    SVolumeInfo volume;
    volume.name = "(sr0)";
    volume.path = "/dev/sr0";
    volume.size = qint64(1) << 30;
    SDiskInfo group;
    // The group has neither path nor size. Its line must hold nothing but the English name, with
    // the volume indented under it.
    group.name = QByteArrayLiteral("\xe5\x85\xb6\xe4\xbb\x96\xe5\x88\x86\xe5\x8c\xba");
    group.volumes = { volume };
    QString text;
    QTextStream out(&text);
    CDeviceListing::writeTable({ disk, group }, out);
    out.flush();
    QCOMPARE(text,
        QStringLiteral(
            "PhysicalMedia:0  /dev/sdb  4.000G\nother partitions\n    (sr0)  /dev/sr0  1.000G  free 0.000G\n"));
}

void TestCli::unopenableSourceLeavesStoreAlone()
{
    // A scan that names one good and one missing source has to be refused as a whole, before it
    // replaces the result of the scan that came earlier.
    ImageTruth truth;
    const QString image = buildImage(7, 6 * 1024 * 1024 + 99, &truth);
    QVERIFY(!image.isEmpty());
    QCOMPARE(cli({ QStringLiteral("scan"), image }).iStatus, 0);
    const QJsonArray before = listJson();
    QVERIFY(!before.isEmpty());

    // The good source comes first, so the command cannot get by with checking the first one only.
    const SCliResult result = cli({ QStringLiteral("scan"), image, QStringLiteral("missing.img") });
    QCOMPARE(result.iStatus, 2);
    // Named with where it was looked for: after -C, a relative source is taken from that folder.
    const QString looked = QDir::current().absoluteFilePath(QStringLiteral("missing.img"));
    QVERIFY2(result.strErr.contains(QStringLiteral("missing.img (%1)").arg(looked)), qPrintable(result.strErr));
    // The reason is the system's own text for ENOENT, so the test holds whatever language that
    // text is in.
    QVERIFY(result.strErr.contains(QString::fromLocal8Bit(strerror(ENOENT))));
    // Neither a Save/taskold nor a changed list may be left behind, so the sources have to be
    // opened before anything in the store is moved or written.
    QVERIFY(!QFile::exists(QStringLiteral("Save/taskold")));
    QCOMPARE(listJson(), before);

    // Starts from a folder outside the test's, so that only -C can lead to the place looked in.
    // There is no store there, and list answers with status 2 instead of an empty list.
    QDir::setCurrent(QDir::tempPath());
    const SCliResult noStore
        = cli({ QStringLiteral("-C"), m_dir->filePath(QStringLiteral("empty")), QStringLiteral("list") });
    QCOMPARE(noStore.iStatus, 2);
}

// Pairs the number the image builder takes with the name the command line takes: 7 with 0.2, and 9
// with 0.4. finishedScanResumesToNothing uses the pair in between, 8 with 0.3.
void TestCli::recoversWholeImage_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("wfs");
    QTest::newRow("WFS 0.2") << 7 << QStringLiteral("0.2");
    QTest::newRow("WFS 0.4") << 9 << QStringLiteral("0.4");
}

void TestCli::recoversWholeImage()
{
    QFETCH(int, version);
    QFETCH(QString, wfs);
    ImageTruth truth;
    QByteArray bytes;
    // The size is no multiple of 512: 4321 is 8 * 512 + 225, so the image ends with a partial
    // sector that the scan has to cope with.
    const QString image = buildImage(version, 40 * 1024 * 1024 + 4321, &truth, &bytes);
    QVERIFY(!image.isEmpty());

    const SCliResult scanned = cli({ QStringLiteral("scan"), QStringLiteral("--wfs"), wfs, image });
    QCOMPARE(scanned.iStatus, 0);
    QVERIFY2(scanned.strOut.contains(QStringLiteral("finished")), qPrintable(scanned.strOut));
    const QJsonArray fragments = listJson();
    QVERIFY(fragments.size() > 3);

    // The share counts bytes of placed recordings that lie in some fragment, not the number of
    // fragments, so a recording may be split without lowering it. Up to one hundredth may be lost.
    const double share = double(coveredBytes(truth, fragments)) / double(truth.placedBytes());
    qInfo(
        "recovered %.4f of %lld placed video bytes in %d fragments", share, truth.placedBytes(), int(fragments.size()));
    QVERIFY(share > 0.99);

    QCOMPARE(cli({ QStringLiteral("export"), QStringLiteral("--out"), QStringLiteral("out"), QStringLiteral("--all") })
                 .iStatus,
        0);
    // Each file has to hold exactly the bytes of its fragment's extents, in their order. The sum
    // of the extents is first compared with the listed size, so a wrong list is told from a wrong
    // export.
    for (const QJsonValue& value : fragments) {
        const QJsonObject fragment = value.toObject();
        char name[kFragmentFileNameSize];
        // The name is built for channel 0 and not from the fragment's channel, so the test also
        // requires that the exports of this image are named for channel 0.
        QVERIFY(BuildFragmentFileName(QDir(QStringLiteral("out")).absolutePath().toLocal8Bit().constData(), 0,
            quint32(fragment.value(QStringLiteral("start")).toDouble()),
            quint32(fragment.value(QStringLiteral("end")).toDouble()), fragment.value(QStringLiteral("id")).toInt(),
            name, sizeof name));
        QFile file(QString::fromLocal8Bit(name));
        QVERIFY2(file.open(QIODevice::ReadOnly), name);
        const QByteArray expected = ExtentBytes(bytes, fragment.value(QStringLiteral("extents")).toArray());
        QCOMPARE(qint64(expected.size()), qint64(fragment.value(QStringLiteral("size")).toDouble()));
        QVERIFY2(file.readAll() == expected, name);
    }

    const QJsonObject first = fragments.first().toObject();
    const QJsonObject last = fragments.last().toObject();
    // The ids are given last before first on purpose: a merge has to follow the order of its
    // arguments, not that of the ids or times. The comparison at the end joins the extents in the
    // same reversed order.
    const SCliResult merged = cli({ QStringLiteral("merge"), QStringLiteral("--out"), QStringLiteral("merged.bin"),
        QString::number(last.value(QStringLiteral("id")).toInt()),
        QString::number(first.value(QStringLiteral("id")).toInt()) });
    QCOMPARE(merged.iStatus, 0);
    QVERIFY(merged.strOut.contains(QStringLiteral("merged 2 fragments, 0 failed")));
    // An id that is not in the store does not stop the export. The known fragment is still written
    // and the unknown one counted apart from failures, but the status becomes 2.
    const SCliResult missing = cli({ QStringLiteral("export"), QStringLiteral("--out"), QStringLiteral("out2"),
        QString::number(first.value(QStringLiteral("id")).toInt()), QStringLiteral("999999") });
    QCOMPARE(missing.iStatus, 2);
    QVERIFY2(missing.strOut.contains(QStringLiteral("exported 1 fragments, 0 failed, 1 not in the store")),
        qPrintable(missing.strOut));

    QFile mergedFile(QStringLiteral("merged.bin"));
    QVERIFY(mergedFile.open(QIODevice::ReadOnly));
    QVERIFY(mergedFile.readAll()
        == ExtentBytes(bytes, last.value(QStringLiteral("extents")).toArray())
            + ExtentBytes(bytes, first.value(QStringLiteral("extents")).toArray()));
}

// Resuming a scan that has reached its end is no error: it keeps nothing new, returns 0 and leaves
// the stored list as it was, without repeated fragments.
void TestCli::finishedScanResumesToNothing()
{
    ImageTruth truth;
    const QString image = buildImage(8, 12 * 1024 * 1024 + 5, &truth);
    QVERIFY(!image.isEmpty());
    QCOMPARE(cli({ QStringLiteral("scan"), QStringLiteral("--wfs"), QStringLiteral("0.3"), image }).iStatus, 0);
    const QJsonArray before = listJson();
    QVERIFY(!before.isEmpty());
    const SCliResult resumed = cli({ QStringLiteral("resume"), QStringLiteral("--wfs"), QStringLiteral("0.3") });
    QCOMPARE(resumed.iStatus, 0);
    QVERIFY2(resumed.strOut.contains(QStringLiteral("finished: 0 fragments kept")), qPrintable(resumed.strOut));
    QCOMPARE(listJson(), before);
}

void TestCli::interruptedScanResumesWithoutLoss()
{
    ImageTruth truth;
    // Short recordings: fragments are stored all through the scan, so the stop comes in the middle of it.
    const QString image = buildImage(7, 48 * 1024 * 1024 + 77, &truth, nullptr, 4, 60);
    QVERIFY(!image.isEmpty());
    QVERIFY(QDir().mkpath(QStringLiteral("whole")));
    QCOMPARE(
        cli({ QStringLiteral("-C"), m_dir->filePath(QStringLiteral("whole")), QStringLiteral("scan"), image }).iStatus,
        0);
    // listJson takes no folder, so the folder is entered first. One call is all it needs here,
    // because the loop evaluates it once and the call itself returns to the test's folder.
    QDir::setCurrent(m_dir->filePath(QStringLiteral("whole")));
    FragmentSet expected;
    for (const QJsonValue& value : listJson()) {
        // Only fragments of at least 102400 bytes (100 KiB) have to be found again, so the loss of
        // a smaller one does not fail this test. resumeGoesOnAsStarted compares the lists in full.
        if (value.toObject().value(QStringLiteral("size")).toDouble() >= 102400)
            expected.insert(extentKey(value.toObject()), value.toObject());
    }
    QDir::setCurrent(m_dir->path());
    QVERIFY(expected.size() > 3);

    const SCliResult interrupted = interruptedScan({ QStringLiteral("scan"), image }, 3);
    // 128 + 2, the number of SIGINT.
    QCOMPARE(interrupted.iStatus, 130);
    QVERIFY(interrupted.strOut.contains(QStringLiteral("interrupted")));
    const int storedAtStop = listJson().size();
    // The three fragments announced before the stop have to be in the store already. There must
    // also be fewer than the whole scan gave, or the scan was over before the stop and the resume
    // would prove nothing.
    QVERIFY(storedAtStop >= 3);
    QVERIFY(storedAtStop < expected.size());

    QCOMPARE(cli({ QStringLiteral("resume") }).iStatus, 0);
    FragmentSet found;
    int duplicates = 0;
    // A resume that goes over ground already covered would store the same extents again under a
    // new id. The key leaves the id out, so such a pair counts as a duplicate.
    for (const QJsonValue& value : listJson()) {
        const QString key = extentKey(value.toObject());
        duplicates += found.contains(key) ? 1 : 0;
        found.insert(key, value.toObject());
    }
    QCOMPARE(duplicates, 0);
    // The check goes one way: each expected fragment must be there, while further ones, such as
    // those under 100 KiB, are let through.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(found.contains(it.key()), qPrintable(it.key()));
}

// Does what RunCli does, but keeps the store in hand, because the stop is timed by the store's own
// signal.
SCliResult TestCli::interruptedScan(const QStringList& arguments, int iStopAt, int iSignal)
{
    // The scanner thread raises SIGINT and waits while the signal is handled, so the stop arrives in the middle of
    // the scan whatever the machine's speed.
    int announced = 0;
    SCliResult result;
    QTextStream out(&result.strOut);
    QTextStream err(&result.strErr);
    CSchedule store;
    // The direct connection runs the lambda in the thread that emits, which holds the scanner up
    // until it returns. The default connection would queue the call to the test object's thread,
    // and the scan would run on meanwhile.
    connect(
        &store, &CSchedule::signalFindFragment, this,
        [&announced, iStopAt, iSignal](SShowInfo) {
            // Equality and not "at least": fragments still found while the scan is being stopped
            // must not raise the signal again.
            if (++announced == iStopAt) {
                raise(iSignal);
                QThread::msleep(300);
            }
        },
        Qt::DirectConnection);
    // Declared after the store and the streams it refers to, so it is destroyed before them. The
    // counter the lambda refers to outlives them all.
    CCliApplication application(&store, out, err, false);
    result.iStatus = application.run(arguments);
    out.flush();
    err.flush();
    QDir::setCurrent(m_dir->path());
    return result;
}

// Each row changes one setting that decides what a scan keeps or writes. The options go to the
// scan only and are not repeated for the resume, which has to find them in the store.
void TestCli::resumeGoesOnAsStarted_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("removeSettings"); // a store of an earlier version: its journal tells the version
    QTest::newRow("WFS 0.4") << 9 << QStringList { QStringLiteral("--wfs"), QStringLiteral("0.4") } << false;
    QTest::newRow("time window") << 7 << QStringList { QStringLiteral("--from"), QStringLiteral("1700000030") }
                                 << false;
    // The folder is relative, so it lies inside the folder given with -C. The whole and the
    // stopped scan thus export to separate places that can be compared.
    QTest::newRow("export while scanning")
        << 7 << QStringList { QStringLiteral("--export-dir"), QStringLiteral("live") } << false;
    QTest::newRow("fixed minimum") << 7 << QStringList { QStringLiteral("--min-size"), QStringLiteral("150000") }
                                   << false;
    QTest::newRow("no options") << 7 << QStringList() << false;
    QTest::newRow("one slot for all") << 7 << QStringList { QStringLiteral("--cameras"), QStringLiteral("off") }
                                      << false;
    // An earlier version scanned with one slot for all, as a store without the setting goes on.
    QTest::newRow("WFS 0.4, store without its settings")
        << 9
        << QStringList { QStringLiteral("--wfs"), QStringLiteral("0.4"), QStringLiteral("--cameras"),
               QStringLiteral("off") }
        << true;
}

// A plain resume of a stopped scan, in a new process, ends with exactly the uninterrupted scan's fragments (small
// ones included) and its exports: the scan's settings and its minimum size are the store's, not the process's.
void TestCli::resumeGoesOnAsStarted()
{
    QFETCH(int, version);
    QFETCH(QStringList, options);
    QFETCH(bool, removeSettings);
    ImageTruth truth;
    // The options are set here and not through buildImage, because this test also needs the
    // shortest recording to be set.
    SImageOptions imageOptions = SImageOptions::sized(version, 40 * 1024 * 1024 + 77, 41);
    // Short recordings: many fragments, so the stop comes in the middle of the scan.
    imageOptions.iMinRecordingSeconds = 2;
    imageOptions.iMaxRecordingSeconds = 20;
    RecorderImageBuilder builder(imageOptions);
    const QString image = m_dir->filePath(QStringLiteral("image.bin"));
    QVERIFY2(builder.buildFile(image, &truth), qPrintable(builder.errorString()));

    // The order is command, options, source, so that the row's options can be put in as they are.
    const QStringList scan
        = QStringList { QStringLiteral("scan"), QStringLiteral("--no-thumbnails") } + options + QStringList { image };
    const QString whole = m_dir->filePath(QStringLiteral("whole"));
    const QString stopped = m_dir->filePath(QStringLiteral("stopped"));
    // Both scans share one process and one test folder. -C gives each a store of its own, so the
    // uninterrupted result stays untouched while the other is stopped and resumed.
    const auto in = [](const QString& dir, const QStringList& arguments) {
        return QStringList { QStringLiteral("-C"), dir } + arguments;
    };
    const auto listIn = [this, &in](const QString& dir) {
        return QJsonDocument::fromJson(
            cli(in(dir, { QStringLiteral("list"), QStringLiteral("--json") })).strOut.toUtf8())
            .array();
    };
    for (const QString& dir : { whole, stopped })
        QVERIFY(QDir().mkpath(dir));
    QCOMPARE(cli(in(whole, scan)).iStatus, 0);
    const QJsonArray expected = listIn(whole);
    // entryList gives the names in sorted order, so the lists can be compared directly. Rows
    // without an export folder give an empty list here and again at the end.
    const QStringList expectedExports = QDir(whole + QStringLiteral("/live")).entryList(QDir::Files);
    QVERIFY2(expected.size() > 5, QByteArray::number(expected.size()).constData());

    QCOMPARE(interruptedScan(in(stopped, scan), 3).iStatus, 130);
    // Shows that the stop really cut the scan short. Without it a resume that did nothing could
    // pass.
    QVERIFY(listIn(stopped).size() < expected.size());
    if (removeSettings)
        QVERIFY(QFile::remove(stopped + QStringLiteral("/Save/scanset")));
    // A new process: nothing of the stopped one's state is left.
    g_iVideoType = 7;
    g_iMinSizeStep = 1;
    // Only --no-thumbnails is given again. Version, time window, minimum size, camera setting and
    // export folder have to come from the store.
    const SCliResult resumed = cli(in(stopped, { QStringLiteral("resume"), QStringLiteral("--no-thumbnails") }));
    QCOMPARE(resumed.iStatus, 0);
    // The notice has to appear in the row whose settings file was removed and nowhere else.
    QCOMPARE(resumed.strErr.contains(QStringLiteral("no scan settings of its own")), removeSettings);
    // The lists are compared as a whole, so the resumed scan must also give its fragments the same
    // ids and the same order.
    QCOMPARE(listIn(stopped), expected);
    QCOMPARE(QDir(stopped + QStringLiteral("/live")).entryList(QDir::Files), expectedExports);
}

void TestCli::stoppingSignalsGiveTheirStatus_data()
{
    QTest::addColumn<int>("signal");
    // The cast matches the column's type. The signal macros need not be plain int expressions in
    // the headers, and QFETCH asks for the exact type.
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// Each stops the scan with its position saved, and the status says which, as a shell reports it: 128 + the signal.
void TestCli::stoppingSignalsGiveTheirStatus()
{
    QFETCH(int, signal);
    ImageTruth truth;
    const QString image = buildImage(7, 24 * 1024 * 1024 + 77, &truth);
    QVERIFY(!image.isEmpty());
    const SCliResult stopped
        = interruptedScan({ QStringLiteral("scan"), QStringLiteral("--no-thumbnails"), image }, 2, signal);
    // On Linux SIGHUP is 1, SIGINT 2 and SIGTERM 15, which gives 129, 130 and 143.
    QCOMPARE(stopped.iStatus, 128 + signal);
    QVERIFY2(stopped.strOut.startsWith(QStringLiteral("interrupted")), qPrintable(stopped.strOut));
    // A resume that ends with 0 shows that the store was left usable, whichever signal ended the
    // scan.
    QCOMPARE(cli({ QStringLiteral("resume"), QStringLiteral("--no-thumbnails") }).iStatus, 0);
}

// A version given on resume may only confirm the one the scan began with. Another one is refused
// as a usage error, although it is a valid version by itself, and the list stays as it was.
void TestCli::resumeRefusesAnotherVersion()
{
    ImageTruth truth;
    const QString image = buildImage(9, 6 * 1024 * 1024 + 99, &truth);
    QVERIFY(!image.isEmpty());
    QCOMPARE(cli({ QStringLiteral("scan"), QStringLiteral("--wfs"), QStringLiteral("0.4"), image }).iStatus, 0);
    const QJsonArray before = listJson();
    const SCliResult refused = cli({ QStringLiteral("resume"), QStringLiteral("--wfs"), QStringLiteral("0.2") });
    QCOMPARE(refused.iStatus, 1);
    QVERIFY2(refused.strErr.contains(QStringLiteral("this scan was started as WFS 0.4")), qPrintable(refused.strErr));
    QCOMPARE(listJson(), before);
    // The same command with the right version still works after the refusal, so the refusal has
    // left nothing half changed.
    QCOMPARE(cli({ QStringLiteral("resume"), QStringLiteral("--wfs"), QStringLiteral("0.4") }).iStatus, 0);
}

// What one scan kept never changes what the next keeps: the minimum size starts again with every new scan. The
// frames' payloads are stream bytes rather than whole pictures: one slot gathers them.
void TestCli::twoScansInOneProcessAgree()
{
    FramePlacer placer(12 * 1024 * 1024 + 4321);
    QVERIFY(placer.isValid());
    placer.shortRecordings();
    const QString image = m_dir->filePath(QStringLiteral("short.bin"));
    QFile file(image);
    // The second half is evaluated only if the file could be opened, and a short write fails the
    // check too.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(placer.image()) == placer.size());
    // QFile buffers what is written, so the file has to be closed before the scan reads it.
    file.close();
    const QStringList scan { QStringLiteral("scan"), QStringLiteral("--no-thumbnails"), QStringLiteral("--cameras"),
        QStringLiteral("off"), image };
    QCOMPARE(cli(scan).iStatus, 0);
    const QJsonArray first = listJson();
    // More than 50 fragments give the minimum size enough occasions to change during the first
    // scan.
    QVERIFY(first.size() > 50);
    // The globals are not reset between the two scans, unlike in resumeGoesOnAsStarted, so the
    // command itself has to start afresh. An equal list also shows that the second scan replaces
    // the first one's fragments and does not add to them.
    QCOMPARE(cli(scan).iStatus, 0);
    QCOMPARE(listJson(), first);
}

// Every closed fragment is kept or counted by the filter that dropped it.
void TestCli::droppedFragmentsAreCounted()
{
    ImageTruth truth;
    const QString image = buildImage(7, 12 * 1024 * 1024 + 5, &truth);
    QVERIFY(!image.isEmpty());
    // Scans the same image with further options and returns the three numbers of the "dropped"
    // line in its order: size, time window, single time stamp. A missing line gives an empty
    // vector, which no comparison below accepts.
    const auto counts = [this](const QStringList& options, int* pKept) {
        const SCliResult result = cli(QStringList { QStringLiteral("scan"), QStringLiteral("--no-thumbnails") }
            + options + QStringList { m_dir->filePath(QStringLiteral("image7.bin")) });
        *pKept = listJson().size();
        const QRegularExpression line(QStringLiteral(
            "dropped: (\\d+) below the minimum size, (\\d+) outside the time window, (\\d+) of a single time stamp"));
        const QRegularExpressionMatch match = line.match(result.strOut);
        return match.hasMatch()
            ? QVector<int> { match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt() }
            : QVector<int>();
    };
    int kept = 0;
    const QVector<int> plain = counts({}, &kept);
    QCOMPARE(plain.size(), 3);
    // No time window was given, so nothing can lie outside one.
    QCOMPARE(plain.at(1), 0);
    int none = 0;
    // A minimum of 1000000000 bytes is far more than the image of about 12 MiB, so no fragment can
    // reach it.
    const QVector<int> tooSmall = counts({ QStringLiteral("--min-size"), QStringLiteral("1000000000") }, &none);
    QCOMPARE(none, 0);
    // What the plain scan kept now joins what it dropped as too small. If that was 20 kept, 3 too
    // small and 1 of a single stamp, the counts are 23, 0 and 1. The last one stays, so a fragment
    // of a single stamp is counted as such even when it is also too small.
    QCOMPARE(tooSmall, (QVector<int> { kept + plain.at(0), 0, plain.at(2) }));
    const QVector<int> outside = counts({ QStringLiteral("--from"), QStringLiteral("2030-01-01 00:00:00") }, &none);
    QCOMPARE(none, 0);
    // With the same numbers this gives 0, 23 and 1. The 3 small fragments have moved to the
    // window's count, so the window is judged before the size, and the single stamp before both.
    QCOMPARE(outside, (QVector<int> { 0, kept + plain.at(0), plain.at(2) }));
}

// A task of two sources, one of which is gone by the time of the export: what lies on the other is still written,
// the gone one's fragments fail, and the source is named.
void TestCli::exportGoesOnWithoutAGoneSource()
{
    ImageTruth truth;
    const QString image = buildImage(7, 12 * 1024 * 1024 + 5, &truth);
    QVERIFY(!image.isEmpty());
    const QString copy = m_dir->filePath(QStringLiteral("second.bin"));
    // An exact copy as the second source makes sure that both sources hold the same recordings.
    QVERIFY(QFile::copy(image, copy));
    QCOMPARE(cli({ QStringLiteral("scan"), QStringLiteral("--no-thumbnails"), image, copy }).iStatus, 0);
    const QJsonArray fragments = listJson();
    int iOnFirst = 0;
    for (const QJsonValue& fragment : fragments)
        iOnFirst += fragment.toObject().value(QStringLiteral("source")).toInt() == 0 ? 1 : 0;
    // Both sources need fragments of their own, or the counts below could not tell a partial
    // export from a complete or a failed one.
    QVERIFY(iOnFirst > 0 && iOnFirst < fragments.size());
    QVERIFY(QFile::remove(copy));
    const QString out = m_dir->filePath(QStringLiteral("out"));
    const SCliResult result = cli({ QStringLiteral("export"), QStringLiteral("--out"), out, QStringLiteral("--all") });
    // One failed fragment is enough for status 2, even though others were written.
    QCOMPARE(result.iStatus, 2);
    QVERIFY2(result.strErr.contains(copy) && result.strErr.contains(QStringLiteral("cannot be opened")),
        qPrintable(result.strErr));
    // With 9 fragments on each source the line has to read "exported 9 fragments, 9 failed": those
    // of the gone source are counted one by one, not skipped in silence.
    QVERIFY2(result.strOut.contains(
                 QStringLiteral("exported %1 fragments, %2 failed").arg(iOnFirst).arg(fragments.size() - iOnFirst)),
        qPrintable(result.strOut));
    for (const QJsonValue& fragment : fragments) {
        if (fragment.toObject().value(QStringLiteral("source")).toInt() == 0)
            QVERIFY(QFile::exists(FragmentFile(out, fragment.toObject())));
    }
}

// A scan of a one-camera image exported as MP4, a merge of three fragments into one MP4, and the report of it all:
// what Debian's ffprobe, ffmpeg and sha256sum say of the files.
void TestCli::mp4ExportMergeAndReport()
{
    ImageTruth truth;
    // One camera gives the fragments one picture size, which the merge into a single MP4 needs.
    const QString image = buildImage(7, 24 * 1024 * 1024 + 99, &truth, nullptr, 1);
    QVERIFY(!image.isEmpty());
    QCOMPARE(cli({ QStringLiteral("scan"), image }).iStatus, 0);
    const QJsonArray fragments = listJson();
    QVERIFY(fragments.size() >= 3);
    const SCliResult exported = exportRawAndMp4();
    QCOMPARE(exported.iStatus, 0);
    QVERIFY2(exported.strOut.contains(QStringLiteral("exported %1 fragments, 0 failed").arg(fragments.size())),
        qPrintable(exported.strOut));
    // The fragments contain audio frames, and the export has to say that it left them out. This is
    // the output of the MP4 run, the one exportRawAndMp4 returns on success.
    QVERIFY2(exported.strOut.contains(QStringLiteral("audio frames left out (their codec is unknown)")),
        qPrintable(exported.strOut));

    // Maps a fragment's id to the video frames its MP4 must hold. The numbers come from the raw
    // files, so the MP4 writer is not measured by its own count, and the merge below adds up three
    // of them.
    QMap<int, qint64> frames;
    for (const QJsonValue& value : fragments) {
        const QJsonObject fragment = value.toObject();
        QFile raw(FragmentFile(QStringLiteral("raw"), fragment, kRawFileExtension));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const int id = fragment.value(QStringLiteral("id")).toInt();
        frames.insert(id, playableFrames(raw.readAll(), 7));
        const QString mp4 = FragmentFile(QStringLiteral("mp4"), fragment, kMp4FileExtension);
        const SMediaProbe probe = probeMedia(mp4);
        QVERIFY2(probe.bOk, qPrintable(mp4 + QStringLiteral(": ") + probe.strError));
        QCOMPARE(probe.strCodec, QStringLiteral("h264"));
        QCOMPARE(probe.i64Frames, frames.value(id));
        const double span
            = fragment.value(QStringLiteral("end")).toDouble() - fragment.value(QStringLiteral("start")).toDouble();
        // The time stamps are coarser than the frames, so one second of difference is allowed: a
        // file of 250 frames at 25 a second lasts 10.0 s and may belong to stamps that lie 9 to 11
        // s apart.
        QVERIFY2(qAbs(probe.dDuration - span) <= 1.0,
            qPrintable(QStringLiteral("%1 s against %2 s").arg(probe.dDuration).arg(span)));
        // Any message of the decoder counts as a failure, not only one that stops it.
        QCOMPARE(decodeMessages(mp4), QString());
    }

    QStringList ids;
    qint64 mergedFrames = 0;
    for (int i = 0; i < 3; ++i) {
        const int id = fragments.at(i).toObject().value(QStringLiteral("id")).toInt();
        ids.append(QString::number(id));
        mergedFrames += frames.value(id);
    }
    // The ids follow the options in the order of the list, so the merged file holds the first
    // three fragments one after the other.
    QCOMPARE(cli(QStringList { QStringLiteral("merge"), QStringLiteral("--out"), QStringLiteral("merged.mp4"),
                     QStringLiteral("--format"), QStringLiteral("mp4") }
                 + ids)
                 .iStatus,
        0);
    const SMediaProbe merged = probeMedia(m_dir->filePath(QStringLiteral("merged.mp4")));
    QVERIFY2(merged.bOk, qPrintable(merged.strError));
    QCOMPARE(merged.i64Frames, mergedFrames);
    // The merged file runs at 25 frames a second without gaps for the time between the fragments:
    // 750 frames have to last 30 s. The tolerance of 0.05 s is little more than one frame, which
    // takes 0.04 s.
    QVERIFY(qAbs(merged.dDuration - mergedFrames / 25.0) < 0.05);
    QCOMPARE(decodeMessages(m_dir->filePath(QStringLiteral("merged.mp4"))), QString());

    // No format is given, so it has to be taken from the name report.json. The merged file lies in
    // neither export folder and yet has to be listed, as the count of files per fragment shows.
    const SCliResult reported = cli({ QStringLiteral("report"), QStringLiteral("--export-dir"), QStringLiteral("raw"),
        QStringLiteral("--export-dir"), QStringLiteral("mp4"), QStringLiteral("--out"), QStringLiteral("report.json"),
        QStringLiteral("--lang"), QStringLiteral("en") });
    QCOMPARE(reported.iStatus, 0);
    QFile file(QStringLiteral("report.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(report.value(QStringLiteral("scan")).toObject().value(QStringLiteral("encodingVersion")).toString(),
        QStringLiteral("WFS 0.2"));
    QCOMPARE(
        report.value(QStringLiteral("sources")).toArray().at(0).toObject().value(QStringLiteral("size")).toDouble(),
        double(QFileInfo(image).size()));
    QVERIFY(report.value(QStringLiteral("notes"))
                .toArray()
                .contains(QStringLiteral("MP4 files hold the video only: the recorder's audio frames name no codec, so "
                                         "they were left out rather than "
                                         "given a guessed one.")));
    const QJsonArray listed = report.value(QStringLiteral("fragments")).toArray();
    QCOMPARE(listed.size(), fragments.size());
    for (const QJsonValue& value : listed) {
        const QJsonArray files = value.toObject().value(QStringLiteral("files")).toArray();
        // Its raw and MP4 exports, and the merge for the first three.
        QCOMPARE(
            files.size(), ids.contains(QString::number(value.toObject().value(QStringLiteral("id")).toInt())) ? 3 : 2);
        // The digests are computed again by the sha256sum program from the files on disk, so they
        // do not depend on the code that wrote them into the report.
        for (const QJsonValue& exportedFile : files) {
            const QJsonObject object = exportedFile.toObject();
            QCOMPARE(object.value(QStringLiteral("sha256")).toString().toLatin1(),
                sha256sum(object.value(QStringLiteral("path")).toString()));
        }
    }
    const SCliResult csv = cli({ QStringLiteral("report"), QStringLiteral("--format"), QStringLiteral("csv") });
    QCOMPARE(csv.iStatus, 0);
    // Each line ends with CR LF: one for the header and one for each fragment, so 5 fragments give
    // 6.
    QCOMPARE(csv.strOut.count(QStringLiteral("\r\n")), fragments.size() + 1);
    QCOMPARE(cli({ QStringLiteral("report"), QStringLiteral("--out"), QStringLiteral("report.html") }).iStatus, 0);
    QFile html(QStringLiteral("report.html"));
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QByteArray page = html.readAll();
    QVERIFY(page.startsWith("<!DOCTYPE html>") && page.contains("<svg") && page.contains("</html>"));
}

// Fragments of four cameras of one encoder, told apart by the scan with the recorder's index: each raw export is
// the bytes of its extents, named by its camera, and each MP4 export decodes cleanly with every picture from the
// fragment's first key frame on (nothing dropped at a splice: there is none).
void TestCli::camerasApartExportWhole()
{
    // Four properties beyond the size are set, among them the index and one encoder for all
    // cameras. buildImage offers none of these, so the image is built here.
    SImageOptions options = SImageOptions::sized(9, 24 * 1024 * 1024 + 99, 23);
    options.iMaxRecordingSeconds = 120;
    options.bSameEncoder = true;
    options.iStalePercent = 30;
    options.bIndex = true;
    RecorderImageBuilder builder(options);
    ImageTruth truth;
    QByteArray bytes;
    // The image is built in memory and then written out. The bytes kept here are what the exports
    // are compared with.
    QVERIFY2(builder.buildMemory(&bytes, &truth), qPrintable(builder.errorString()));
    const QString image = m_dir->filePath(QStringLiteral("cameras.bin"));
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    QCOMPARE(cli({ QStringLiteral("scan"), QStringLiteral("--wfs"), QStringLiteral("0.4"),
                     QStringLiteral("--no-thumbnails"), image })
                 .iStatus,
        0);
    const QJsonArray fragments = listJson();
    QVERIFY(fragments.size() >= 4);
    const SCliResult exported = exportRawAndMp4();
    QCOMPARE(exported.iStatus, 0);

    QSet<int> cameras;
    qint64 i64Playable = 0;
    for (const QJsonValue& value : fragments) {
        const QJsonObject fragment = value.toObject();
        // Only fragments marked as indexed count towards the cameras found. The channel of the
        // others is no evidence that the index was used to tell them apart.
        if (fragment.value(QStringLiteral("indexed")).toBool())
            cameras.insert(fragment.value(QStringLiteral("channel")).toInt());
        // The same joining of extents that ExtentBytes does, kept because the frames are counted
        // in these bytes too.
        QByteArray expected;
        for (const QJsonValue& extent : fragment.value(QStringLiteral("extents")).toArray()) {
            const qint64 i64Start = qint64(extent.toArray().at(0).toDouble());
            const qint64 i64End = qint64(extent.toArray().at(1).toDouble());
            expected += bytes.mid(int(i64Start), int(i64End - i64Start));
        }
        QFile raw(FragmentFile(QStringLiteral("raw"), fragment, kRawFileExtension));
        QVERIFY2(raw.open(QIODevice::ReadOnly), qPrintable(raw.fileName()));
        QVERIFY(raw.readAll() == expected);
        const qint64 i64Frames = playableFrames(expected, 9);
        i64Playable += i64Frames;
        const QString mp4 = FragmentFile(QStringLiteral("mp4"), fragment, kMp4FileExtension);
        // A fragment without a key frame has nothing an MP4 could start with. No file may be left
        // for it, and as the status checked above is 0, this does not count as a failed export.
        if (i64Frames == 0) {
            QVERIFY(!QFile::exists(mp4));
            continue;
        }
        const SMediaProbe probe = probeMedia(mp4);
        QVERIFY2(probe.bOk, qPrintable(mp4 + QStringLiteral(": ") + probe.strError));
        QCOMPARE(probe.i64Frames, i64Frames);
        QCOMPARE(decodeMessages(mp4), QString());
    }
    // With fewer than two cameras the test would not have shown that anything was told apart.
    QVERIFY2(cameras.size() >= 2, qPrintable(QString::number(cameras.size())));
    // The total the command prints has to equal the sum over all fragments, with 0 added for those
    // that gave no file.
    QVERIFY2(exported.strOut.contains(QStringLiteral("mp4: %1 video frames written").arg(i64Playable)),
        qPrintable(exported.strOut));
}

// The export while scanning, an export and a merge of one process, a merge into MP4 of another (the executable):
// the report lists each file once with the digest it had when written, and says what became of it since.
void TestCli::reportListsWhatExportsWrote()
{
    ImageTruth truth;
    // One camera: the MP4 merge below takes fragments of one picture size (a file holds one).
    const QString image = buildImage(7, 40 * 1024 * 1024 + 77, &truth, nullptr, 1);
    QVERIFY(!image.isEmpty());
    // Thumbnails are left on here, since the HTML page checked at the end has to carry them.
    QCOMPARE(cli({ QStringLiteral("scan"), QStringLiteral("--export-dir"), QStringLiteral("live"), image }).iStatus, 0);
    const QJsonArray fragments = listJson();
    // The merges below name the ids 1 to 4.
    QVERIFY(fragments.size() >= 4);
    QCOMPARE(cli({ QStringLiteral("export"), QStringLiteral("--out"), QStringLiteral("raw"), QStringLiteral("--all") })
                 .iStatus,
        0);
    // Leaves out 3 so that the ids do not form one run. The report has to give them as [1, 2] and
    // [4, 4].
    QCOMPARE(cli({ QStringLiteral("merge"), QStringLiteral("--out"), QStringLiteral("merged.WFS"), QStringLiteral("1"),
                     QStringLiteral("2"), QStringLiteral("4") })
                 .iStatus,
        0);
    // A second process shares nothing with this one but the folder, so what it wrote can only
    // reach the report through what it recorded on disk.
    QProcess other;
    other.start(QStringLiteral(VISTREL_BIN_DIR "/vistrel-cli"),
        { QStringLiteral("-C"), m_dir->path(), QStringLiteral("merge"), QStringLiteral("--out"),
            QStringLiteral("other.mp4"), QStringLiteral("--format"), QStringLiteral("mp4"), QStringLiteral("3"),
            QStringLiteral("4") });
    QVERIFY(other.waitForFinished(60000));
    QVERIFY2(other.exitCode() == 0, other.readAllStandardError().constData());

    // Starts with the paths and is filled in one go below, once all files exist.
    QMap<QString, QByteArray> written; // path -> sha256sum right after the writing
    for (const QJsonValue& value : fragments) {
        written.insert(FragmentFile(QStringLiteral("live"), value.toObject()), QByteArray());
        written.insert(FragmentFile(QStringLiteral("raw"), value.toObject()), QByteArray());
    }
    written.insert(m_dir->filePath(QStringLiteral("merged.WFS")), QByteArray());
    written.insert(m_dir->filePath(QStringLiteral("other.mp4")), QByteArray());
    // The digests have to be taken before the next steps change one file and delete another. The
    // report must give these digests and not those of the files as they are by then.
    for (auto it = written.begin(); it != written.end(); ++it)
        it.value() = sha256sum(it.key());
    const QString changed = FragmentFile(QStringLiteral("raw"), fragments.at(0).toObject());
    QFile file(changed);
    // One appended byte changes the size and the digest. The file must be reported as changed, yet
    // with its digest from the time of writing.
    QVERIFY(file.open(QIODevice::Append) && file.write("x", 1) == 1);
    file.close();
    QVERIFY(QFile::remove(QStringLiteral("merged.WFS")));

    // A name whose suffix says no format, with the format given.
    QCOMPARE(cli({ QStringLiteral("report"), QStringLiteral("--out"), QStringLiteral("report.txt"),
                     QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--export-dir"),
                     QStringLiteral("raw") })
                 .iStatus,
        0);
    QFile json(QStringLiteral("report.txt"));
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonArray files
        = QJsonDocument::fromJson(json.readAll()).object().value(QStringLiteral("exportedFiles")).toArray();
    // With 5 fragments that is 5 live files, 5 raw ones and 2 merges, 12 in all. The raw folder
    // was also named with --export-dir, and its files must not be listed a second time for that.
    QCOMPARE(files.size(), written.size());
    for (const QJsonValue& value : files) {
        const QJsonObject exported = value.toObject();
        const QString path = exported.value(QStringLiteral("path")).toString();
        QVERIFY2(written.contains(path), qPrintable(path));
        QCOMPARE(exported.value(QStringLiteral("sha256")).toString().toLatin1(), written.value(path));
        QVERIFY(exported.value(QStringLiteral("recorded")).toBool());
        // One file was changed and one removed above, so each of the three states occurs: the
        // appended raw export, the deleted merge and all the rest.
        const QString state = path == changed            ? QStringLiteral("changed")
            : path.endsWith(QLatin1String("merged.WFS")) ? QStringLiteral("missing")
                                                         : QStringLiteral("unchanged");
        QCOMPARE(exported.value(QStringLiteral("state")).toString(), state);
        // Runs of ids are given as pairs of first and last, both included, so a single id appears
        // as a pair of equal numbers.
        if (path.endsWith(QLatin1String("merged.WFS")))
            QCOMPARE(exported.value(QStringLiteral("fragments")).toArray(),
                (QJsonArray { QJsonArray { 1, 2 }, QJsonArray { 4, 4 } }));
        if (path.endsWith(QLatin1String("other.mp4"))) {
            QCOMPARE(exported.value(QStringLiteral("format")).toString(), QStringLiteral("mp4"));
            QCOMPARE(exported.value(QStringLiteral("fragments")).toArray(), (QJsonArray { QJsonArray { 3, 4 } }));
        }
    }

    // The page carries the thumbnails the scan made, as their bytes, and nothing refers outside it.
    QCOMPARE(cli({ QStringLiteral("report"), QStringLiteral("--out"), QStringLiteral("report.html"),
                     QStringLiteral("--lang"), QStringLiteral("zh") })
                 .iStatus,
        0);
    QFile html(QStringLiteral("report.html"));
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(html.readAll());
    QVERIFY(page.contains(QString::fromUtf8("<h1>恢复报告</h1>")));
    const QStringList thumbnails = QDir(QStringLiteral("thumb")).entryList({ QStringLiteral("*.jpg") }, QDir::Files);
    // The scan has to have made exactly one thumbnail for each fragment. This also keeps the loop
    // below from passing on an empty folder.
    QCOMPARE(thumbnails.size(), fragments.size());
    for (const QString& name : thumbnails) {
        QFile thumbnail(QStringLiteral("thumb/") + name);
        QVERIFY(thumbnail.open(QIODevice::ReadOnly));
        // The picture has to be in the page as the exact bytes of its file, in Base64. One that
        // was encoded again or scaled would not match.
        QVERIFY2(page.contains(QStringLiteral("src=\"data:image/jpeg;base64,%1\"")
                                   .arg(QString::fromLatin1(thumbnail.readAll().toBase64()))),
            qPrintable(name));
    }
    // Finds each src or href whose quoted value does not begin with "data:". src="thumb/1.jpg"
    // would match and fail the test, while an embedded picture does not.
    static const QRegularExpression reference(QStringLiteral("(?:src|href)\\s*=\\s*\"(?!data:)"));
    QVERIFY2(!page.contains(reference), qPrintable(reference.match(page).captured()));
    // Each thumbnail appears once and there are no other pictures, so none is repeated or left as
    // an empty frame.
    QCOMPARE(page.count(QStringLiteral("<img ")), thumbnails.size());
}

// Without --lang, the language the C library would give messages in: LC_ALL, else LC_MESSAGES, else LANG.
void TestCli::reportLanguageFollowsTheLocale_data()
{
    // An empty value means that the variable is not set at all. The rows go up the order of
    // precedence: each variable is first seen to decide, then to be overruled by the one above it.
    QTest::addColumn<QByteArray>("all");
    QTest::addColumn<QByteArray>("messages");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<bool>("chinese");
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << false;
    QTest::newRow("LANG Chinese") << QByteArray() << QByteArray() << QByteArray("zh_CN.UTF-8") << true;
    QTest::newRow("LANG English") << QByteArray() << QByteArray() << QByteArray("en_US.UTF-8") << false;
    // The Chinese value comes from LC_MESSAGES while LANG says C, so a choice made by LANG alone
    // would fail here. The next row does the same for LC_ALL against the other two.
    QTest::newRow("LC_MESSAGES before LANG") << QByteArray() << QByteArray("zh_TW.UTF-8") << QByteArray("C") << true;
    QTest::newRow("LC_ALL before both") << QByteArray("C.UTF-8") << QByteArray("zh_CN.UTF-8")
                                        << QByteArray("zh_CN.UTF-8") << false;
}

void TestCli::reportLanguageFollowsTheLocale()
{
    QFETCH(QByteArray, all);
    QFETCH(QByteArray, messages);
    QFETCH(QByteArray, lang);
    QFETCH(bool, chinese);
    const QList<QPair<const char*, QByteArray>> variables { { "LC_ALL", all }, { "LC_MESSAGES", messages },
        { "LANG", lang } };
    // Keeps whether each variable was set beside its value, because a variable set to nothing and
    // one not set both read as empty and have to be restored differently.
    QList<QPair<bool, QByteArray>> saved;
    for (const auto& variable : variables) {
        saved.append({ qEnvironmentVariableIsSet(variable.first), qgetenv(variable.first) });
        if (variable.second.isEmpty())
            qunsetenv(variable.first);
        else
            qputenv(variable.first, variable.second);
    }
    // The answer is stored and compared only after the environment is restored. QCOMPARE leaves
    // the function when it fails, and an earlier comparison would pass the changed variables on to
    // the tests that follow.
    const ReportText::ELanguage language = CCliApplication::localeLanguage();
    for (int i = 0; i < variables.size(); ++i) {
        if (saved.at(i).first)
            qputenv(variables.at(i).first, saved.at(i).second);
        else
            qunsetenv(variables.at(i).first);
    }
    QCOMPARE(language, chinese ? ReportText::kChinese : ReportText::kEnglish);
}

// The index alone, without a store: the recordings it lists by camera and its problems, for a disk with one, a disk
// without, and a source that cannot be opened.
void TestCli::indexListsWhatTheDiskHolds()
{
    // Three cameras and recordings of 20 to 240 seconds, so the list has several entries for each
    // camera to count.
    SImageOptions options = SImageOptions::sized(9, 48 * 1024 * 1024 + 77, 8, 3).recordingSeconds(20, 240);
    options.bIndex = true;
    RecorderImageBuilder builder(options);
    ImageTruth truth;
    const QString indexed = m_dir->filePath(QStringLiteral("indexed.bin"));
    QVERIFY2(builder.buildFile(indexed, &truth), qPrintable(builder.errorString()));
    ImageTruth plainTruth;
    const QString plain = buildImage(7, 6 * 1024 * 1024 + 99, &plainTruth);

    const SCliResult text = cli({ QStringLiteral("index"), indexed, plain });
    // A disk without an index is an answer and not a failure: the status stays 0 and the output
    // gives the reason.
    QCOMPARE(text.iStatus, 0);
    QVERIFY2(text.strOut.contains(indexed + QStringLiteral(": WFS 0.4 index\n")), qPrintable(text.strOut));
    QVERIFY2(text.strOut.contains(plain + QStringLiteral(": no recorder index (no index: the source does not begin")),
        qPrintable(text.strOut));

    // One source is good and one is gone. The status becomes 2, but the good one's index is still
    // printed, and the error goes to the other stream, so the output stays valid JSON.
    const SCliResult json
        = cli({ QStringLiteral("index"), QStringLiteral("--json"), indexed, QStringLiteral("gone.bin") });
    QCOMPARE(json.iStatus, 2);
    QVERIFY2(json.strErr.contains(QStringLiteral("cannot open gone.bin")), qPrintable(json.strErr));
    const QJsonArray sources = QJsonDocument::fromJson(json.strOut.toUtf8()).array();
    QCOMPARE(sources.size(), 1);
    const QJsonObject index = sources.first().toObject();
    QCOMPARE(index.value(QStringLiteral("used")).toBool(), true);
    // The header of the image comes before the recorded data, so the data starts at the header's
    // size.
    QCOMPARE(index.value(QStringLiteral("dataStart")).toDouble(), double(options.i64HeaderSize));
    QMap<int, int> listed;
    for (const QJsonValue& value : index.value(QStringLiteral("recordings")).toArray())
        listed[value.toObject().value(QStringLiteral("camera")).toInt()] += 1;
    QMap<int, int> placed;
    // The builder counts cameras from 0 and the index from 1, so iCamera 0 is compared with camera
    // 1. A recording marked bOld adds nothing, but it still creates its camera's entry, so the
    // maps can only agree if each camera also has a recording that is not old.
    for (const SPlacedRecording& recording : qAsConst(truth.recordings))
        placed[recording.iCamera + 1] += recording.bOld ? 0 : 1;
    QCOMPARE(listed, placed);
}

// The other tests of plain commands call CCliApplication directly. This one goes through the built
// program, and checks that output, error text and status get out of the process.
void TestCli::executableRuns()
{
    QProcess process;
    process.start(QStringLiteral(VISTREL_BIN_DIR "/vistrel-cli"), { QStringLiteral("--version") });
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(process.readAllStandardOutput().startsWith("vistrel-cli "));

    // The same QProcess can be started again because the first run has ended.
    process.start(QStringLiteral(VISTREL_BIN_DIR "/vistrel-cli"),
        { QStringLiteral("-C"), m_dir->path(), QStringLiteral("scan"), QStringLiteral("nothing-here.img") });
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardError().contains("nothing-here.img"));
}

void TestCli::executableLoadsVideoOnlyWhenNeeded_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("loaded"); // of kVideoObjects, what the command maps; none of the others
    QTest::addColumn<QString>("done"); // what the standard output says when the command did its work
    const QString image = QStringLiteral("IMAGE");
    QTest::newRow("version") << QStringList { QStringLiteral("--version") } << QStringList()
                             << QStringLiteral("vistrel-cli ");
    QTest::newRow("help") << QStringList { QStringLiteral("--help") } << QStringList() << QStringLiteral("usage: ");
    QTest::newRow("list") << QStringList { QStringLiteral("list") } << QStringList() << QStringLiteral(" 1  ");
    QTest::newRow("index") << QStringList { QStringLiteral("index"), image } << QStringList() << QString();
    QTest::newRow("report") << QStringList { QStringLiteral("report"), QStringLiteral("--format"),
        QStringLiteral("json") }
                            << QStringList() << QStringLiteral("\"fragments\"");
    QTest::newRow("scan without thumbnails") << QStringList { QStringLiteral("scan"), QStringLiteral("--no-thumbnails"),
        image } << QStringList() << QStringLiteral("finished: ");
    QTest::newRow("raw export") << QStringList { QStringLiteral("export"), QStringLiteral("--out"),
        QStringLiteral("raw"), QStringLiteral("--all") }
                                << QStringList() << QStringLiteral("exported ");
    // The same command as in the row without thumbnails, but for the option. The difference
    // between the two rows is exactly what making thumbnails loads.
    QTest::newRow("scan") << QStringList { QStringLiteral("scan"), image } << kThumbnailObjects
                          << QStringLiteral(" made in thumb/");
    QTest::newRow("mp4 export") << QStringList { QStringLiteral("export"), QStringLiteral("--out"),
        QStringLiteral("mp4"), QStringLiteral("--format"), QStringLiteral("mp4"), QStringLiteral("--all") }
                                << kMp4Objects << QStringLiteral("mp4: ");
}

// The program itself maps neither FFmpeg nor QtGui: only what makes thumbnails or MP4 files loads them, each
// through its own module found beside it, so a scan with thumbnails maps no libavformat and MP4 export no QtGui.
void TestCli::executableLoadsVideoOnlyWhenNeeded()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, loaded);
    QFETCH(QString, done);
    ImageTruth truth;
    const QString image = buildImage(7, 12 * 1024 * 1024 + 77, &truth, nullptr, 1);
    QVERIFY(!image.isEmpty());
    // Gives list, report and the exports a store to work on. It makes no thumbnails, so a
    // thumb/1.jpg found at the end can only come from the program run below.
    QCOMPARE(cli({ QStringLiteral("scan"), QStringLiteral("--no-thumbnails"), image }).iStatus, 0);
    // QFETCH made a local copy, so the row's own data is not changed. An argument that contains
    // the word gets the real path instead.
    arguments.replaceInStrings(QStringLiteral("IMAGE"), image);

    const SProgramRun run = runProgram(QStringLiteral(VISTREL_BIN_DIR "/vistrel-cli"), arguments, m_dir->path());
    QVERIFY2(run.iStatus == 0, qPrintable(run.strErr));
    QVERIFY2(run.strOut.contains(done), qPrintable(run.strOut));
    // Qt's core library is always loaded, so its name proves that the loader did report. Without
    // this check a silent loader would make every "not loaded" below look true.
    QVERIFY2(run.strLoader.contains(QStringLiteral("libQt5Core.so")), "the loader's lines were not found");
    // Works both ways: an object the row lists has to be mapped, and one it does not list must not
    // be.
    for (const QString& object : kVideoObjects)
        QVERIFY2(run.strLoader.contains(object) == loaded.contains(object), qPrintable(object));
    // Both scan rows are checked: the file has to exist where the thumbnail objects are expected
    // and be absent where the list is empty.
    if (arguments.first() == QLatin1String("scan"))
        QCOMPARE(QFileInfo::exists(QStringLiteral("thumb/1.jpg")), !loaded.isEmpty());
}

void TestCli::missingMediaModule_data()
{
    QTest::addColumn<QString>("broken"); // the module file put out of order; the other is there as built
    QTest::addColumn<QString>("module"); // put in its place; none when empty
    QTest::addColumn<QString>("reason");
    // The path of a module that exports only its version functions. It has one for either module,
    // so the same file can stand in for both.
    const QString stale = QStringLiteral(VISTREL_STALE_MEDIA);
    const QString refused = QStringLiteral(" is refused: it is version 0.0.0/1, this program ");
    QTest::newRow("no thumbnail module") << kThumbnailModule << QString()
                                         << QStringLiteral("the thumbnail module cannot be loaded (");
    QTest::newRow("thumbnail module of another version") << kThumbnailModule << stale << kThumbnailModule + refused;
    QTest::newRow("no MP4 module") << kMp4Module << QString() << QStringLiteral("the MP4 module cannot be loaded (");
    QTest::newRow("MP4 module of another version") << kMp4Module << stale << kMp4Module + refused;
}

// A copy of the program with one module missing, or of another version: what needs no video works; without the
// thumbnail module a scan goes on without thumbnails and says so once, without the MP4 module MP4 export and merge
// fail before anything is written; what needs the other module works as before.
void TestCli::missingMediaModule()
{
    QFETCH(QString, broken);
    QFETCH(QString, module);
    QFETCH(QString, reason);
    // The program is run from a copy, so that the modules beside it can be removed or replaced
    // without touching the built ones.
    const QString program = m_dir->filePath(QStringLiteral("alone/bin/vistrel-cli"));
    const QString place = QFileInfo(program).path() + QStringLiteral("/" VISTREL_CLI_MEDIA_FROM_BIN "/");
    // This has to come before the copying: QFile::copy creates no folders.
    QVERIFY(QDir().mkpath(place));
    QVERIFY(QFile::copy(QStringLiteral(VISTREL_BIN_DIR "/vistrel-cli"), program));
    for (const QString& file : { kThumbnailModule, kMp4Module }) {
        const QString built = QStringLiteral(VISTREL_BIN_DIR "/" VISTREL_CLI_MEDIA_FROM_BIN "/") + file;
        // Only the broken module is treated differently: it gets the row's replacement, or is left
        // out when there is none. The other is always the one that was built, so a failure can be
        // put down to a single module.
        const QString source = file == broken ? module : built;
        QVERIFY(source.isEmpty() || QFile::copy(source, place + file));
    }
    // True when the thumbnail module is intact, which in these rows also means that the MP4 module
    // is the broken one. The checks below use it in both senses.
    const bool thumbnails = broken != kThumbnailModule;
    ImageTruth truth;
    const QString image = buildImage(7, 12 * 1024 * 1024 + 77, &truth, nullptr, 1);
    QVERIFY(!image.isEmpty());

    QCOMPARE(runProgram(program, { QStringLiteral("--version") }, m_dir->path()).iStatus, 0);
    // A broken thumbnail module must not cost the user the scan, so the status has to be 0 in
    // every row.
    const SProgramRun scan = runProgram(program, { QStringLiteral("scan"), image }, m_dir->path());
    QVERIFY2(scan.iStatus == 0, qPrintable(scan.strErr));
    // The notice comes once for the scan, however many fragments go without a picture.
    QCOMPARE(scan.strErr.count(QStringLiteral("no thumbnails are made")), thumbnails ? 0 : 1);
    // With the MP4 module broken, a scan must not mention it: the module is of no concern until an
    // MP4 file is asked for.
    QVERIFY2(scan.strErr.contains(reason) != thumbnails, qPrintable(scan.strErr));
    QCOMPARE(scan.strOut.contains(QStringLiteral("thumbnails:")), thumbnails);
    QCOMPARE(QFileInfo::exists(QStringLiteral("thumb/1.jpg")), thumbnails);
    // With thumbnails turned off no module is needed, so a broken one must go unnoticed. This scan
    // also replaces the store, which the commands below then read.
    const SProgramRun quiet
        = runProgram(program, { QStringLiteral("scan"), QStringLiteral("--no-thumbnails"), image }, m_dir->path());
    QCOMPARE(quiet.iStatus, 0);
    QVERIFY2(!quiet.strErr.contains(QStringLiteral(" module")), qPrintable(quiet.strErr));

    const SProgramRun listed = runProgram(program, { QStringLiteral("list") }, m_dir->path());
    QCOMPARE(listed.iStatus, 0);
    QVERIFY(listed.strOut.contains(QStringLiteral(" 1  ")));
    // Export and merge differ in what is written, a folder or a file, and in how fragments are
    // chosen. Each gets an output name of its own, so one cannot be mistaken for the other.
    for (const QString& command : { QStringLiteral("export"), QStringLiteral("merge") }) {
        const QString out = QStringLiteral("mp4-") + command;
        const SProgramRun mp4 = runProgram(program,
            { command, QStringLiteral("--out"), out, QStringLiteral("--format"), QStringLiteral("mp4"),
                command == QLatin1String("merge") ? QStringLiteral("1") : QStringLiteral("--all") },
            m_dir->path());
        // Here the MP4 module is the broken one. The command has to fail before it creates the
        // output, and to print nothing that could be taken for a result.
        if (thumbnails) {
            QCOMPARE(mp4.iStatus, 2);
            QVERIFY2(
                mp4.strErr.startsWith(QStringLiteral("vistrel-cli: cannot write MP4 files: ")), qPrintable(mp4.strErr));
            QVERIFY2(mp4.strErr.contains(reason), qPrintable(mp4.strErr));
            QVERIFY(!QFileInfo::exists(out));
            QCOMPARE(mp4.strOut, QString());
        } else {
            // Here only the thumbnail module is broken, and MP4 files have to be written as if
            // nothing were wrong.
            QVERIFY2(mp4.iStatus == 0, qPrintable(mp4.strErr));
            QVERIFY(QFileInfo::exists(out));
        }
    }
}

// Starts the tests with a QCoreApplication and no GUI, so they run without a display. The include
// that follows is needed because the class is declared in this source file: its meta-object code
// has to be compiled with it.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
