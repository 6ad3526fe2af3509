/*
 * Exports recordings from generated recorder images to MP4 and checks the results with ffprobe and
 * ffmpeg. Each test starts in a fresh temporary folder and has buildImage write an image there,
 * together with the truth about what was placed in it. SFragment then dresses a placed recording
 * up as a scan result, which goes to CMp4FragmentOutput directly or, in one test, through the
 * CExportFiles worker. Expected frame counts, picture sizes and times are taken from the truth and
 * compared with the finished file.
 */
#include "MediaProbe.h"
#include "builder/RecorderFrame.h"
#include "builder/RecorderImageBuilder.h"
#include "export/CFaultReader.h"

#include "CMp4FragmentOutput.h"
#include "Save/CSchedule.h"
#include "device/CIO.h"
#include "export/BuildFragmentFileName.h"
#include "export/CExportFiles.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// A fragment as a scan that found a placed recording whole gives it.
struct SFragment
{
    // info.pExtents points at this member, so the object must outlive each use of info, and a copy
    // of the object would still point at the extents of the original.
    QVector<SExtent> extents;
    SFragmentFileInfo info;

    SFragment(CIO* pIO, const SPlacedRecording& recording, qint32 iId)
    {
        for (const SByteRange& range : recording.ranges)
            extents.append({ range.start, range.end });
        info.pIO = pIO;
        info.uStartTime = recording.uStartTime;
        info.uEndTime = recording.uEndTime;
        info.iId = iId;
        info.pExtents = &extents;
    }
};

// Rebuilds the name of an exported fragment from the fields of its info, so these must hold the
// same values as at the export. Gives an empty string when no name can be built.
QString mp4Name(const QString& folder, const SFragmentFileInfo& fragment)
{
    char name[kFragmentFileNameSize];
    if (!BuildFragmentFileName(QFile::encodeName(folder).constData(), fragment.iChannel, fragment.uStartTime,
            fragment.uEndTime, fragment.iId, name, sizeof name, kMp4FileExtension))
        return QString();
    return QFile::decodeName(name);
}

// Has the form in which ffprobe prints creation_time, with six fixed decimals because recorder
// times are whole seconds: 3661 ends in T01:01:01.000000Z.
QString isoUtc(quint32 uTime)
{
    return QDateTime::fromSecsSinceEpoch(uTime, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.000000Z"));
}

// Takes the picture size from the stream's name, the part between the first two underscores:
// testsrc2_352x288_25fps.h264 gives 352 by 288. A name without that part gives 0 by 0.
QSize streamSize(const QString& stream)
{
    const QStringList size = stream.section(QLatin1Char('_'), 1, 1).split(QLatin1Char('x'));
    return QSize(size.value(0).toInt(), size.value(1).toInt());
}

// One frame as framesIn finds it. The offset counts from the start of the image, not of the range,
// so it can serve directly as the border of an extent.
struct SPlacedFrame
{
    qint64 i64Offset = 0;
    bool bKey = false; // time-stamped: the builder gives key frames that header
    bool bMarker = false;
};

// The frames of a range, read with the builder's own header rules.
QVector<SPlacedFrame> framesIn(const QByteArray& image, const SByteRange& range, int iVersion)
{
    QVector<SPlacedFrame> frames;
    // Needs room for a whole time-stamped header, so anything shorter than that at the end of the
    // range is not listed.
    for (qint64 at = range.start; at + RecorderFrame::kTimedHeader <= range.end;) {
        const uchar* p = reinterpret_cast<const uchar*>(image.constData()) + at;
        const int length = RecorderFrame::acceptedLength(p, iVersion);
        // A length of zero or less would never move the loop on, so the list ends at the first
        // bytes that are not accepted as a frame.
        if (length <= 0)
            break;
        frames.append({ at, p[3] == RecorderFrame::timedType(iVersion), p[3] == 0xFA });
        at += length;
    }
    return frames;
}

// Counts the payload as well as the 16 header bytes, so adding the result to the frame's offset
// leads to the byte behind the frame. The payload size is little-endian in bytes 12 to 15: 0x10
// 0x27 0 0 is 10000 and gives 10016. The whole header must lie inside the image.
int headerLength(const QByteArray& image, qint64 i64Offset)
{
    const uchar* p = reinterpret_cast<const uchar*>(image.constData()) + i64Offset;
    // Each byte is widened before its shift: a uchar would become an int, and 128 or more shifted
    // by 24 would run into the sign bit.
    const quint32 uPayload = quint32(p[12]) | quint32(p[13]) << 8 | quint32(p[14]) << 16 | quint32(p[15]) << 24;
    return int(uPayload) + 16;
}

} // namespace

