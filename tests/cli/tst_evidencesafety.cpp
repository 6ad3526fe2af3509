/*
 * Runs the command line inside a throwaway folder against one synthetic image and checks what it
 * left on disk. A test first gets a real scan store from scanImage(), then records the image's
 * hash, mode and inode and, where it matters, the bytes of the whole store. It runs the command
 * under test through cli() and compares the disk with that record, along with the exit status and
 * the words on the error output. The image bytes are built once and shared; the folder, the
 * current directory and the scan globals are set anew by init(), which has to come first because
 * the tests use relative names such as Save and out.
 */
#include "CCliApplication.h"
#include "CliRun.h"
#include "Global.h"
#include "Save/CSchedule.h"
#include "builder/RecorderImageBuilder.h"
#include "export/BuildFragmentFileName.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// What the command line does to the evidence and to the scan store when an output, a scan or a changed source asks
// for something it must not do: outputs never replace or write through to a source, the store or a device; a refused
// scan leaves the stored one and its backups alone; a source that is no longer what was scanned is not read.

namespace {

// Content, mode and inode: an output renamed over the evidence changes the inode and mode even when it happens to
// hold the same bytes.
struct SFileState
{
    // Stays empty when the file cannot be opened. An empty file still has a 32-byte hash, so an
    // empty value here means missing or unreadable.
    QByteArray sha256;
    mode_t mode = 0;
    ino_t inode = 0;
    bool operator==(const SFileState& other) const
    {
        return sha256 == other.sha256 && mode == other.mode && inode == other.inode;
    }
};

// QCOMPARE finds this through argument-dependent lookup, so it has to stay in the namespace of
// SFileState. Qt Test frees the result with delete[], hence qstrdup. The mode is printed in octal
// with the file type included: a regular file with rw-r--r-- shows as 100644.
char* toString(const SFileState& state)
{
    return qstrdup(QByteArray(state.sha256.toHex() + " mode " + QByteArray::number(uint(state.mode), 8) + " inode "
        + QByteArray::number(qulonglong(state.inode)))
                       .constData());
}

SFileState fileState(const QString& path)
{
    SFileState state;
    struct stat st;
    // lstat() describes a link itself, while the QFile below opens what the link leads to: for a
    // symlink, mode and inode are the link's and the hash is the pointee's. A missing path returns
    // the default state, so two missing files compare equal and a caller has to make sure the file
    // was there.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return state;
    state.mode = st.st_mode;
    state.inode = st.st_ino;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        state.sha256 = hash.result();
    }
    return state;
}

// Gives the same empty array for an empty file and for one that cannot be opened.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as failure, and so does the -1 that write() returns on an error.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Every file under Save/ and thumb/ (backups, journal, thumbnails) by its path, with its bytes.
using StoreSnapshot = QMap<QString, QByteArray>;

// Works from the current directory, so the keys are relative, like Save/task, and tests can look
// them up that way. Comparing two snapshots shows an added or removed file as a different key and
// a changed one as a different value. A missing folder adds nothing, and folders themselves are
// not recorded.
StoreSnapshot storeSnapshot()
{
    StoreSnapshot snapshot;
    for (const QString& folder : { QStringLiteral("Save"), QStringLiteral("thumb") }) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            snapshot.insert(path, readAll(path));
        }
    }
    return snapshot;
}

// A null device to write to. Code that renames over a device as root would replace the system's /dev/null, so
// root gets a node of its own in the test's folder (none when it may not make one); anyone else cannot replace
// /dev/null.
QString nullDevice()
{
    if (::geteuid() != 0)
        return QStringLiteral("/dev/null");
    // Character device 1:3 is the null device on Linux. The name is free each time because every
    // data row starts in a new folder.
    if (::mknod("null.dev", S_IFCHR | 0666, makedev(1, 3)) != 0)
        return QString();
    return QDir::current().absoluteFilePath(QStringLiteral("null.dev"));
}

