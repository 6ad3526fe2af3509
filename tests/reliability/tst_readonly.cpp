#include "ReliabilitySupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifdef VISTREL_WITH_PLAYER
#include "PlayToEnd.h"
#include "Save/CSchedule.h"
#include "device/CIO.h"
#endif

using namespace Reliability;

namespace {

// Writes completed on a block device since it appeared (the fifth field of /sys/block/<name>/stat).
qint64 deviceWrites(const QString& device)
{
    const QList<QByteArray> fields
        = fileBytes(QStringLiteral("/sys/block/%1/stat").arg(QFileInfo(device).fileName())).simplified().split(' ');
    return fields.size() > 4 ? fields.at(4).toLongLong() : -1;
}

#ifdef VISTREL_WITH_PLAYER
// Plays the shortest fragment of at least 100 KiB of the scan in work to its end through the play SDK, as the
// results page does: the store's task opens the source again and hands the fragment out on that reader. The number
// of pictures shown, -1 when the play could not be set up or did not end.
int playShortestFragment(const QString& work)
{
    const SStoredScan scan = readStore(work);
    const SFragment* pFragment = nullptr;
    for (const SFragment& fragment : scan.fragments) {
        if (fragment.i64Size >= kComparedSize && (!pFragment || fragment.i64Size < pFragment->i64Size))
            pFragment = &fragment;
    }
    const QString previous = QDir::currentPath();
    if (!pFragment || !QDir::setCurrent(work))
        return -1;
    int pictures = -1;
    CSchedule store;
    store.mfOpen(QByteArray(), false);
    SProgressInfo progress;
    CSourceSet sources;
    QString loadError;
    if (sources.mfLoad(store, &progress, false, &loadError)) {
        const SPlayResult played = PlayToEnd(&store, &sources, pFragment->iId);
        if (played.bEnded)
            pictures = int(played.uPictures);
    }
    sources.mfClear();
    store.mfClose();
    QDir::setCurrent(previous);
    qInfo("played fragment %d (%lld bytes): %d pictures", pFragment->iId, pFragment->i64Size, pictures);
    return pictures;
}
#endif

} // namespace

// Sources are evidence: scanning, resuming, listing, exporting, merging and playing leave a source byte for byte as
// it was. Running as root, a 0444 mode would not stop a write, so the checks are the SHA-256 of the bytes, the
// file's times, and for a block device the kernel's count of writes to it.
class TestReadOnly : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void imageFileStaysUnchanged();
    void blockDeviceStaysUnchanged();

private:
    // Scan, resume, list, export of everything and a merge of three fragments from the source, then a play of one
    // fragment (with the player built); false on a failure.
    bool useSource(const QString& source, const QString& work);

    QTemporaryDir m_dir;
    QString m_image;
};

void TestReadOnly::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_image = m_dir.filePath(QStringLiteral("image.bin"));
    QVERIFY(buildImage(m_image, 48 * kMiB + 999, 31337));
}

bool TestReadOnly::useSource(const QString& source, const QString& work)
{
    QDir().mkpath(work);
    const QString out = work + QStringLiteral("/out");
    const QList<QStringList> commands {
        { QStringLiteral("scan"), source },
        { QStringLiteral("resume") },
        { QStringLiteral("list"), QStringLiteral("--json") },
        { QStringLiteral("export"), QStringLiteral("--out"), out, QStringLiteral("--all") },
        { QStringLiteral("merge"), QStringLiteral("--out"), work + QStringLiteral("/merged.bin"), QStringLiteral("3"),
            QStringLiteral("1"), QStringLiteral("2") },
    };
    for (const QStringList& command : commands) {
        const SCliRun run = runCli(work, command);
        if (run.iExitCode != 0) {
            qWarning("%s: exit %d: %s", qPrintable(command.join(QLatin1Char(' '))), run.iExitCode, run.err.constData());
            return false;
        }
    }
    if (QDir(out).entryList(QDir::Files).size() <= 3 || QFileInfo(work + QStringLiteral("/merged.bin")).size() <= 0)
        return false;
#ifdef VISTREL_WITH_PLAYER
    return playShortestFragment(work) > 0;
#else
    return true;
#endif
}

void TestReadOnly::imageFileStaysUnchanged()
{
    const QString source = m_dir.filePath(QStringLiteral("evidence.bin"));
    QVERIFY(QFile::copy(m_image, source));
    QVERIFY(QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const QByteArray before = sha256(source);
    const QFileInfo info(source);
    const QDateTime modified = info.lastModified();
    const QDateTime changed = info.metadataChangeTime();

    QVERIFY(useSource(source, m_dir.filePath(QStringLiteral("file-work"))));
    const QFileInfo after(source);
    QCOMPARE(sha256(source), before);
    QCOMPARE(after.size(), info.size());
    QCOMPARE(after.lastModified(), modified);
    QCOMPARE(after.metadataChangeTime(), changed);
    // The owner, group and other bits; the "user" bits Qt adds describe what this (root) process may do.
    QCOMPARE(int(after.permissions() & 0x7077),
        int(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    qInfo("0444 image %s: SHA-256 %s before and after scan, resume, list, export, merge and playback",
        qPrintable(source), before.left(16).constData());
}

// A loop device that would accept writes: nothing may reach it.
void TestReadOnly::blockDeviceStaysUnchanged()
{
    const QString backing = m_dir.filePath(QStringLiteral("disk.bin"));
    QVERIFY(QFile::copy(m_image, backing));
    QFile::resize(backing, QFileInfo(backing).size() / 512 * 512);
    QProcess losetup;
    losetup.start(QStringLiteral("losetup"), { QStringLiteral("-f"), QStringLiteral("--show"), backing });
    if (!losetup.waitForFinished(10000) || losetup.exitCode() != 0)
        QSKIP("no loop device can be attached here");
    const QString device = QString::fromLocal8Bit(losetup.readAllStandardOutput().trimmed());
    const QByteArray before = sha256(backing);
    const qint64 writesBefore = deviceWrites(device);
    const bool used = useSource(device, m_dir.filePath(QStringLiteral("device-work")));
    const qint64 writesAfter = deviceWrites(device);
    QProcess::execute(QStringLiteral("losetup"), { QStringLiteral("-d"), device });
    QVERIFY(used);
    QVERIFY(writesBefore >= 0);
    QCOMPARE(writesAfter, writesBefore);
    QCOMPARE(sha256(backing), before);
    qInfo("writable loop device %s: %lld writes before and after; backing file unchanged", qPrintable(device),
        writesAfter);
}

QTEST_MAIN(TestReadOnly)
#include "tst_readonly.moc"