class tst_Mp4Export : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void recordingsAsMp4_data();
    void recordingsAsMp4();
    void framesBeforeTheFirstKeyFrameAreDropped();
    void lostBytesWaitForTheNextKeyFrame();
    void nothingToPlay_data();
    void nothingToPlay();
    void workerExportsAndMerges();
    void mergeRefusesAnotherPictureSize();

private:
    bool buildImage(int iVersion, int iCameras, quint64 uSeed);
    void checkMp4(
        const QString& path, const SPlacedRecording& recording, qint64 i64Frames, quint32 uStart, quint32 uEnd);

    // Holds the image and the exported files. init replaces it before each test and each data row,
    // which deletes the folder of the one before.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_imagePath;
    // The whole image in memory, so that tests can read frame headers at the offsets m_truth
    // gives.
    QByteArray m_image;
    // Describes the image now in m_image; one buildImage call sets both, and offsets from one
    // image mean nothing in another.
    ImageTruth m_truth;
};

// Makes the new folder the current directory as well, because the worker test creates its Save
// folder by a relative path.
void tst_Mp4Export::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

// Writes an image of a little over 24 MiB and keeps its path, bytes and truth in the members. It
// also returns false when the image holds no recording, so a test that verifies the result may
// call m_truth.recordings.first() without a check of its own.
bool tst_Mp4Export::buildImage(int iVersion, int iCameras, quint64 uSeed)
{
    SImageOptions options
        = SImageOptions::sized(iVersion, 24 * 1024 * 1024 + 4321, uSeed, iCameras).recordingSeconds(20, 50);
    RecorderImageBuilder builder(options);
    m_imagePath = m_dir->filePath(QStringLiteral("image.bin"));
    // One test object serves all tests and init leaves the truth alone, so entries from an earlier
    // image are cleared here.
    m_truth = ImageTruth();
    if (!builder.buildFile(m_imagePath, &m_truth)) {
        qWarning() << builder.errorString();
        return false;
    }
    QFile file(m_imagePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    m_image = file.readAll();
    return !m_truth.recordings.isEmpty();
}

// The acceptance of an exported file: a valid H.264 stream of the recording's picture size with every expected
// frame, a length within one second of end - start (the end time is that of the last key frame, so the real
// length exceeds it by up to one key-frame interval), the start as creation time, and a clean decode.
void tst_Mp4Export::checkMp4(
    const QString& path, const SPlacedRecording& recording, qint64 i64Frames, quint32 uStart, quint32 uEnd)
{
    // A check that fails in here returns from this function only; the calling test is marked as
    // failed but goes on with its next line.
    const SMediaProbe probe = probeMedia(path);
    QVERIFY2(probe.bOk, qPrintable(path + QStringLiteral(": ") + probe.strError));
    QCOMPARE(probe.strCodec, QStringLiteral("h264"));
    QCOMPARE(QSize(probe.iWidth, probe.iHeight), streamSize(recording.strStream));
    QCOMPARE(probe.i64Frames, i64Frames);
    QCOMPARE(probe.iAudioStreams, 0);
    // A recording from 1000 to 1030 passes with 29 to 31 seconds. uEnd must not lie before uStart,
    // since the unsigned difference would wrap round to a huge length.
    QVERIFY2(qAbs(probe.dDuration - double(uEnd - uStart)) <= 1.0,
        qPrintable(QStringLiteral("%1 s for a recording from %2 to %3").arg(probe.dDuration).arg(uStart).arg(uEnd)));
    QCOMPARE(probe.strCreationTime, isoUtc(uStart));
    QCOMPARE(decodeMessages(path), QString());
}

void tst_Mp4Export::recordingsAsMp4_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("WFS 0.2") << 7;
    QTest::newRow("WFS 0.4") << 9;
}