// Lowers the soft open-file limit for as long as it lives, whatever way the test leaves.
class CLowerFileLimit
{
public:
    // Only the soft limit is changed. The hard limit stays as it was, so the destructor can raise
    // the soft one again without privileges.
    explicit CLowerFileLimit(rlim_t soft)
    {
        m_bOk = ::getrlimit(RLIMIT_NOFILE, &m_saved) == 0;
        struct rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        m_bOk = m_bOk && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~CLowerFileLimit()
    {
        // If the limit was never lowered there is nothing to put back, and m_saved may not have
        // been filled.
        if (m_bOk)
            ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    bool ok() const { return m_bOk; }

private:
    struct rlimit m_saved;
    bool m_bOk = false;
};

} // namespace

// Qt Test runs initTestCase() once and init() before every data row. A slot ending in _data fills
// the table for the slot of the same name, whose QFETCH names and types must match the columns.
class TestEvidenceSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void outputNeverReplacesEvidence_data();
    void outputNeverReplacesEvidence();
    void exportNeverWritesThroughLinks_data();
    void exportNeverWritesThroughLinks();
    void exportWhileScanningSparesItsSource();
    void storeFoldersRefusedAsOutputFolders_data();
    void storeFoldersRefusedAsOutputFolders();
    void refusedScanLeavesStoreAlone_data();
    void refusedScanLeavesStoreAlone();
    void changedSourceIsRefused_data();
    void changedSourceIsRefused();

private:
    SCliResult cli(const QStringList& arguments);
    QJsonArray listJson();
    // Writes the image to evidence/image.bin and scans it; the path is m_image.
    bool scanImage();

    // Built once and then only read: tests compare exported files with slices of it, so changing
    // it in one test would break the later ones.
    QByteArray m_imageBytes;
    QScopedPointer<QTemporaryDir> m_dir;
    // Absolute, so links made to it resolve from whatever folder they lie in. The file exists only
    // after scanImage().
    QString m_image;
};

// A failure here keeps Qt Test from running any of the test functions. The truth is required by
// the builder call but not used by these tests.
void TestEvidenceSafety::initTestCase()
{
    SImageOptions options = SImageOptions::sized(7, 7 * 1024 * 1024 + 333, 11, 2);
    RecorderImageBuilder builder(options);
    ImageTruth truth;
    QVERIFY2(builder.buildMemory(&m_imageBytes, &truth), qPrintable(builder.errorString()));
}

void TestEvidenceSafety::init()
{
    // The new folder is made before the old one is deleted with everything the previous row left
    // in it.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
    // Set before every row, so that a value changed during one row does not carry over to the
    // next.
    g_iMinSizeStep = 1;
    g_iVideoType = 7;
    m_image = m_dir->filePath(QStringLiteral("evidence/image.bin"));
}

SCliResult TestEvidenceSafety::cli(const QStringList& arguments)
{
    return RunCli(arguments, m_dir->path());
}

// A failed listing or unparsable output gives an empty array, which the size check in scanImage()
// turns into a failed test.
QJsonArray TestEvidenceSafety::listJson()
{
    const SCliResult listed = cli({ QStringLiteral("list"), QStringLiteral("--json") });
    return listed.iStatus == 0 ? QJsonDocument::fromJson(listed.strOut.toUtf8()).array() : QJsonArray();
}

bool TestEvidenceSafety::scanImage()
{
    if (!QDir().mkpath(QStringLiteral("evidence")) || !writeFile(m_image, m_imageBytes))
        return false;
    const SCliResult scanned = cli({ QStringLiteral("scan"), m_image });
    if (scanned.iStatus != 0)
        qWarning().noquote() << scanned.strErr;
    // At least two fragments are needed: the merge rows ask for fragments 1 and 2, and one row
    // links to Save/fragment_2.
    return scanned.iStatus == 0 && listJson().size() >= 2;
}

