#include "CCliApplication.h"
#include "CH264Decoder.h"
#include "CImageStore.h"
#include "CKeyFrameThumbnail.h"
#include "CThumbnailMaker.h"
#include "Global.h"
#include "H264Stream.h"
#include "RecorderFrame.h"
#include "RecorderImageBuilder.h"
#include "Save/CSchedule.h"
#include "Save/CSourceSet.h"
#include "session/CScanSession.h"
#include "thumbnail/ThumbnailFile.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <sched.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr int kTolerance = 40; // JPEG and scaling blur the bars' edges, not their middles

QString smptebars()
{
    return RecorderImageBuilder::defaultStreamDir() + QStringLiteral("/smptebars_352x288_25fps.h264");
}

QRgb meanColour(const QImage& image, const QRect& region)
{
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            r += qRed(pixel);
            g += qGreen(pixel);
            b += qBlue(pixel);
            ++n;
        }
    }
    return n == 0 ? 0 : qRgb(int(r / n), int(g / n), int(b / n));
}

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= kTolerance && qAbs(qGreen(a) - qGreen(b)) <= kTolerance
        && qAbs(qBlue(a) - qBlue(b)) <= kTolerance;
}

// Empty when the picture shows the smptebars pattern's upper bars (at 75 %), else what is wrong.
QString barsProblem(const QImage& picture)
{
    static const QRgb kBars[] = { qRgb(191, 191, 191), qRgb(191, 191, 0), qRgb(0, 191, 191), qRgb(0, 191, 0),
        qRgb(191, 0, 191), qRgb(191, 0, 0), qRgb(0, 0, 191) };
    for (int i = 0; i < 7; ++i) {
        const int x = (2 * i + 1) * picture.width() / 14;
        const QRect middle(x - 3, picture.height() / 5, 7, picture.height() / 4);
        const QRgb mean = meanColour(picture, middle);
        if (!near(mean, kBars[i]))
            return QStringLiteral("bar %1 is #%2").arg(i).arg(mean & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    }
    return QString();
}

QStringList thumbnailFiles()
{
    QStringList names = QDir(QStringLiteral("thumb")).entryList(QDir::Files);
    names.sort();
    return names;
}

QStringList expectedFiles(int iCount)
{
    QStringList names;
    for (int i = 1; i <= iCount; ++i)
        names.append(QStringLiteral("%1.jpg").arg(i));
    names.sort();
    return names;
}

QDateTime modified(const QString& path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

// A recorder frame around one access unit: the time-stamped header for key frames, as recorders write them.
QByteArray recorderFrame(const uchar* pUnit, int iLength, bool bTimed)
{
    QByteArray frame(bTimed ? RecorderFrame::kTimedHeader : RecorderFrame::kPlainHeader, '\0');
    uchar* p = reinterpret_cast<uchar*>(frame.data());
    quint32 packed = 0;
    RecorderFrame::packLocalTime(1700000000, &packed);
    if (bTimed)
        RecorderFrame::writeTimed(p, RecorderFrame::timedType(7), 25, 352 / 8, 288 / 8, packed, quint32(iLength));
    else
        RecorderFrame::writePlain(p, RecorderFrame::plainType(7), quint32(iLength));
    frame.append(reinterpret_cast<const char*>(pUnit), iLength);
    return frame;
}

// The offset of the first NAL unit of type iType in the access unit, -1 for none.
int nalOffset(const uchar* p, int iLength, int iType)
{
    for (int i = 0; i + 3 < iLength; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (p[i + 3] & 0x1F) == iType)
            return i;
    }
    return -1;
}

// The next fragment of the store: the image's bytes [start, end), a minute long.
qint32 addFragment(CImageStore& store, qint64 i64Start, qint64 i64End)
{
    return store.add({ { i64Start, i64End } }, 1700000000, 1700000060);
}

// The scheduling policies of this process's threads named "thumbnails".
QVector<int> thumbnailThreadPolicies()
{
    QVector<int> policies;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "thumbnails")
            policies.append(sched_getscheduler(pid_t(tid.toInt())));
    }
    return policies;
}