// Exports each recording of a four-camera image to a file of its own and checks it. One output
// object does all the exports, so its counters are compared at the end with sums over all
// recordings.
void tst_Mp4Export::recordingsAsMp4()
{
    QFETCH(int, version);
    QVERIFY(buildImage(version, 4, quint64(version)));
    std::unique_ptr<CIO> reader(MOXfIOFactoryInterface(QFile::encodeName(m_imagePath).constData()));
    QVERIFY(reader);
    const QString folder = m_dir->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    CMp4FragmentOutput output;
    qint64 i64Frames = 0;
    qint64 i64Markers = 0;
    for (int i = 0; i < m_truth.recordings.size(); ++i) {
        const SPlacedRecording& recording = m_truth.recordings.at(i);
        SFragment fragment(reader.get(), recording, i + 1);
        QVERIFY2(output.mfExportToFolder(fragment.info, QFile::encodeName(folder), nullptr),
            qPrintable(output.mfLastError()));
        checkMp4(
            mp4Name(folder, fragment.info), recording, recording.iFrames, recording.uStartTime, recording.uEndTime);
        i64Frames += recording.iFrames;
        i64Markers += recording.iMarkers;
    }
    qInfo("%d recordings of %lld frames", int(m_truth.recordings.size()), i64Frames);
    QCOMPARE(output.mfWrittenFrames(), i64Frames);
    QCOMPARE(output.mfDroppedFrames(), qint64(0));
    // Markers hold no picture. They are expected under dropped audio, which is why the count of
    // dropped frames above can be 0 although the image has markers.
    QCOMPARE(output.mfDroppedAudioFrames(), i64Markers);
}

// A scan that closes a recording at the next one's first key frame leaves that frame out of both: the next
// fragment opens with pictures that refer to it, which no decoder can show.
void tst_Mp4Export::framesBeforeTheFirstKeyFrameAreDropped()
{
    QVERIFY(buildImage(7, 1, 11));
    std::unique_ptr<CIO> reader(MOXfIOFactoryInterface(QFile::encodeName(m_imagePath).constData()));
    const SPlacedRecording& recording = m_truth.recordings.first();
    SFragment fragment(reader.get(), recording, 1);
    // Moves the start past the first key frame, header and payload, so the extent opens with the
    // pictures that refer to it.
    fragment.extents.first().start += headerLength(m_image, fragment.extents.first().start);
    fragment.info.uStartTime += 1; // the first time stamp left is the second key frame's
    const int fps = 25;
    CMp4FragmentOutput output;
    QVERIFY2(output.mfExportToFolder(fragment.info, QFile::encodeName(m_dir->path()), nullptr),
        qPrintable(output.mfLastError()));
    // The first group has 25 pictures. Its key frame lies outside the extent and is never read,
    // the other 24 are read and dropped. The counter therefore says 24, while the file is 25
    // pictures short of the recording.
    QCOMPARE(output.mfDroppedFrames(), qint64(fps - 1));
    checkMp4(mp4Name(m_dir->path(), fragment.info), recording, recording.iFrames - fps, fragment.info.uStartTime,
        recording.uEndTime);
}

