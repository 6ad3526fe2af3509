// vistrel-fuzz-seeds DIR: writes the seed corpora of the fuzz targets into DIR/<target>/ from recorder images of the
// image builder (real H.264 in recorder frames) and from a store that a scan of such an image leaves.

#include "RecorderImageBuilder.h"

#include "Save/CSchedule.h"
#include "Save/CScrambler.h"
#include "Save/CSourceSet.h"
#include "device/CIO.h"
#include "scan/CScanFragment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtEndian>

#include <memory>

namespace {

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

bool writeSeed(const QString& dir, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(dir);
    QFile file(dir + QLatin1Char('/') + name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool buildImage(int iVersion, qint64 i64Size, qint64 i64Header, quint64 uSeed, QByteArray* pImage, ImageTruth* pTruth)
{
    SImageOptions options = SImageOptions::sized(iVersion, i64Size, uSeed).recordingSeconds(2, 8);
    options.i64HeaderSize = i64Header;
    RecorderImageBuilder builder(options);
    if (!builder.buildMemory(pImage, pTruth)) {
        err() << "vistrel-fuzz-seeds: " << builder.errorString() << '\n';
        return false;
    }
    return true;
}

// Slices of 3 KiB at the starts of recordings and at planted false headers, for each version.
bool recognizerSeeds(const QString& dir)
{
    int iSeed = 0;
    for (int iVersion = 7; iVersion <= 9; ++iVersion) {
        QByteArray image;
        ImageTruth truth;
        if (!buildImage(iVersion, 4 * 1024 * 1024, 64 * 1024, quint64(iVersion), &image, &truth))
            return false;
        QVector<qint64> starts;
        for (int i = 0; i < truth.recordings.size() && i < 3; ++i)
            starts.append(truth.recordings[i].ranges.first().start);
        for (int i = 0; i < truth.falseHeaders.size() && i < 2; ++i)
            starts.append(qMax<qint64>(0, truth.falseHeaders[i].i64Offset - 40));
        for (qint64 start : starts) {
            const char control = char((iVersion - 7) | ((iSeed % 2) << 4));
            if (!writeSeed(dir, QStringLiteral("seed-%1").arg(++iSeed), control + image.mid(int(start), 3072)))
                return false;
        }
    }
    return true;
}

// Small whole images: each version alone, one across the end of the first read, one with a failing read, one
// exported while scanning, one resumed.
bool scanSeeds(const QString& dir)
{
    const struct
    {
        int iVersion;
        char control[4];
    } seeds[] = {
        { 7, { 0x00, 0x00, 0x00, 0x00 } },
        { 8, { 0x01, 0x00, 0x00, 0x00 } },
        { 9, { 0x06, 0x0A, 0x00, 0x00 } },
        { 7, { 0x10, 0x12, 0x00, 0x05 } },
        { 7, { 0x0C, 0x00, 0x40, 0x00 } },
    };
    int iSeed = 0;
    for (const auto& seed : seeds) {
        QByteArray image;
        ImageTruth truth;
        if (!buildImage(seed.iVersion, 64 * 1024, 0, quint64(10 + iSeed), &image, &truth))
            return false;
        if (!writeSeed(dir, QStringLiteral("seed-%1").arg(++iSeed), QByteArray(seed.control, 4) + image))
            return false;
    }
    return true;
}

// A recording's bytes as the player is fed them: its ranges one after the other.
QByteArray recordingBytes(const QByteArray& image, const SPlacedRecording& recording)
{
    QByteArray bytes;
    for (const SByteRange& range : recording.ranges)
        bytes += image.mid(int(range.start), int(range.end - range.start));
    return bytes;
}

// Stretches of recordings of each stream as the player is fed them: from a recording's start, from inside a frame,
// and across the end of a recording into what follows it on the disk; with the feed's chunk sizes, a stop, dropped
// damaged pictures and scaled pictures among the control bytes.
bool playFeedSeeds(const QString& dir)
{
    const struct
    {
        int iVersion;
        const char* pStream;
        int iFrom; // bytes into the recording; -1: 8 KiB before the end of its first range, then the bytes behind it
        int iLength;
        char control[2];
    } seeds[] = {
        { 7, "smptebars", 0, 20000, { 0x00, 0x00 } },
        { 9, "testsrc2", 0, 20000, { 0x01, 0x37 } },
        { 8, "testsrc_704x576", 0, 30000, { 0x08, 0x00 } },
        { 7, "life", 5001, 24000, { 0x16, char(0x80) } },
        { 7, "testsrc2", -1, 16384, { 0x03, 0x00 } },
    };
    int iSeed = 0;
    for (const auto& seed : seeds) {
        QByteArray image;
        ImageTruth truth;
        if (!buildImage(seed.iVersion, 16 * 1024 * 1024, 64 * 1024, quint64(20 + iSeed), &image, &truth))
            return false;
        const SPlacedRecording* pRecording = nullptr;
        for (const SPlacedRecording& recording : qAsConst(truth.recordings)) {
            if (!pRecording && recording.strStream.contains(QLatin1String(seed.pStream)))
                pRecording = &recording;
        }
        if (!pRecording) {
            err() << "vistrel-fuzz-seeds: no recording of " << seed.pStream << '\n';
            return false;
        }
        const QByteArray stream = seed.iFrom >= 0 ? recordingBytes(image, *pRecording).mid(seed.iFrom, seed.iLength)
                                                  : image.mid(int(pRecording->ranges.first().end - 8192), seed.iLength);
        if (!writeSeed(dir, QStringLiteral("seed-%1").arg(++iSeed), QByteArray(seed.control, 2) + stream))
            return false;
    }
    return true;
}

QByteArray storeSeed(bool bPlain, const QByteArray& task, QByteArray index, QByteArray extents)
{
    if (bPlain) {
        const CScrambler scrambler;
        scrambler.mfUnscramble(index.data(), index.size());
        scrambler.mfUnscramble(extents.data(), extents.size());
    }
    QByteArray seed;
    seed.append(char(bPlain ? 1 : 0));
    seed.append(char(task.size() & 0xFF)).append(char(task.size() >> 8));
    seed.append(char(index.size() & 0xFF)).append(char(index.size() >> 8));
    return seed + task + index + extents;
}

// The store of a scan of an image named "img", as the fuzz target finds it; in plain and scrambled form, and as a
// crash between the two writes of a save leaves it.
bool storeSeeds(const QString& dir)
{
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    QByteArray image;
    ImageTruth truth;
    if (!work.isValid() || !QDir::setCurrent(work.path()) || !QDir().mkpath(QStringLiteral("Save"))
        || !buildImage(7, 6 * 1024 * 1024, 0, 3, &image, &truth)
        || !writeSeed(work.path(), QStringLiteral("img"), image))
        return false;
    {
        CSchedule store;
        store.mfOpen(QByteArray(), true);
        std::unique_ptr<CIO> reader(MOXfIOFactoryInterface("img"));
        SSourceInfo source { reader.get(), image.size(), {} };
        SProgressInfo fresh;
        fresh.iSourceCount = 1;
        if (!reader || !store.mfSaveProgress(fresh) || !store.mfSaveTask({ &source }))
            return false;
        reader.reset();
        // The readers of the loaded task stay the set's: mfClearSources releases only the nodes.
        SProgressInfo resume;
        CSourceSet sources;
        QString loadError;
        if (!sources.mfLoad(store, &resume, false, &loadError) || sources.mfCount() != 1)
            return false;
        CScanFragment scanner(&store);
        g_iVideoType = 7;
        g_iMinSizeStep = 1;
        if (!scanner.mfSetScanTask(sources.mfNewScanNodes(), resume) || !scanner.mfStartScan()
            || !scanner.mfWaitForRunEnd(60000))
            return false;
        scanner.mfFlush();
        scanner.mfClearSources();
        store.mfClose();
    }
    const QByteArray task = readAll(QStringLiteral("Save/task"));
    const QByteArray index = readAll(QStringLiteral("Save/fragment_1"));
    const QByteArray extents = readAll(QStringLiteral("Save/fragment_2"));
    QDir::setCurrent(previous);
    if (index.size() < 96 || index.size() > 65535 || task.size() > 65535) {
        err() << "vistrel-fuzz-seeds: unexpected store of " << index.size() << " index bytes\n";
        return false;
    }
    const int iLastList = 16;
    return writeSeed(dir, QStringLiteral("seed-plain"), storeSeed(true, task, index, extents))
        && writeSeed(dir, QStringLiteral("seed-scrambled"), storeSeed(false, task, index, extents))
        && writeSeed(dir, QStringLiteral("seed-crash-between-writes"),
            storeSeed(true, task, index, extents.left(extents.size() - iLastList)))
        && writeSeed(dir, QStringLiteral("seed-no-task"), storeSeed(true, QByteArray(), index.left(200), extents));
}

// The recorder's index of an image laid out with it: the control byte, the superblock and the descriptors, as
// fuzz_recorder_index places them (the builder puts the index where the target does).
bool indexSeeds(const QString& dir)
{
    SImageOptions options = SImageOptions::sized(9, 12 * 1024 * 1024 + 77, 5).recordingSeconds(10, 40);
    options.iStalePercent = 30;
    options.bIndex = true;
    options.iCutBlocks = 2;
    RecorderImageBuilder builder(options);
    QByteArray image;
    ImageTruth truth;
    if (!builder.buildMemory(&image, &truth)) {
        err() << "vistrel-fuzz-seeds: " << builder.errorString() << '\n';
        return false;
    }
    const int iSuperblock = int(RecorderImageBuilder::kSuperblockOffset);
    const int iIndex = int(RecorderImageBuilder::kIndexBlock * RecorderImageBuilder::kSector);
    const int iCount = int(qFromLittleEndian<quint32>(image.constData() + iSuperblock + 0x20));
    const QByteArray superblock = image.mid(iSuperblock, 0x4C);
    const QByteArray descriptors = image.mid(iIndex, iCount * RecorderImageBuilder::kDescriptorSize);
    // The size control asks for 15 MiB behind the descriptors, which holds the 1 MiB header and the blocks.
    const auto seed = [&](char cVersion, bool bMark, const QByteArray& rest) -> QByteArray {
        return QByteArray(1, char(0xF0 | (bMark ? 0 : 8) | (cVersion - '0'))) + superblock + rest;
    };
    QByteArray damaged = descriptors;
    for (int i = 0; i < iCount; ++i) {
        if (damaged.at(i * 32 + 1) == 2 || damaged.at(i * 32 + 1) == 3) {
            damaged[i * 32 + 0x08] = char(0x7F);
            break;
        }
    }
    return writeSeed(dir, QStringLiteral("seed-1"), seed('4', true, descriptors))
        && writeSeed(dir, QStringLiteral("seed-2"), seed('2', true, descriptors))
        && writeSeed(dir, QStringLiteral("seed-3"), seed('5', true, damaged))
        && writeSeed(dir, QStringLiteral("seed-4"), seed('4', false, descriptors))
        && writeSeed(dir, QStringLiteral("seed-5"), seed('4', true, descriptors.left(descriptors.size() / 2)));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 2) {
        err() << "usage: vistrel-fuzz-seeds DIR\n";
        return 1;
    }
    qputenv("TZ", "CST-8");
    const QString dir = QDir(arguments.at(1)).absolutePath();
    const bool bOk = recognizerSeeds(dir + QStringLiteral("/fuzz_frame_recognizer"))
        && scanSeeds(dir + QStringLiteral("/fuzz_scan")) && storeSeeds(dir + QStringLiteral("/fuzz_store"))
        && playFeedSeeds(dir + QStringLiteral("/fuzz_play_feed"))
        && indexSeeds(dir + QStringLiteral("/fuzz_recorder_index"));
    if (!bOk)
        err() << "vistrel-fuzz-seeds: failed\n";
    return bOk ? 0 : 2;
}