void TestEvidenceSafety::outputNeverReplacesEvidence_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("conflict");
    // Nine targets for two commands make 18 rows. The first text is both the row's name and the
    // key the test selects its setup by, so a rewording has to be made in both places; the second
    // is what the error output must contain.
    const QList<QPair<QString, QString>> targets = {
        { QStringLiteral("the source"), QStringLiteral("source") },
        { QStringLiteral("a symlink to the source"), QStringLiteral("source") },
        { QStringLiteral("a hard link to the source"), QStringLiteral("source") },
        { QStringLiteral("a relative path to the source"), QStringLiteral("source") },
        { QStringLiteral("Save/fragment_1"), QStringLiteral("scan store") },
        { QStringLiteral("Save/task"), QStringLiteral("scan store") },
        { QStringLiteral("a symlink to Save/fragment_2"), QStringLiteral("scan store") },
        { QStringLiteral("a device node"), QStringLiteral("device node") },
        { QStringLiteral("a symlink to a device node"), QStringLiteral("device node") },
    };
    for (const QString& command : { QStringLiteral("merge"), QStringLiteral("report") }) {
        for (const auto& target : targets)
            QTest::addRow("%s to %s", qPrintable(command), qPrintable(target.first))
                << command << target.first << target.second;
    }
}

void TestEvidenceSafety::outputNeverReplacesEvidence()
{
    QFETCH(QString, command);
    QFETCH(QString, target);
    QFETCH(QString, conflict);
    QVERIFY(scanImage());
    // The mode is part of the recorded state. Read-only for everyone differs from what a newly
    // created file normally gets, so a replacement shows in the mode as well as in the inode.
    QVERIFY(QFile::setPermissions(m_image, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    // Save/fragment_1 and Save/task match no branch below and are used as the output path just as
    // they stand.
    QString out = target;
    if (target == QLatin1String("the source")) {
        out = m_image;
    } else if (target == QLatin1String("a symlink to the source")) {
        out = QStringLiteral("link.bin");
        QVERIFY(QFile::link(m_image, out));
    } else if (target == QLatin1String("a hard link to the source")) {
        out = QStringLiteral("hard.bin");
        // A hard link has a path of its own and nothing to resolve, so comparing names cannot
        // reveal it; only the device and inode numbers show that it is the source.
        QCOMPARE(::link(QFile::encodeName(m_image).constData(), "hard.bin"), 0);
    } else if (target == QLatin1String("a relative path to the source")) {
        // Leaves the current folder and comes back: in /tmp/abc this gives
        // ../abc/evidence/image.bin.
        out = QStringLiteral("../%1/evidence/image.bin").arg(QDir(m_dir->path()).dirName());
    } else if (target == QLatin1String("a symlink to Save/fragment_2")) {
        out = QStringLiteral("store.bin");
        QVERIFY(QFile::link(QDir(QStringLiteral("Save")).absoluteFilePath(QStringLiteral("fragment_2")), out));
    } else if (target.contains(QLatin1String("device node"))) {
        const QString device = nullDevice();
        if (device.isEmpty())
            QSKIP("root without CAP_MKNOD: no device node of the test's own");
        out = target.startsWith(QLatin1String("a symlink")) ? QStringLiteral("null.bin") : device;
        // Without a link, out is the device itself and the first half is already true; otherwise
        // the link is made here.
        QVERIFY(out == device || QFile::link(device, out));
    }
    const SFileState evidence = fileState(m_image);
    // Recorded after the links and permissions are set up, so that only the command can cause a
    // difference. The check that follows makes sure two empty snapshots are not taken for an
    // untouched store.
    const StoreSnapshot store = storeSnapshot();
    QVERIFY(store.contains(QStringLiteral("Save/fragment_1")) && store.contains(QStringLiteral("Save/task")));

    // The names say no report format: the report is told one, so that what refuses it is the guard.
    QStringList arguments { command, QStringLiteral("--out"), out };
    if (command == QLatin1String("merge"))
        arguments << QStringLiteral("1") << QStringLiteral("2");
    else if (command == QLatin1String("report"))
        arguments << QStringLiteral("--format") << QStringLiteral("json");
    const SCliResult result = cli(arguments);
    // What is on disk is compared before the exit status, so that a damaged source or store is
    // what a failing run reports first.
    QCOMPARE(fileState(m_image), evidence);
    QCOMPARE(storeSnapshot(), store);
    QVERIFY(!QFileInfo::exists(out + QStringLiteral(".partial")));
    struct stat st;
    // stat() follows links, so for both device rows this checks that the node at the end is still
    // a character device and not a regular file put in its place.
    if (conflict == QLatin1String("device node"))
        QVERIFY(::stat(QFile::encodeName(out).constData(), &st) == 0 && S_ISCHR(st.st_mode));
    QCOMPARE(result.iStatus, 2);
    QVERIFY2(result.strErr.contains(conflict), qPrintable(result.strErr));
}

// Only a link to the source is refused. The other two have to be replaced by a regular file,
// leaving the pointee unchanged or, for the dangling one, still absent.
void TestEvidenceSafety::exportNeverWritesThroughLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("refused");
    QTest::newRow("to the source") << QStringLiteral("source") << true;
    QTest::newRow("to another file") << QStringLiteral("other") << false;
    QTest::newRow("dangling") << QStringLiteral("dangling") << false;
}

// A symlink planted at the exact name fragment 1 gets: the export either refuses that name (the link leads to a
// source) or puts a file of its own there; it never writes into what the link leads to.
void TestEvidenceSafety::exportNeverWritesThroughLinks()
{
    QFETCH(QString, link);
    QFETCH(bool, refused);
    QVERIFY(scanImage());
    const QJsonObject fragment = listJson().at(0).toObject();
    QCOMPARE(fragment.value(QStringLiteral("id")).toInt(), 1);
    QVERIFY(QDir().mkpath(QStringLiteral("out")));
    // The link must be planted under exactly the name the export will choose, so the name is
    // worked out from the listed fragment before the export runs.
    const QString name = FragmentFile(QStringLiteral("out"), fragment);
    QVERIFY(!name.isEmpty());

    const QString other = m_dir->filePath(QStringLiteral("other.txt"));
    QVERIFY(writeFile(other, QByteArrayLiteral("not a fragment\n")));
    const QString dangling = m_dir->filePath(QStringLiteral("nothing-here"));
    QString pointee = dangling;
    if (link == QLatin1String("source"))
        pointee = m_image;
    else if (link == QLatin1String("other"))
        pointee = other;
    QVERIFY(QFile::link(pointee, name));
    const SFileState evidence = fileState(m_image);
    const SFileState otherBefore = fileState(other);

    const SCliResult result
        = cli({ QStringLiteral("export"), QStringLiteral("--out"), QStringLiteral("out"), QStringLiteral("1") });
    QCOMPARE(fileState(m_image), evidence);
    QCOMPARE(fileState(other), otherBefore);
    // Opening a dangling link for writing would create the file it points to, so its absence shows
    // that nothing was written through the link.
    QVERIFY(!QFileInfo::exists(dangling));
    QVERIFY(!QFileInfo::exists(name + QStringLiteral(".partial")));
    if (refused) {
        QCOMPARE(result.iStatus, 2);
        QVERIFY2(result.strErr.contains(QStringLiteral("source")), qPrintable(result.strErr));
        // A refusal also leaves the planted link where it was.
        QCOMPARE(QFileInfo(name).symLinkTarget(), pointee);
    } else {
        QCOMPARE(result.iStatus, 0);
        QVERIFY(!QFileInfo(name).isSymLink());
        // The new file must hold the bytes that the fragment's listed extents select from the
        // image.
        QVERIFY(readAll(name) == ExtentBytes(m_imageBytes, fragment.value(QStringLiteral("extents")).toArray()));
    }
}

// A folder of exports scanned again with that folder as the export-while-scanning folder: the fragment found in an
// exported file gets that file's own name, and the file being scanned is not replaced.
void TestEvidenceSafety::exportWhileScanningSparesItsSource()
{
    QVERIFY(scanImage());
    const QJsonObject fragment = listJson().at(0).toObject();
    QCOMPARE(
        cli({ QStringLiteral("export"), QStringLiteral("--out"), QStringLiteral("out"), QStringLiteral("1") }).iStatus,
        0);
    const QString exported = FragmentFile(QStringLiteral("out"), fragment);
    const SFileState before = fileState(exported);
    // Two missing files would compare equal below, so this first makes sure the export exists and
    // can be read.
    QVERIFY(!before.sha256.isEmpty());

    const SCliResult result
        = cli({ QStringLiteral("scan"), QStringLiteral("--export-dir"), QStringLiteral("out"), exported });
    QCOMPARE(fileState(exported), before);
    QVERIFY(!QFileInfo::exists(exported + QStringLiteral(".partial")));
    // The fragment was found but not exported: the run must say so, though a file of its size lies at its name.
    QCOMPARE(result.iStatus, 2);
    QVERIFY2(result.strErr.contains(QStringLiteral("could not be exported completely")), qPrintable(result.strErr));
}

void TestEvidenceSafety::storeFoldersRefusedAsOutputFolders_data()
{
    QTest::addColumn<QStringList>("arguments");
    // A placeholder, because Qt Test fills the table before init() has made the folder for a row,
    // so the image's path is not known yet.
    const QString image = QStringLiteral("IMAGE");
    QTest::newRow("export into Save") << QStringList { QStringLiteral("export"), QStringLiteral("--out"),
        QStringLiteral("Save"), QStringLiteral("--all") };
    QTest::newRow("export into a new folder in Save") << QStringList { QStringLiteral("export"),
        QStringLiteral("--out"), QStringLiteral("Save/exports"), QStringLiteral("--all") };
    QTest::newRow("export through a link to Save") << QStringList { QStringLiteral("export"), QStringLiteral("--out"),
        QStringLiteral("store-link"), QStringLiteral("--all") };
    QTest::newRow("export into thumb") << QStringList { QStringLiteral("export"), QStringLiteral("--out"),
        QStringLiteral("thumb"), QStringLiteral("--all") };
    QTest::newRow("scan exporting into thumb")
        << QStringList { QStringLiteral("scan"), QStringLiteral("--export-dir"), QStringLiteral("thumb"), image };
    // Spelled with a leading ./ and a trailing slash, so that a plain comparison with the text
    // Save does not match.
    QTest::newRow("scan exporting into Save")
        << QStringList { QStringLiteral("scan"), QStringLiteral("--export-dir"), QStringLiteral("./Save/"), image };
}

void TestEvidenceSafety::storeFoldersRefusedAsOutputFolders()
{
    QFETCH(QStringList, arguments);
    QVERIFY(scanImage());
    // Made after the scan, which is what creates Save. It lies outside both store folders and so
    // does not appear in the snapshot.
    QVERIFY(QFile::link(QDir(QStringLiteral("Save")).absolutePath(), QStringLiteral("store-link")));
    // Replaces the text anywhere inside an argument, so no other argument in the table may contain
    // IMAGE.
    arguments.replaceInStrings(QStringLiteral("IMAGE"), m_image);
    const StoreSnapshot store = storeSnapshot();
    const SFileState evidence = fileState(m_image);

    const SCliResult result = cli(arguments);
    QCOMPARE(storeSnapshot(), store);
    QCOMPARE(fileState(m_image), evidence);
    // The snapshot holds files only; an empty folder newly made in Save would not show in it.
    QVERIFY(!QFileInfo::exists(QStringLiteral("Save/exports")));
    QCOMPARE(result.iStatus, 2);
    QVERIFY2(result.strErr.contains(QStringLiteral("scan store")), qPrintable(result.strErr));
}

// The task selects how the sources are prepared, and the message is what the error output must
// contain. The text "same file" also switches on the check that every given path is named.
void TestEvidenceSafety::refusedScanLeavesStoreAlone_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty source") << QStringLiteral("empty") << QStringLiteral("not positive");
    QTest::newRow("path over 991 bytes") << QStringLiteral("long") << QStringLiteral("991");
    QTest::newRow("same path twice") << QStringLiteral("twice") << QStringLiteral("same file");
    QTest::newRow("path and a symlink to it") << QStringLiteral("symlink") << QStringLiteral("same file");
    QTest::newRow("path and a hard link to it") << QStringLiteral("hardlink") << QStringLiteral("same file");
    QTest::newRow("more sources than open files") << QStringLiteral("many") << QStringLiteral("open files");
}