// Bytes lost inside a fragment: the pictures behind the gap refer to pictures that never came, so the video
// waits for the next key frame and goes on from there.
void tst_Mp4Export::lostBytesWaitForTheNextKeyFrame()
{
    const int version = 8;
    QVERIFY(buildImage(version, 1, 12));
    const SPlacedRecording& recording = m_truth.recordings.first();
    const SByteRange range = recording.ranges.first();
    const QVector<SPlacedFrame> frames = framesIn(m_image, range, version);
    // Positions in frames, not offsets in the image.
    QVector<int> keys;
    for (int i = 0; i < frames.size(); ++i) {
        if (frames.at(i).bKey)
            keys.append(i);
    }
    // The code below takes key frame 22 and then looks for the one after the resume point with no
    // check for the end of the list, so the range must hold clearly more than 23.
    QVERIFY(keys.size() > 30);
    // Extent 1 ends before the third key frame, extent 2 holds the next twenty seconds and cannot be read from
    // its second block on, extent 3 starts at a picture in the middle of the next key frame's group.
    const qint64 i64Second = frames.at(keys.at(2)).i64Offset;
    int iResume = keys.at(22) + 10;
    // A marker is no picture, so the third extent starts at the next frame that is one.
    while (frames.at(iResume).bMarker)
        ++iResume;
    // Pictures from the resume point up to the next key frame, which lack their references and
    // must be dropped. In a group of 25 without markers, resuming at position 10 leaves 15 of
    // them.
    int iExpectedDropped = 0;
    for (int i = iResume; !frames.at(i).bKey; ++i)
        iExpectedDropped += frames.at(i).bMarker ? 0 : 1;
    CFaultReader reader(QFile::encodeName(m_imagePath));
    const qint64 i64Block = CMp4FragmentOutput::kDefaultBlockSize;
    // Rounds the start of extent 2 down to a block border and goes two blocks on. With blocks of
    // 100 and a start at 250 the fault lies at 400, so more than one block and at most two can be
    // read before it.
    reader.addFault((i64Second / i64Block + 2) * i64Block, CFaultReader::Zero);
    SFragment fragment(&reader, recording, 1);
    // The last extent is set first and the other two are put in front of it, nearest first, which
    // leaves them in image order. Together they cover the same bytes as the range did, so what is
    // missing from the video comes from the fault alone.
    fragment.extents.first() = { frames.at(iResume).i64Offset, range.end };
    fragment.extents.prepend({ i64Second, frames.at(iResume).i64Offset });
    fragment.extents.prepend({ range.start, i64Second });

    CMp4FragmentOutput output;
    QVERIFY(!output.mfExportToFolder(fragment.info, QFile::encodeName(m_dir->path()), nullptr));
    // A read error fails the export but must not look like a stop; the error text tells the
    // reason.
    QVERIFY(!output.mfStopped());
    QVERIFY2(output.mfLastError().contains(QStringLiteral("reading")), qPrintable(output.mfLastError()));
    QCOMPARE(output.mfDroppedFrames(), qint64(iExpectedDropped));
    // Short of the recording, yet playable: it keeps the mark of an incomplete file.
    QVERIFY(!QFileInfo::exists(mp4Name(m_dir->path(), fragment.info)));
    const QString path = mp4Name(m_dir->path(), fragment.info) + QStringLiteral(".partial");
    const SMediaProbe probe = probeMedia(path);
    QVERIFY2(probe.bOk, qPrintable(probe.strError));
    QCOMPARE(probe.i64Frames, output.mfWrittenFrames());
    // keys.at(2) is also the number of frames before the third key frame, markers included. More
    // pictures than that show that the video went on past extent 1, and fewer than iFrames that
    // the gap cost some.
    QVERIFY(probe.i64Frames > keys.at(2) && probe.i64Frames < recording.iFrames);
    QCOMPARE(decodeMessages(path), QString());
}

void tst_Mp4Export::nothingToPlay_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("error");
    QTest::newRow("no recorder frames") << QStringLiteral("header area") << QStringLiteral("key frame");
    QTest::newRow("no extents") << QStringLiteral("none") << QStringLiteral("key frame");
    QTest::newRow("missing folder") << QStringLiteral("folder") << QStringLiteral("cannot create");
}