// Runs the maker over everything queued until it ends by itself. Its end is learnt queued, as its owners learn it.
bool makeAll(CThumbnailMaker* pMaker)
{
    QEventLoop loop;
    bool bDone = false;
    QObject::connect(pMaker, &CThumbnailMaker::signalFinished, &loop, [&] {
        bDone = true;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    pMaker->mfStart();
    if (pMaker->mfFinish())
        loop.exec();
    pMaker->mfStop();
    return bDone;
}

// Every thumbnail file's bytes by name.
QMap<QString, QByteArray> thumbnailBytes()
{
    QMap<QString, QByteArray> files;
    for (const QString& name : thumbnailFiles()) {
        QFile file(QStringLiteral("thumb/") + name);
        files.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return files;
}

// The store's thumbnails made again as a reloaded scan makes them, every fragment's start read from the source;
// false unless all were made so.
bool remakeFromTheSource()
{
    for (const QString& name : thumbnailFiles())
        QFile::remove(QStringLiteral("thumb/") + name);
    CSchedule store;
    CSourceSet sources;
    SProgressInfo resume;
    QString error;
    if (!store.mfOpen("", false) || !sources.mfLoad(store, &resume, false, &error))
        return false;
    std::unique_ptr<QList<SShowInfo>> rows(store.mfLoadFragmentList());
    const int iCount = rows ? rows->size() : 0;
    CThumbnailMaker maker(&store, QStringLiteral("thumb"));
    maker.mfSetSources(&sources);
    maker.mfAddStored(iCount);
    const bool bMade = makeAll(&maker);
    return bMade && maker.mfMadeCount() == iCount && maker.mfSourceReadCount() == iCount;
}

// One scan of the store's task run by a session as both front ends run it, with the thumbnail maker beside it,
// waited for to the last thumbnail; bStopAtFirst stops the scan as soon as a fragment is stored and ends the session
// at once, as an interruption does. The maker's source reads go to *pReads.
bool sessionScan(bool bStopAtFirst, int* pReads)
{
    CSchedule store;
    if (!store.mfOpen("", false))
        return false;
    CScanSession session(&store);
    CThumbnailMaker* pMaker = new CThumbnailMaker(&store, QStringLiteral("thumb"));
    session.mfSetCompanion(pMaker);
    session.mfLoadStored();
    QString error;
    if (session.mfOpenSources(false, &error) != CScanSession::kLoaded)
        return false;
    if (bStopAtFirst)
        QObject::connect(
            &store, &CSchedule::signalFindFragment, &session, [&session] { session.mfStop(); }, Qt::DirectConnection);
    QEventLoop loop;
    QObject::connect(&session, &CScanSession::signalScanIsOver, &loop, &QEventLoop::quit);
    QObject::connect(pMaker, &CThumbnailMaker::signalFinished, &loop, &QEventLoop::quit);
    if (!session.mfStart(session.mfSettings()))
        return false;
    loop.exec();
    session.mfWaitForScan();
    session.mfScanner()->mfFlush();
    if (!bStopAtFirst && pMaker->mfFinish())
        loop.exec();
    *pReads = pMaker->mfSourceReadCount();
    session.mfEnd();
    return true;
}

} // namespace

// Thumbnails on real libx264 smptebars streams: made beside a scan by the command-line tool (the same maker the
// results page runs), reused on reload, and never made from bytes without a decodable key frame.
class TestThumbnails : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void scanMakesOneThumbnailPerFragment_data();
    void scanMakesOneThumbnailPerFragment();
    void reloadReusesThumbnails();
    void newScanReplacesEarlierScansThumbnails();
    void noThumbnailsOption();
    void noDecodableKeyFrame_data();
    void noDecodableKeyFrame();
    void parameterSetsFromAnEarlierFrame();
    void fullQueueFallsBackToTheStore();
    void yieldsOnlyToARunningScan();
    void fileNames_data();
    void fileNames();
    void scanMakesThemFromItsOwnBytes_data();
    void scanMakesThemFromItsOwnBytes();
    void resumeReadsOnlyWhatWasOpen();
    void endOfTaskMakesWhatTheScanHandedOver();
    void oneDecoderForPicturesOfEverySize();

private:
    QString buildImage(int iVersion);
    QString buildMixedImage();
    QString cli(const QStringList& arguments, int* pStatus = nullptr);
    int storedCount();

    QTemporaryDir m_imageDir;
    std::unique_ptr<QTemporaryDir> m_pWorkDir;
    H264Stream m_stream;
};

void TestThumbnails::initTestCase()
{
    qRegisterMetaType<SShowInfo>("SShowInfo");
    QVERIFY(m_imageDir.isValid());
    QString error;
    QVERIFY2(m_stream.load(smptebars(), &error), qPrintable(error));
    QVERIFY(m_stream.unit(0).bKey);
}

void TestThumbnails::init()
{
    g_iMinSizeStep = 1;
    g_iVideoType = 7;
    m_pWorkDir.reset(new QTemporaryDir);
    QVERIFY(m_pWorkDir->isValid());
    QVERIFY(QDir::setCurrent(m_pWorkDir->path()));
}

void TestThumbnails::cleanup()
{
    QVERIFY(QDir::setCurrent(m_imageDir.path()));
    m_pWorkDir.reset();
}

// Two smptebars cameras with short recordings: a few dozen fragments in 24 MiB.
QString TestThumbnails::buildImage(int iVersion)
{
    const QString path = m_imageDir.filePath(QStringLiteral("smpte-%1.bin").arg(iVersion));
    if (QFileInfo::exists(path))
        return path;
    SImageOptions options = SImageOptions::sized(iVersion, 24 * kMiB + 777, 5, 2).recordingSeconds(20, 60);
    RecorderImageBuilder builder(options);
    ImageTruth truth;
    if (!builder.addStream(smptebars()) || !builder.buildFile(path, &truth)) {
        qWarning() << builder.errorString();
        return QString();
    }
    return path;
}

// Four cameras of the four fixture streams (three picture sizes), with short recordings.
QString TestThumbnails::buildMixedImage()
{
    const QString path = m_imageDir.filePath(QStringLiteral("mixed.bin"));
    if (QFileInfo::exists(path))
        return path;
    SImageOptions options;
    options.i64Size = 32 * kMiB + 333;
    options.iCameras = 4;
    options.iMinRecordingSeconds = 10;
    options.iMaxRecordingSeconds = 40;
    options.uSeed = 11;
    RecorderImageBuilder builder(options);
    ImageTruth truth;
    if (!builder.buildFile(path, &truth)) {
        qWarning() << builder.errorString();
        return QString();
    }
    return path;
}

// In-process, in the test's working directory.
QString TestThumbnails::cli(const QStringList& arguments, int* pStatus)
{
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    CSchedule store;
    CCliApplication application(&store, outStream, errStream, false);
    const int iStatus = application.run(arguments);
    outStream.flush();
    errStream.flush();
    if (pStatus)
        *pStatus = iStatus;
    else if (iStatus != 0)
        qWarning() << arguments << iStatus << err;
    return out;
}

int TestThumbnails::storedCount()
{
    CSchedule store;
    store.mfOpen("", false);
    std::unique_ptr<QList<SShowInfo>> rows(store.mfLoadFragmentList());
    store.mfClose();
    return rows ? rows->size() : -1;
}

void TestThumbnails::scanMakesOneThumbnailPerFragment_data()
{
    QTest::addColumn<int>("iVersion");
    QTest::newRow("0.2") << 7;
    QTest::newRow("0.3") << 8;
    QTest::newRow("0.4") << 9;
}

// Every kept fragment gets its picture, 160 pixels wide with the stream's aspect, showing the bars; nothing else
// (no temporary file) is left in the folder.
void TestThumbnails::scanMakesOneThumbnailPerFragment()
{
    QFETCH(int, iVersion);
    const QString image = buildImage(iVersion);
    QVERIFY(!image.isEmpty());
    const QString version = iVersion == 7 ? QStringLiteral("0.2")
        : iVersion == 8                   ? QStringLiteral("0.3")
                                          : QStringLiteral("0.4");
    int iStatus = -1;
    const QString out = cli({ QStringLiteral("scan"), QStringLiteral("--wfs"), version, image }, &iStatus);
    QCOMPARE(iStatus, 0);
    const int iCount = storedCount();
    QVERIFY2(iCount >= 10, qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("thumbnails: %1 made in thumb/\n").arg(iCount)), qPrintable(out));
    QCOMPARE(thumbnailFiles(), expectedFiles(iCount));
    for (int iId = 1; iId <= iCount; ++iId) {
        const QImage picture(ThumbnailFilePath(QStringLiteral("thumb"), iId));
        QVERIFY2(!picture.isNull(), qPrintable(QString::number(iId)));
        QCOMPARE(picture.size(), QSize(160, 131));
        const QString problem = barsProblem(picture);
        QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(iId).arg(problem)));
    }
}