void TestEvidenceSafety::refusedScanLeavesStoreAlone()
{
    QFETCH(QString, task);
    QFETCH(QString, message);
    // Two scans, so that the store holds backups the rotation of a third one would replace.
    QVERIFY(scanImage());
    QCOMPARE(cli({ QStringLiteral("scan"), m_image }).iStatus, 0);
    const StoreSnapshot store = storeSnapshot();
    // Proves that there is a backup to lose, without which an unwanted rotation could go
    // unnoticed.
    QVERIFY(store.contains(QStringLiteral("Save/taskold")));

    QStringList sources;
    if (task == QLatin1String("empty")) {
        QVERIFY(writeFile(QStringLiteral("empty.img"), QByteArray()));
        // A good source comes first, so the scan has to be refused as a whole and not just for the
        // empty file.
        sources = QStringList { m_image, QStringLiteral("empty.img") };
    } else if (task == QLatin1String("long")) {
        QString dir = m_dir->path();
        // Adds 201 characters a turn: a folder path of 20 grows to 221, 422, 623, 824 and 1025,
        // and the file name brings it to 1034. Names of 200 characters stay below the usual limit
        // of 255 for one path component, so the folders can still be created.
        while (dir.size() < 1000)
            dir += QLatin1Char('/') + QString(200, QLatin1Char('d'));
        QVERIFY(QDir().mkpath(dir));
        sources = QStringList { dir + QStringLiteral("/long.img") };
        QVERIFY(writeFile(sources.first(), QByteArray(4096, '\0')));
    } else if (task == QLatin1String("twice")) {
        sources = QStringList { m_image, m_image };
    } else if (task == QLatin1String("symlink")) {
        QVERIFY(QFile::link(m_image, QStringLiteral("link.img")));
        sources = QStringList { m_image, QStringLiteral("link.img") };
    } else if (task == QLatin1String("hardlink")) {
        QCOMPARE(::link(QFile::encodeName(m_image).constData(), "hard.img"), 0);
        sources = QStringList { m_image, QStringLiteral("hard.img") };
    } else {
        // Separate files, so that they are not refused as the same file; the number of them is
        // what matters here.
        for (int i = 0; i < 20; ++i) {
            sources.append(QStringLiteral("small%1.img").arg(i));
            QVERIFY(writeFile(sources.last(), QByteArray(4096, '\0')));
        }
    }

    // 20 sources and the descriptors the program keeps for itself do not fit in 80.
    QScopedPointer<CLowerFileLimit> limit(task == QLatin1String("many") ? new CLowerFileLimit(80) : nullptr);
    QVERIFY(!limit || limit->ok());
    // The second attempt shows that the first refusal left nothing behind that would let the same
    // scan through or alter the store.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const SCliResult result = cli(QStringList { QStringLiteral("scan") } + sources);
        QCOMPARE(storeSnapshot(), store);
        QCOMPARE(result.iStatus, 2);
        QVERIFY2(result.strErr.contains(message), qPrintable(result.strErr));
        if (message == QLatin1String("same file")) {
            // Each path has to be named as often as it was given: for the same path twice, count()
            // is 2 and the message must contain it at least twice; a link and its target are
            // needed once each.
            for (const QString& source : qAsConst(sources))
                QVERIFY2(result.strErr.count(source) >= sources.count(source), qPrintable(result.strErr));
        }
    }
}