// Takes one broken condition per data row. Each must fail with its own kind of message and leave
// no file under the final name.
void tst_Mp4Export::nothingToPlay()
{
    QFETCH(QString, content);
    QFETCH(QString, error);
    QVERIFY(buildImage(7, 2, 13));
    std::unique_ptr<CIO> reader(MOXfIOFactoryInterface(QFile::encodeName(m_imagePath).constData()));
    SFragment fragment(reader.get(), m_truth.recordings.first(), 1);
    QString folder = m_dir->path();
    if (content == QLatin1String("header area")) {
        // Ends where the first recording begins, so the extent can be read but holds no frame of a
        // recording.
        fragment.extents = { { 0, m_truth.recordings.first().ranges.first().start } };
    } else if (content == QLatin1String("none")) {
        fragment.info.pExtents = nullptr;
    } else {
        // This folder is not created, so the export fails at making the file and not for want of a
        // key frame.
        folder = m_dir->filePath(QStringLiteral("not/there"));
    }
    CMp4FragmentOutput output;
    QVERIFY(!output.mfExportToFolder(fragment.info, QFile::encodeName(folder), nullptr));
    QVERIFY2(output.mfLastError().contains(error), qPrintable(output.mfLastError()));
    QVERIFY(!QFile::exists(mp4Name(folder, fragment.info)));
}

