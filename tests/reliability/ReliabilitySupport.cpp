/*
 * Gives tests what they need to run vistrel-cli on generated images and to check the fragments it
 * stored. readStore loads the fragments of a store folder, and compare matches them with an
 * expected list by their extents alone, so ids and times play no part. Failures come back in the
 * results, as flags, counters or empty values, and it is up to the caller to check them.
 */
#include "ReliabilitySupport.h"

#include "RecorderImageBuilder.h"
#include "Save/CSchedule.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <memory>

namespace Reliability {

// Extents 0 to 100 and 200 to 300 give 0-100,200-300. The order counts, so the same extents in
// another order make another key.
QString extentKey(const QVector<SExtent>& extents)
{
    QStringList parts;
    for (const SExtent& extent : extents)
        parts << QStringLiteral("%1-%2").arg(extent.start).arg(extent.end);
    return parts.join(QLatin1Char(','));
}

SStoredScan readStore(const QString& dir)
{
    SStoredScan scan;
    // The store is opened without a path, so the process moves into dir and back again at the end.
    // The current directory belongs to the whole process; no other thread may rely on it
    // meanwhile.
    const QString previous = QDir::currentPath();
    if (!QDir::setCurrent(dir))
        return scan;
    CSchedule store;
    store.mfOpen(QByteArray(), false);
    if (store.mfGetFileState() == 0) {
        scan.bResumeValid = store.mfLoadProgress(scan.resume);
        std::unique_ptr<QList<SShowInfo>> rows(store.mfLoadFragmentList());
        scan.bOpened = rows != nullptr;
        for (const SShowInfo& row : rows ? *rows : QList<SShowInfo>()) {
            SFragmentRecord record;
            SFragment fragment;
            if (!store.mfGetFragmentRecord(row.iId, &record, &fragment.extents)) {
                // Counted, so that a listed fragment without a readable record does not just
                // vanish from the result.
                ++scan.iUnreadable;
                continue;
            }
            fragment.iId = row.iId;
            fragment.uStartTime = row.uStartTime;
            fragment.uEndTime = row.uEndTime;
            fragment.i64Size = row.i64Size;
            fragment.iSource = record.iSourceIndex;
            scan.fragments.append(fragment);
        }
    }
    store.mfClose();
    QDir::setCurrent(previous);
    return scan;
}

SComparison compare(const QVector<SFragment>& expected, const QVector<SFragment>& found)
{
    SComparison result;
    QMap<QString, int> copies;
    for (const SFragment& fragment : found)
        copies[extentKey(fragment.extents)] += 1;
    // Three fragments with the same extents count as two duplicates.
    for (auto it = copies.cbegin(); it != copies.cend(); ++it)
        result.iDuplicated += it.value() - 1;
    for (const SFragment& fragment : expected) {
        // Small fragments are left out of expected, found and lost alike, but they still count as
        // duplicates above.
        if (fragment.i64Size < kComparedSize)
            continue;
        ++result.iExpected;
        const QString key = extentKey(fragment.extents);
        if (copies.contains(key)) {
            ++result.iFound;
        } else {
            ++result.iLost;
            result.lost << QStringLiteral("id %1 [%2]").arg(fragment.iId).arg(key.left(80));
        }
    }
    return result;
}

QString cliPath()
{
    return QStringLiteral(VISTREL_BIN_DIR "/vistrel-cli");
}

SCliRun runCli(const QString& dir, const QStringList& arguments, int iTimeoutMs)
{
    SCliRun run;
    QProcess process;
    process.start(cliPath(), QStringList { QStringLiteral("-C"), dir } + arguments);
    // Also false when the tool cannot be started, so bCrashed covers a missing program and a run
    // over the time limit as well as a real crash.
    if (!process.waitForFinished(iTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.bCrashed = true;
    }
    run.bCrashed = run.bCrashed || process.exitStatus() == QProcess::CrashExit;
    run.iExitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

bool buildImage(
    const QString& path, qint64 i64Size, quint64 uSeed, ImageTruth* pTruth, int iVersion, int iMaxRecordingSeconds)
{
    SImageOptions options = SImageOptions::sized(iVersion, i64Size, uSeed);
    options.iMaxRecordingSeconds = iMaxRecordingSeconds;
    RecorderImageBuilder builder(options);
    ImageTruth truth;
    // A caller without interest in the truth passes null, and the local one takes its place.
    if (builder.buildFile(path, pTruth ? pTruth : &truth))
        return true;
    qWarning("cannot build %s: %s", qPrintable(path), qPrintable(builder.errorString()));
    return false;
}

QByteArray sha256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint64 seedFromEnvironment(const char* pName)
{
    bool ok = false;
    const quint64 seed = qEnvironmentVariable(pName).toULongLong(&ok);
    // An unset or malformed variable gives a seed from the clock, so runs differ unless a seed is
    // set; 42 in the variable gives 42 each time.
    return ok ? seed : quint64(QDateTime::currentMSecsSinceEpoch());
}

int intFromEnvironment(const char* pName, int iDefault)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(pName, &ok);
    return ok ? value : iDefault;
}

} // namespace Reliability