// Reloading a stored scan makes only the thumbnails that are missing (or empty): the others keep their files
// untouched.
void TestThumbnails::reloadReusesThumbnails()
{
    const QString image = buildImage(7);
    QVERIFY(!image.isEmpty());
    cli({ QStringLiteral("scan"), image });
    const int iCount = storedCount();
    QVERIFY(iCount >= 10);
    QCOMPARE(thumbnailFiles().size(), iCount);
    const QDateTime old(QDate(2001, 1, 1), QTime(12, 0), Qt::UTC);
    for (int iId = 1; iId <= iCount; ++iId) {
        QFile file(ThumbnailFilePath(QStringLiteral("thumb"), iId));
        QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    QVERIFY(QFile::remove(ThumbnailFilePath(QStringLiteral("thumb"), 2)));
    QVERIFY(QFile::remove(ThumbnailFilePath(QStringLiteral("thumb"), iCount)));
    // What a power failure can leave of a picture not yet on the disk.
    QVERIFY(QFile::resize(ThumbnailFilePath(QStringLiteral("thumb"), 4), 0));

    const QString out = cli({ QStringLiteral("resume") });
    QVERIFY2(out.contains(QStringLiteral("thumbnails: 3 made in thumb/\n")), qPrintable(out));
    QCOMPARE(thumbnailFiles(), expectedFiles(iCount));
    for (int iId = 1; iId <= iCount; ++iId) {
        const QString path = ThumbnailFilePath(QStringLiteral("thumb"), iId);
        QCOMPARE(modified(path) == old, iId != 2 && iId != 4 && iId != iCount);
        QVERIFY(barsProblem(QImage(path)).isEmpty());
    }
}

// A new scan numbers its fragments from 1 again: the pictures of the scan it replaces are not taken for its own.
// Files that are not thumbnails stay.
void TestThumbnails::newScanReplacesEarlierScansThumbnails()
{
    const QString image = buildImage(7);
    QVERIFY(!image.isEmpty());
    QVERIFY(QDir().mkpath(QStringLiteral("thumb")));
    QImage red(160, 131, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(ThumbnailFilePath(QStringLiteral("thumb"), 3)));
    QVERIFY(red.save(ThumbnailFilePath(QStringLiteral("thumb"), 5000)));
    QFile note(QStringLiteral("thumb/notes.txt"));
    QVERIFY(note.open(QIODevice::WriteOnly) && note.write("kept") == 4);
    note.close();

    cli({ QStringLiteral("scan"), image });
    const int iCount = storedCount();
    QVERIFY(iCount >= 10 && iCount < 5000);
    QCOMPARE(thumbnailFiles(), expectedFiles(iCount) + QStringList { QStringLiteral("notes.txt") });
    QVERIFY(barsProblem(QImage(ThumbnailFilePath(QStringLiteral("thumb"), 3))).isEmpty());
}

void TestThumbnails::noThumbnailsOption()
{
    const QString image = buildImage(7);
    QVERIFY(!image.isEmpty());
    QString out = cli({ QStringLiteral("scan"), QStringLiteral("--no-thumbnails"), image });
    QVERIFY2(out.startsWith(QStringLiteral("finished:")), qPrintable(out));
    QVERIFY(!out.contains(QStringLiteral("thumbnails")));
    QVERIFY(thumbnailFiles().isEmpty());
    out = cli({ QStringLiteral("resume"), QStringLiteral("--no-thumbnails") });
    QVERIFY(thumbnailFiles().isEmpty());
    out = cli({ QStringLiteral("resume") });
    QVERIFY2(out.contains(QStringLiteral("thumbnails: %1 made").arg(storedCount())), qPrintable(out));
}

void TestThumbnails::noDecodableKeyFrame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const int key = m_stream.unit(0).iLength;
    const uchar* pKey = m_stream.unitData(0);
    QByteArray frames;
    for (int i = 1; i <= 12; ++i)
        frames += recorderFrame(m_stream.unitData(i), m_stream.unit(i).iLength, false);
    QTest::newRow("frames after the key frame only") << frames;

    const int idr = nalOffset(pKey, key, 5);
    QVERIFY(idr > 0);
    QTest::newRow("key frame without parameter sets") << recorderFrame(pKey + idr, key - idr, true) + frames;
    QTest::newRow("key frame cut short") << recorderFrame(pKey, idr + (key - idr) / 3, true) + frames;

    QByteArray noise(256 * 1024, '\0');
    QRandomGenerator random(11);
    for (char& c : noise)
        c = char(1 + random.bounded(255));
    QTest::newRow("noise") << noise;
    QTest::newRow("nothing but zeros") << QByteArray(64 * 1024, '\0');
}