// The export worker with the MP4 output, as the results page will start it: one file per fragment, and a merge of
// several fragments into one file that plays as one continuous video.
void tst_Mp4Export::workerExportsAndMerges()
{
    QVERIFY(buildImage(7, 1, 14));
    QVERIFY(m_truth.recordings.size() >= 3);
    QVERIFY(QDir().mkpath(QStringLiteral("Save")));
    CSchedule store;
    store.mfOpen(QByteArray(), true);
    QCOMPARE(store.mfGetFileState(), 0);
    SSourceInfo image;
    image.pIO = MOXfIOFactoryInterface(QFile::encodeName(m_imagePath).constData());
    image.i64Size = m_image.size();
    // Progress and task go into the store first, because sources.mfLoad below gets the task from
    // there.
    QVERIFY(store.mfSaveProgress(SProgressInfo { 0, 0, 1 }) && store.mfSaveTask({ &image }));
    // This reader belongs to the test and was needed to save the task; the fragments are read
    // through sources.mfReader(0).
    delete image.pIO;
    SProgressInfo resume;
    CSourceSet sources;
    QString loadError;
    QVERIFY2(sources.mfLoad(store, &resume, false, &loadError), qPrintable(loadError));
    // The list belongs to the caller and is deleted unread, as only the call itself is wanted
    // here.
    delete store.mfLoadFragmentList();
    // Deliberately not in time order. The fragments are saved without an id and exported as 1, 2
    // and 3 in the order of saving, so the merged file begins with recording 2 and must carry its
    // start time.
    const QVector<int> chosen { 2, 0, 1 };
    qint64 i64Frames = 0;
    for (int index : chosen) {
        SFragment fragment(sources.mfReader(0), m_truth.recordings.at(index), 0);
        SFragmentFileInfo* pItem = new SFragmentFileInfo(fragment.info);
        pItem->pExtents = new QVector<SExtent>(fragment.extents);
        QVERIFY(store.mfSaveFragments(&pItem, 1));
        delete pItem;
        i64Frames += m_truth.recordings.at(index).iFrames;
    }

    // Runs one export of the three fragments with a worker of its own and waits for its end. A
    // failed check leaves the lambda only, not the test.
    const auto runWorker = [&store, &sources](CExportFiles::EMode mode, const QString& target,
                               std::unique_ptr<CMp4FragmentOutput> pOutput) {
        CExportFiles worker;
        worker.mfSetStore(&store);
        worker.mfSetSources(&sources);
        QVERIFY(worker.mfSetOutput(std::move(pOutput)));
        // The end reaches this thread queued, as it reaches the progress dialog.
        QEventLoop loop;
        // Connected before the start, so that an early end is not missed. Being queued, it waits
        // for loop.exec(); a direct quit before that would have no effect and the loop would run
        // on.
        QObject::connect(&worker, &CExportFiles::signalExportOver, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        // Ends the loop after a minute if the signal does not come; the checks behind it then
        // decide.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        QVERIFY(worker.mfStartExport({ 1, 2, 3 }, target, mode));
        loop.exec();
        QVERIFY(worker.mfWaitForRunEnd(60000));
        QCOMPARE(worker.mfGetWrittenCount(), qint64(3));
        QCOMPARE(worker.mfGetFailedCount(), qint64(0));
    };
    runWorker(CExportFiles::kPerFragment, m_dir->path(), std::make_unique<CMp4FragmentOutput>());
    // Counted before the merge, since merged.mp4 goes into the same folder and would be a fourth
    // match.
    QCOMPARE(QDir(m_dir->path()).entryList({ QStringLiteral("*.mp4") }).size(), 3);

    const QString merged = m_dir->filePath(QStringLiteral("merged.mp4"));
    runWorker(CExportFiles::kSingleFile, merged, std::make_unique<CMp4FragmentOutput>());
    const SMediaProbe probe = probeMedia(merged);
    QVERIFY2(probe.bOk, qPrintable(probe.strError));
    QCOMPARE(probe.i64Frames, i64Frames);
    // 2500 frames must last 100 seconds. The tolerance is little more than one frame of 0.04 s, so
    // the time between two recordings must not show up as a pause in the video.
    QVERIFY2(qAbs(probe.dDuration - double(i64Frames) / 25.0) < 0.05, qPrintable(QString::number(probe.dDuration)));
    QCOMPARE(probe.strCreationTime, isoUtc(m_truth.recordings.at(chosen.first()).uStartTime));
    QCOMPARE(decodeMessages(merged), QString());

    sources.mfClear();
    store.mfClose();
}

// One MP4 track holds one picture size: a merged recording of another size is refused with the reason and left
// out, and the file still plays the others cleanly.
void tst_Mp4Export::mergeRefusesAnotherPictureSize()
{
    QVERIFY(buildImage(7, 4, 3));
    const SPlacedRecording* pFirst = nullptr;
    const SPlacedRecording* pOther = nullptr;
    const SPlacedRecording* pSame = nullptr;
    // Takes the first recording as the reference, then the first later one of another size and the
    // first later one of the same size. The pointers lead into m_truth.recordings, which must not
    // change while they are in use.
    for (const SPlacedRecording& recording : qAsConst(m_truth.recordings)) {
        if (!pFirst)
            pFirst = &recording;
        else if (!pOther && streamSize(recording.strStream) != streamSize(pFirst->strStream))
            pOther = &recording;
        else if (!pSame && streamSize(recording.strStream) == streamSize(pFirst->strStream))
            pSame = &recording;
    }
    QVERIFY2(pFirst && pOther && pSame, "the image holds recordings of two picture sizes");
    std::unique_ptr<CIO> reader(MOXfIOFactoryInterface(QFile::encodeName(m_imagePath).constData()));
    QVERIFY(reader);
    const QString merged = m_dir->filePath(QStringLiteral("merged.mp4"));
    CMp4FragmentOutput output;
    QVERIFY(output.mfOpenFile(QFile::encodeName(merged)));
    // The temporary SFragment lives until the whole expression ends, so its info and the extents
    // behind it are valid during the call.
    QVERIFY2(
        output.mfAppendFragment(SFragment(reader.get(), *pFirst, 1).info, nullptr), qPrintable(output.mfLastError()));
    QVERIFY(!output.mfAppendFragment(SFragment(reader.get(), *pOther, 2).info, nullptr));
    QVERIFY2(output.mfLastError().contains(QStringLiteral("one MP4 file holds one picture size")),
        qPrintable(output.mfLastError()));
    // Comes after the refused one on purpose: a refusal must leave the open file able to take
    // further recordings.
    QVERIFY2(
        output.mfAppendFragment(SFragment(reader.get(), *pSame, 3).info, nullptr), qPrintable(output.mfLastError()));
    QVERIFY(output.mfCloseFile(true));
    const SMediaProbe probe = probeMedia(merged);
    QVERIFY2(probe.bOk, qPrintable(probe.strError));
    QCOMPARE(QSize(probe.iWidth, probe.iHeight), streamSize(pFirst->strStream));
    QCOMPARE(probe.i64Frames, qint64(pFirst->iFrames + pSame->iFrames));
    QCOMPARE(decodeMessages(merged), QString());
}

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(tst_Mp4Export)
#include "tst_mp4export.moc"