void TestEvidenceSafety::changedSourceIsRefused_data()
{
    // Bytes added to the end when positive, cut from the end when negative.
    QTest::addColumn<int>("change");
    // A file replaced by one of the same size is not noticed: only the size is kept for a file (and, for a block
    // device, what the kernel says identifies it).
    QTest::newRow("one byte longer") << 1;
    QTest::newRow("one byte shorter") << -1;
    QTest::newRow("a block shorter") << -512;
}

void TestEvidenceSafety::changedSourceIsRefused()
{
    QFETCH(int, change);
    QVERIFY(scanImage());
    // Listed before the source changes, because the extents and names are needed again for the
    // last check.
    const QJsonArray fragments = listJson();
    const QByteArray replacement
        = change > 0 ? m_imageBytes + QByteArray(change, '\0') : m_imageBytes.left(m_imageBytes.size() + change);
    // Written beside it and renamed over it, as a copy put in its place would be.
    QVERIFY(writeFile(m_image + QStringLiteral(".new"), replacement));
    // rename() replaces an existing file in one step, whereas QFile::rename() refuses when the
    // target exists.
    QVERIFY(::rename(
                QFile::encodeName(m_image + QStringLiteral(".new")).constData(), QFile::encodeName(m_image).constData())
        == 0);

    const SCliResult exported
        = cli({ QStringLiteral("export"), QStringLiteral("--out"), QStringLiteral("out"), QStringLiteral("--all") });
    QCOMPARE(exported.iStatus, 2);
    QVERIFY2(exported.strErr.contains(QStringLiteral("not what was scanned")), qPrintable(exported.strErr));
    // A folder that was never created also lists as empty, so either outcome passes. The hidden
    // and system flags make leftovers of any kind count.
    QCOMPARE(
        QDir(QStringLiteral("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList());

    const SCliResult merged
        = cli({ QStringLiteral("merge"), QStringLiteral("--out"), QStringLiteral("merged.bin"), QStringLiteral("1") });
    QCOMPARE(merged.iStatus, 2);
    QVERIFY2(merged.strErr.contains(QStringLiteral("not what was scanned")), qPrintable(merged.strErr));
    QVERIFY(!QFileInfo::exists(QStringLiteral("merged.bin")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("merged.bin.partial")));

    const SCliResult accepted = cli({ QStringLiteral("export"), QStringLiteral("--out"), QStringLiteral("accepted"),
        QStringLiteral("--accept-changed-sources"), QStringLiteral("--all") });
    // Status 2 is accepted too, since a shortened source may no longer hold the end of a fragment.
    QVERIFY2(accepted.iStatus == 0 || accepted.iStatus == 2, qPrintable(accepted.strErr));
    int complete = 0;
    for (const QJsonValue& value : fragments) {
        const QString name = FragmentFile(QStringLiteral("accepted"), value.toObject());
        if (!QFileInfo::exists(name))
            continue;
        ++complete;
        // Compared with the replacement and not with the scanned image, as the replacement is what
        // the command was told to read.
        QVERIFY2(readAll(name) == ExtentBytes(replacement, value.toObject().value(QStringLiteral("extents")).toArray()),
            qPrintable(name));
    }
    // At most one fragment may be missing. scanImage() guarantees at least two, so at least one
    // export has been compared and the loop cannot pass without checking anything.
    QVERIFY(complete >= fragments.size() - 1);
}

// Starts a QCoreApplication only, so the tests need no display. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestEvidenceSafety)
#include "tst_evidencesafety.moc"