// No file, one line in the log, and the maker goes on with the next fragment.
void TestThumbnails::noDecodableKeyFrame()
{
    QFETCH(QByteArray, bytes);
    const QByteArray good = recorderFrame(m_stream.unitData(0), m_stream.unit(0).iLength, true);
    CImageStore fixture(bytes + good);
    QVERIFY(fixture.isValid());
    const qint32 iBad = addFragment(fixture, 0, bytes.size());
    const qint32 iGood = addFragment(fixture, bytes.size(), bytes.size() + good.size());
    CThumbnailMaker maker(&fixture.store(), QStringLiteral("thumb"));
    maker.mfSetSources(&fixture.sources());
    maker.mfAddFragment(iBad);
    maker.mfAddFragment(iGood);
    QVERIFY(makeAll(&maker));
    QCOMPARE(maker.mfFailedCount(), 1);
    QCOMPARE(maker.mfMadeCount(), 1);
    QCOMPARE(thumbnailFiles(), QStringList { QStringLiteral("%1.jpg").arg(iGood) });
    QFile log(QStringLiteral("rozuzav.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains(QStringLiteral("thumbnail %1: ").arg(iBad).toLatin1()));
}

// A key frame whose parameter sets came in a frame of their own before it gives the picture of the whole unit.
void TestThumbnails::parameterSetsFromAnEarlierFrame()
{
    const uchar* pKey = m_stream.unitData(0);
    const int key = m_stream.unit(0).iLength;
    const int idr = nalOffset(pKey, key, 5);
    QVERIFY(idr > 0);
    CKeyFrameThumbnail renderer;
    const QImage split
        = renderer.mfRenderBytes(recorderFrame(pKey, idr, true) + recorderFrame(pKey + idr, key - idr, true));
    QVERIFY2(!split.isNull(), qPrintable(renderer.mfLastError()));
    QVERIFY(split == renderer.mfRenderBytes(recorderFrame(pKey, key, true)));
}

// Ids that find the queue full are made all the same, from the store, once the queue is done.
void TestThumbnails::fullQueueFallsBackToTheStore()
{
    const QByteArray good = recorderFrame(m_stream.unitData(0), m_stream.unit(0).iLength, true);
    CImageStore fixture(good);
    QVERIFY(fixture.isValid());
    const int iCount = CThumbnailMaker::kQueueLimit + 40;
    for (int i = 0; i < iCount; ++i)
        QVERIFY(addFragment(fixture, 0, good.size()) > 0);
    CThumbnailMaker maker(&fixture.store(), QStringLiteral("thumb"));
    maker.mfSetSources(&fixture.sources());
    for (int iId = 1; iId <= iCount; ++iId)
        maker.mfAddFragment(iId);
    QCOMPARE(maker.mfDroppedCount(), 40);
    QVERIFY(makeAll(&maker));
    QCOMPARE(maker.mfMadeCount(), iCount);
    QCOMPARE(thumbnailFiles().size(), iCount);
}

// While a scan runs the workers are in the idle scheduling class; after it, workers of normal priority take over
// with what was queued, and the idle class comes back with the next scan. (A thread is named once it runs.)
void TestThumbnails::yieldsOnlyToARunningScan()
{
    const QByteArray good = recorderFrame(m_stream.unitData(0), m_stream.unit(0).iLength, true);
    CImageStore fixture(good);
    QVERIFY(fixture.isValid());
    for (int i = 0; i < 3; ++i)
        QVERIFY(addFragment(fixture, 0, good.size()) > 0);
    CThumbnailMaker maker(&fixture.store(), QStringLiteral("thumb"));
    maker.mfSetSources(&fixture.sources());
    const int iThreads = CThumbnailMaker::mfThreadCount();
    maker.mfStart();
    QTRY_COMPARE(thumbnailThreadPolicies(), QVector<int>(iThreads, SCHED_IDLE));
    maker.mfAddFragment(1);
    maker.mfSetScanRunning(false);
    QTRY_COMPARE(thumbnailThreadPolicies(), QVector<int>(iThreads, SCHED_OTHER));
    maker.mfSetScanRunning(true);
    QTRY_COMPARE(thumbnailThreadPolicies(), QVector<int>(iThreads, SCHED_IDLE));
    maker.mfAddFragment(2);
    maker.mfAddFragment(3);
    QVERIFY(makeAll(&maker));
    QCOMPARE(thumbnailFiles(), expectedFiles(3));
}

void TestThumbnails::fileNames_data()
{
    QTest::addColumn<QString>("strName");
    QTest::addColumn<int>("iId");
    QTest::newRow("id") << QStringLiteral("12.jpg") << 12;
    QTest::newRow("largest id") << QStringLiteral("2147483647.jpg") << 2147483647;
    QTest::newRow("zero") << QStringLiteral("0.jpg") << 0;
    QTest::newRow("leading zero") << QStringLiteral("012.jpg") << 0;
    QTest::newRow("sign") << QStringLiteral("+12.jpg") << 0;
    QTest::newRow("too large") << QStringLiteral("2147483648.jpg") << 0;
    QTest::newRow("temporary file") << QStringLiteral("12.jpg.Ab3dEf") << 0;
    QTest::newRow("other suffix") << QStringLiteral("12.png") << 0;
    QTest::newRow("suffix only") << QStringLiteral(".jpg") << 0;
}

// Only files named as the maker names them count as thumbnails (and are removed as an earlier scan's).
void TestThumbnails::fileNames()
{
    QFETCH(QString, strName);
    QFETCH(int, iId);
    QCOMPARE(ThumbnailIdFromFileName(strName), iId);
    if (iId > 0)
        QCOMPARE(ThumbnailFilePath(QStringLiteral("thumb"), iId), QStringLiteral("thumb/") + strName);
}

void TestThumbnails::scanMakesThemFromItsOwnBytes_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("cameras apart") << QStringList();
    QTest::newRow("one slot for all") << QStringList { QStringLiteral("--cameras"), QStringLiteral("off") };
}

// An uninterrupted scan makes every thumbnail from the bytes it read itself, reading no fragment's start again, and
// each is byte for byte the one made from the source.
void TestThumbnails::scanMakesThemFromItsOwnBytes()
{
    QFETCH(QStringList, options);
    const QString image = buildMixedImage();
    QVERIFY(!image.isEmpty());
    int iStatus = -1;
    const QString out = cli(QStringList { QStringLiteral("scan") } + options + QStringList { image }, &iStatus);
    QCOMPARE(iStatus, 0);
    const int iCount = storedCount();
    QVERIFY2(iCount >= 10, qPrintable(out));
    QFile log(QStringLiteral("rozuzav.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray line = QStringLiteral("thumbnails: %1 made, %1 of them from the scan's bytes; 0 fragments read")
                                .arg(iCount)
                                .toLatin1();
    QVERIFY2(log.readAll().contains(line), line.constData());
    const QMap<QString, QByteArray> made = thumbnailBytes();
    QCOMPARE(made.keys(), expectedFiles(iCount));
    QVERIFY(remakeFromTheSource());
    QVERIFY(thumbnailBytes() == made);
}

// An interrupted scan still makes the thumbnails whose bytes it holds; a resume goes on with the fragments open when
// the scan stopped, whose first bytes it never saw: their thumbnails are read from the source, and every one is
// there as an uninterrupted scan makes it.
void TestThumbnails::resumeReadsOnlyWhatWasOpen()
{
    const QString image = buildMixedImage();
    QVERIFY(!image.isEmpty());
    CScanSession::SPrepareFault fault;
    {
        CSchedule store;
        QVERIFY(
            CScanSession::mfPrepareNewScan(&store, { { QFile::encodeName(image), false } }, SScanSettings(), &fault));
        store.mfClose();
    }
    int iReads = -1;
    QVERIFY(sessionScan(true, &iReads));
    const int iFirst = storedCount();
    QVERIFY(iFirst >= 1);
    // Their starts were handed over: made before the end, without a read.
    QCOMPARE(thumbnailFiles(), expectedFiles(iFirst));
    QCOMPARE(iReads, 0);
    QVERIFY(sessionScan(false, &iReads));
    const int iCount = storedCount();
    QVERIFY(iCount > iFirst + 5);
    // The fragments open at the stop, few beside the rest.
    QVERIFY2(iReads > 0 && iReads < iCount - iFirst, qPrintable(QString::number(iReads)));
    const QMap<QString, QByteArray> made = thumbnailBytes();
    QCOMPARE(made.keys(), expectedFiles(iCount));
    QVERIFY(remakeFromTheSource());
    QVERIFY(thumbnailBytes() == made);
}

// The end of a task, interrupted or not, makes the thumbnails whose bytes the scan handed over before it stops: they
// need no read.
void TestThumbnails::endOfTaskMakesWhatTheScanHandedOver()
{
    const QByteArray good = recorderFrame(m_stream.unitData(0), m_stream.unit(0).iLength, true);
    CImageStore fixture(good);
    QVERIFY(fixture.isValid());
    const int iCount = 200;
    for (int i = 0; i < iCount; ++i)
        QVERIFY(addFragment(fixture, 0, good.size()) > 0);
    CThumbnailMaker maker(&fixture.store(), QStringLiteral("thumb"));
    maker.mfBeginTask(&fixture.sources(), 0);
    for (int iId = 1; iId <= iCount; ++iId) {
        maker.mfFragmentStart(iId, good, true);
        maker.mfFragmentSaved(iId);
    }
    maker.mfEndTask();
    QCOMPARE(thumbnailFiles(), expectedFiles(iCount));
    QCOMPARE(maker.mfFromScanCount(), iCount);
    QCOMPARE(maker.mfSourceReadCount(), 0);
}

// Thumbnails of cameras whose picture sizes alternate, through one decoder (which keeps a scaler per size): each is
// the picture a decoder of its own makes of that key frame.
void TestThumbnails::oneDecoderForPicturesOfEverySize()
{
    const QStringList names { QStringLiteral("testsrc_704x576_25fps.h264"), QStringLiteral("life_320x240_25fps.h264"),
        QStringLiteral("smptebars_352x288_25fps.h264") };
    const auto decodeKeyFrame = [](CH264Decoder* pDecoder, const H264Stream& stream) {
        QVector<QImage> pictures;
        pDecoder->decode(stream.unitData(0), stream.unit(0).iLength, &pictures);
        pDecoder->drain(&pictures);
        return pictures.size() == 1 ? pictures.first() : QImage();
    };
    QVector<H264Stream> streams(names.size());
    QVector<QImage> alone;
    for (int i = 0; i < names.size(); ++i) {
        QString error;
        QVERIFY2(streams[i].load(RecorderImageBuilder::defaultStreamDir() + QLatin1Char('/') + names[i], &error),
            qPrintable(error));
        QVERIFY(streams[i].unit(0).bKey);
        CH264Decoder own;
        own.setPictureWidth(160);
        QVERIFY(own.open());
        alone.append(decodeKeyFrame(&own, streams[i]));
        QCOMPARE(alone.last().size(), QSize(160, qRound(160.0 * streams[i].height() / streams[i].width())));
    }
    CH264Decoder shared;
    shared.setPictureWidth(160);
    QVERIFY(shared.open());
    for (int iRound = 0; iRound < 3; ++iRound) {
        for (int i = 0; i < names.size(); ++i)
            QVERIFY2(decodeKeyFrame(&shared, streams[i]) == alone[i], qPrintable(names[i]));
    }
}

QTEST_GUILESS_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
