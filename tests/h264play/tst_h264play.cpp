/*
 * Runs the H264_PLAY functions on port 0 against real widgets: a fixture is loaded, wrapped into
 * recorder frames, fed in chunks and judged by the number of decoded pictures or the colours the
 * window shows. Every test starts on a stream opened by init and must leave one open for cleanup
 * to close. Pacing is off unless a test turns it on. Decoding and drawing may still be going on
 * when a feed returns, so most results are polled rather than checked once.
 */
#include "RecorderStream.h"

#include "H264Play.h"
#include "H264PlayTesting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QWidget>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// The pool size given to OpenStream. It is exactly 225 chunks of 4096 bytes, which
// fullBufferRefuses relies on to fill it to the last byte.
constexpr unsigned int kBufferSize = 921600;
// Largest difference allowed per colour channel, since coding and scaling do not keep colours
// exact. A channel of 191 accepts 167 to 215, far enough from 0 that no bar passes for another.
constexpr int kTolerance = 24;

struct SBar
{
    const char* pName;
    QRgb rgb;
};

// The seven upper bars of the smptebars fixture, at 75 %.
const SBar kBars[] = { { "gray", qRgb(191, 191, 191) }, { "yellow", qRgb(191, 191, 0) }, { "cyan", qRgb(0, 191, 191) },
    { "green", qRgb(0, 191, 0) }, { "magenta", qRgb(191, 0, 191) }, { "red", qRgb(191, 0, 0) },
    { "blue", qRgb(0, 0, 191) } };

// A failed load is only logged and the stream is returned all the same, which is why
// decodesEveryPicture checks the unit count first.
H264Stream loadStream(const QString& strName)
{
    H264Stream stream;
    QString strError;
    if (!stream.load(QStringLiteral(VISTREL_FIXTURE_DIR "/") + strName, &strError))
        qWarning("%s", qPrintable(strError));
    return stream;
}

// Averages each channel over the rectangle, which must lie inside the image and must not be empty,
// as its area is the divisor. The division drops the fraction, so an average below 1 counts as 0.
QRgb meanColour(const QImage& image, const QRect& rect)
{
    qint64 sum[3] = {};
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            sum[0] += qRed(pixel);
            sum[1] += qGreen(pixel);
            sum[2] += qBlue(pixel);
        }
    const qint64 n = qint64(rect.width()) * rect.height();
    return qRgb(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n));
}

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= kTolerance && qAbs(qGreen(a) - qGreen(b)) <= kTolerance
        && qAbs(qBlue(a) - qBlue(b)) <= kTolerance;
}

QString describe(QRgb rgb)
{
    return QStringLiteral("(%1,%2,%3)").arg(qRed(rgb)).arg(qGreen(rgb)).arg(qBlue(rgb));
}

// Where a 352x288 picture lands in the widget: scaled to fit, centred.
QRect pictureRect(const QSize& widget)
{
    // In a 640x360 widget the height limits the scale to 1.25: the picture becomes 440x360 with
    // its left edge at 100. In a 300x420 widget the width limits it: 300x245 with the top edge at
    // 87.
    QRect rect(QPoint(), QSize(352, 288).scaled(widget, Qt::KeepAspectRatio));
    rect.moveCenter(QRect(QPoint(), widget).center());
    return rect;
}

// Empty when the widget shows the smptebars picture with black bars around it, else what is wrong.
QString barsMismatch(QWidget* pWidget)
{
    // The grab renders the widget's current content together with its children, so whatever is
    // drawn in a child widget is part of the comparison.
    const QImage image = pWidget->grab().toImage();
    const QRect picture = pictureRect(pWidget->size());
    const double scale = picture.width() / 352.0;
    for (int i = 0; i < 7; ++i) {
        // Samples a patch around the middle of each bar, away from the edges where scaling blends
        // neighbours. For a picture 440 wide at left 100, bar 0 has its middle at 131 and the
        // patch covers 20x75 pixels from (121, 75).
        const int x = picture.left() + int((i + 0.5) * picture.width() / 7);
        const QRect region(x - int(8 * scale), picture.top() + int(60 * scale), int(16 * scale), int(60 * scale));
        const QRgb mean = meanColour(image, region);
        if (!near(mean, kBars[i].rgb))
            return QString::fromUtf8(kBars[i].pName) + QStringLiteral(" bar is ") + describe(mean);
    }
    // Only one strip is looked at: the left one when there is room beside the picture, else the
    // top one. When the picture fills the widget the strip is empty and the check is skipped,
    // which also keeps meanColour from dividing by zero.
    const QRect outside
        = picture.left() > 0 ? QRect(0, 0, picture.left(), image.height()) : QRect(0, 0, image.width(), picture.top());
    if (!outside.isEmpty() && meanColour(image, outside) != qRgb(0, 0, 0))
        return QStringLiteral("bars around the picture are ") + describe(meanColour(image, outside));
    return QString();
}

bool isBlack(QWidget* pWidget)
{
    const QImage image = pWidget->grab().toImage();
    return meanColour(image, image.rect()) == qRgb(0, 0, 0);
}

// Pushes the stream in random chunks, offering a refused chunk again until it is taken.
bool feed(const QByteArray& data, quint32 uSeed)
{
    // A fixed seed makes the chunk boundaries the same on every run, so a failure that depends on
    // them can be repeated.
    QRandomGenerator random(uSeed);
    QElapsedTimer timer;
    timer.start();
    int iPos = 0;
    while (iPos < data.size()) {
        // Between 1 and 8192 bytes, cut at the end of the data. After a refusal the position stays
        // but a new length is drawn, so the same bytes may be offered in a chunk of another size.
        const int iLength = qMin(1 + int(random.bounded(8192)), data.size() - iPos);
        auto* pChunk = reinterpret_cast<unsigned char*>(const_cast<char*>(data.constData() + iPos));
        // Only a full buffer is worth waiting for; another error ends the feed at once. The 60
        // seconds count from the start of the whole feed, not from the last refusal, and are
        // looked at only after a refusal. qWait keeps events running, so the window can repaint
        // meanwhile.
        if (H264_PLAY_InputData(0, pChunk, unsigned(iLength)))
            iPos += iLength;
        else if (H264_PLAY_GetLastError(0) != H264_PLAY_BUF_OVER || timer.elapsed() > 60000)
            return false;
        else
            QTest::qWait(5);
    }
    return true;
}

// winId() gives the widget a native window if it has none yet, so the handle exists before Play
// gets it.
unsigned long windowOf(QWidget* pWidget)
{
    return static_cast<unsigned long>(pWidget->winId());
}

} // namespace

// Qt Test calls init before and cleanup after each test function, and once for each row where a
// _data function supplies several. Rows are fetched by column name, so the names in QFETCH must
// match those in addColumn.
class TestH264Play : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void decodesEveryPicture_data();
    void decodesEveryPicture();
    void truncatedFrameCostsOnlyItsPictures_data();
    void truncatedFrameCostsOnlyItsPictures();
    void streamStartingWithAPlainHeader_data();
    void streamStartingWithAPlainHeader();
    void feedAndStopFromTheFeedingThread();
    void fullBufferRefuses();
    void decodingKeepsToTheStreamRate();
    void stopDropsDataAndBlanks();
    void secondPlayDrawsIntoTheOtherWindow();
    void resizeRepaintsToFit();
    void refusals();

private:
    QWidget* makeWindow(const QSize& size);

    QList<QWidget*> m_windows;
};

void TestH264Play::init()
{
    // Unpaced decoding lets tests that wait for a whole fixture finish quickly. It is set again
    // before every test because some of them switch pacing on.
    H264PlayTesting::setPaced(false);
    QVERIFY(H264_PLAY_SetStreamOpenMode(0, 0));
    QVERIFY(H264_PLAY_OpenStream(0, nullptr, 0, kBufferSize));
}

void TestH264Play::cleanup()
{
    H264_PLAY_Stop(0);
    // Closing must succeed, so a test that closes the stream itself has to open it again before it
    // ends. The windows are deleted last, after the port that may draw into them has been stopped
    // and released.
    QVERIFY(H264_PLAY_CloseStream(0));
    QVERIFY(H264_PLAY_ReleasePort(0));
    qDeleteAll(m_windows);
    m_windows.clear();
}

QWidget* TestH264Play::makeWindow(const QSize& size)
{
    auto* pWindow = new QWidget;
    pWindow->resize(size);
    pWindow->show();
    // The list owns the window, so it is deleted in cleanup even when a failed check leaves the
    // test early.
    m_windows.append(pWindow);
    return pWindow;
}

void TestH264Play::decodesEveryPicture_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("garbage");
    QTest::addColumn<bool>("bars");
    // Versions 7, 8 and 9 go with the labels 0.2, 0.3 and 0.4 and choose the type bytes of the
    // headers. The bars flag is set only for the smptebars fixture, whose colours and 352x288 size
    // barsMismatch assumes.
    QTest::newRow("0.2 smptebars") << QStringLiteral("smptebars_352x288_25fps.h264") << 7 << false << true;
    QTest::newRow("0.3 smptebars") << QStringLiteral("smptebars_352x288_25fps.h264") << 8 << false << true;
    QTest::newRow("0.4 smptebars") << QStringLiteral("smptebars_352x288_25fps.h264") << 9 << false << true;
    QTest::newRow("0.2 garbage between frames") << QStringLiteral("smptebars_352x288_25fps.h264") << 7 << true << true;
    QTest::newRow("0.3 garbage between frames") << QStringLiteral("smptebars_352x288_25fps.h264") << 8 << true << true;
    QTest::newRow("0.2 704x576") << QStringLiteral("testsrc_704x576_25fps.h264") << 7 << false << false;
    QTest::newRow("0.3 320x240") << QStringLiteral("life_320x240_25fps.h264") << 8 << true << false;
}

void TestH264Play::decodesEveryPicture()
{
    QFETCH(QString, fixture);
    QFETCH(int, version);
    QFETCH(bool, garbage);
    QFETCH(bool, bars);
    const H264Stream stream = loadStream(fixture);
    QVERIFY(stream.unitCount() > 0);
    SStreamDamage damage;
    damage.bGarbage = garbage;
    QWidget* pWindow = makeWindow(QSize(640, 360));
    QVERIFY(H264_PLAY_Play(0, windowOf(pWindow)));
    QVERIFY(feed(wrapRecorderStream(stream, version, damage), quint32(version)));
    // The count must match exactly: a false header in the garbage may neither cost a picture nor
    // add one.
    QTRY_COMPARE_WITH_TIMEOUT(H264PlayTesting::decodedPictures(), quint64(stream.unitCount()), 20000);
    // The last picture may be counted before it is drawn, so the window is polled separately.
    if (bars)
        QTRY_COMPARE(barsMismatch(pWindow), QString());
}

void TestH264Play::truncatedFrameCostsOnlyItsPictures_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("unit");
    QTest::newRow("0.2 predicted frame") << 7 << 37;
    QTest::newRow("0.3 predicted frame") << 8 << 37;
    QTest::newRow("0.2 key frame") << 7 << 50;
    QTest::newRow("0.3 key frame") << 8 << 50;
}

void TestH264Play::truncatedFrameCostsOnlyItsPictures()
{
    QFETCH(int, version);
    QFETCH(int, unit);
    const H264Stream stream = loadStream(QStringLiteral("smptebars_352x288_25fps.h264"));
    // In the key frame rows 50 is only where the search for a key unit starts, and the unit found
    // is the one damaged. In the other rows 37 itself is damaged, and the check below makes sure a
    // key unit follows from which decoding can recover.
    const int iKey = stream.nextKeyUnit(unit);
    QVERIFY(iKey > 37);
    SStreamDamage damage;
    damage.iTruncatedUnit = unit == 50 ? iKey : unit;
    QWidget* pWindow = makeWindow(QSize(640, 360));
    QVERIFY(H264_PLAY_Play(0, windowOf(pWindow)));
    QVERIFY(feed(wrapRecorderStream(stream, version, damage), 5));
    // The damaged frame may take the frame after it along when the next header was not yet at hand.
    QTRY_VERIFY_WITH_TIMEOUT(H264PlayTesting::decodedPictures() >= quint64(stream.unitCount() - 2), 20000);
    QTRY_COMPARE(barsMismatch(pWindow), QString());
}

void TestH264Play::streamStartingWithAPlainHeader_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("0.2") << 7;
    QTest::newRow("0.3") << 8;
}

// Cut off before its first key frame, the stream shows the plain header first: that too tells the type bytes apart.
// The pictures before the next key frame cannot be decoded, every one after it is.
void TestH264Play::streamStartingWithAPlainHeader()
{
    QFETCH(int, version);
    const H264Stream stream = loadStream(QStringLiteral("smptebars_352x288_25fps.h264"));
    SStreamDamage cut;
    cut.iFirstUnit = 7;
    const int iKey = stream.nextKeyUnit(cut.iFirstUnit);
    // The cut must fall between key units, or the stream would begin with a time-stamped header
    // and the test would miss its subject.
    QVERIFY(!stream.unit(cut.iFirstUnit).bKey && iKey > cut.iFirstUnit);
    QWidget* pWindow = makeWindow(QSize(352, 288));
    QVERIFY(H264_PLAY_Play(0, windowOf(pWindow)));
    QVERIFY(feed(wrapRecorderStream(stream, version, cut), 6));
    // Units 0 to 6 are left out and those from 7 up to the key unit have no reference. With a key
    // unit at 25 in a fixture of 100 units, 75 pictures would be expected.
    QTRY_COMPARE_WITH_TIMEOUT(H264PlayTesting::decodedPictures(), quint64(stream.unitCount() - iKey), 20000);
    QTRY_COMPARE(barsMismatch(pWindow), QString());
}

// The player calls InputData and Stop from its own feeding thread while the interface thread draws.
void TestH264Play::feedAndStopFromTheFeedingThread()
{
    H264PlayTesting::setPaced(true);
    const H264Stream stream = loadStream(QStringLiteral("smptebars_352x288_25fps.h264"));
    const QByteArray data = wrapRecorderStream(stream, 9);
    QWidget* pWindow = makeWindow(QSize(400, 400));
    QVERIFY(H264_PLAY_Play(0, windowOf(pWindow)));
    // The feeder reports through these atomics because the check macros belong on the test's
    // thread. iResult stays -1 while the feeder runs, then becomes 1 if Stop succeeded and 0 if an
    // input was refused or Stop failed.
    std::atomic<bool> bStop { false };
    std::atomic<int> iResult { -1 };
    std::thread feeder([&] {
        int iPos = 0;
        bool bFed = true;
        while (bFed && iPos < data.size() && !bStop) {
            const int iLength = qMin(4096, data.size() - iPos);
            bFed = H264_PLAY_InputData(
                0, reinterpret_cast<unsigned char*>(const_cast<char*>(data.constData()) + iPos), unsigned(iLength));
            iPos += iLength;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // With all data handed over the thread still waits, so Stop is called only after the test
        // has seen the bars or given up on the data.
        while (!bStop)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        iResult = bFed ? H264_PLAY_Stop(0) : 0;
    });
    QTRY_COMPARE(barsMismatch(pWindow), QString());
    bStop = true;
    // Polling before the join keeps the interface thread handling events while Stop runs on the
    // feeder.
    QTRY_COMPARE(int(iResult), 1);
    feeder.join();
    QTRY_VERIFY(isBlack(pWindow));
}

void TestH264Play::fullBufferRefuses()
{
    QByteArray chunk(4096, '\0');
    auto* pChunk = reinterpret_cast<unsigned char*>(chunk.data());
    // 225 chunks of 4096 make 921600 bytes, the whole buffer. Play is not called, so the data
    // stays where it is.
    for (unsigned int i = 0; i < kBufferSize / 4096; ++i)
        QVERIFY(H264_PLAY_InputData(0, pChunk, 4096));
    QCOMPARE(H264_PLAY_InputData(0, pChunk, 4096), 0);
    QCOMPARE(H264_PLAY_GetLastError(0), unsigned(H264_PLAY_BUF_OVER));
    // Not even a single byte fits, so the refusal above was not merely about the size of the
    // chunk.
    QCOMPARE(H264_PLAY_InputData(0, pChunk, 1), 0);
    // What a feed polls before its last Stop: everything taken and not yet decoded, nothing on another port.
    QVERIFY(H264_PLAY_GetBufferedBytes(0) > kBufferSize - 2 * 4096);
    QCOMPARE(H264_PLAY_GetBufferedBytes(1), 0u);
    // Stop empties the buffer but leaves the stream open, so input is taken again without another
    // OpenStream.
    QVERIFY(H264_PLAY_Stop(0));
    QCOMPARE(H264_PLAY_GetBufferedBytes(0), 0u);
    QVERIFY(H264_PLAY_InputData(0, pChunk, 4096));
}

void TestH264Play::decodingKeepsToTheStreamRate()
{
    H264PlayTesting::setPaced(true);
    const H264Stream stream = loadStream(QStringLiteral("smptebars_352x288_25fps.h264"));
    // The loop below ends only when a chunk is refused, so the ten copies must hold more than the
    // buffer and the decoder take in meanwhile.
    QByteArray data;
    for (int i = 0; i < 10; ++i)
        data += wrapRecorderStream(stream, 7);
    QWidget* pWindow = makeWindow(QSize(352, 288));
    QVERIFY(H264_PLAY_Play(0, windowOf(pWindow)));
    QElapsedTimer timer;
    timer.start();
    int iPos = 0;
    while (H264_PLAY_InputData(0, reinterpret_cast<unsigned char*>(data.data() + iPos), 4096))
        iPos += 4096;
    QCOMPARE(H264_PLAY_GetLastError(0), unsigned(H264_PLAY_BUF_OVER));
    QVERIFY(iPos >= int(kBufferSize) - 4096);
    QTest::qWait(1000);
    // 25 pictures a second, and a few ahead at most.
    const quint64 u64Allowed = quint64(timer.elapsed() * 25 / 1000 + 5);
    QVERIFY2(H264PlayTesting::decodedPictures() <= u64Allowed,
        qPrintable(QString::number(H264PlayTesting::decodedPictures())));
    // Without a lower bound a decoder that does nothing would pass the rate check.
    QVERIFY(H264PlayTesting::decodedPictures() > 0);
    QCOMPARE(barsMismatch(pWindow), QString());
}

void TestH264Play::stopDropsDataAndBlanks()
{
    H264PlayTesting::setPaced(true);
    const H264Stream stream = loadStream(QStringLiteral("smptebars_352x288_25fps.h264"));
    QWidget* pWindow = makeWindow(QSize(352, 288));
    QVERIFY(H264_PLAY_Play(0, windowOf(pWindow)));
    QVERIFY(feed(wrapRecorderStream(stream, 8), 3));
    QTRY_COMPARE(barsMismatch(pWindow), QString());
    QVERIFY(H264_PLAY_Stop(0));
    QTRY_VERIFY(isBlack(pWindow));
    const quint64 u64Decoded = H264PlayTesting::decodedPictures();
    // Shows that pacing left part of the stream undecoded, so that Stop really had data to drop.
    QVERIFY(u64Decoded < quint64(stream.unitCount()));
    QTest::qWait(300);
    // A picture already being decoded when Stop is called may still be counted, hence the one
    // extra.
    QVERIFY(H264PlayTesting::decodedPictures() <= u64Decoded + 1);
    QVERIFY(isBlack(pWindow));
    // The buffer is empty again: it takes a chunk of its whole size.
    QByteArray full(int(kBufferSize), '\0');
    QVERIFY(H264_PLAY_InputData(0, reinterpret_cast<unsigned char*>(full.data()), kBufferSize));
}

void TestH264Play::secondPlayDrawsIntoTheOtherWindow()
{
    const H264Stream stream = loadStream(QStringLiteral("smptebars_352x288_25fps.h264"));
    QWidget* pFirst = makeWindow(QSize(352, 288));
    QWidget* pSecond = makeWindow(QSize(500, 300));
    QVERIFY(H264_PLAY_Play(0, windowOf(pFirst)));
    QVERIFY(feed(wrapRecorderStream(stream, 7), 1));
    QTRY_COMPARE_WITH_TIMEOUT(H264PlayTesting::decodedPictures(), quint64(stream.unitCount()), 20000);
    QTRY_COMPARE(barsMismatch(pFirst), QString());
    // The order a switch of recordings produces: Play for the new one, Stop of the old run, the new data.
    QVERIFY(H264_PLAY_Play(0, windowOf(pSecond)));
    // This Stop comes after the second Play and must end only the old run: the new window has to
    // stay the target for the data fed next.
    QVERIFY(H264_PLAY_Stop(0));
    QVERIFY(feed(wrapRecorderStream(stream, 8), 2));
    // The count runs on across Play and Stop, so both feeds add up to twice the fixture.
    QTRY_COMPARE_WITH_TIMEOUT(H264PlayTesting::decodedPictures(), quint64(stream.unitCount()) * 2, 20000);
    QTRY_COMPARE(barsMismatch(pSecond), QString());
    // The first window must not keep a child widget from the run that ended.
    QVERIFY(pFirst->findChildren<QWidget*>().isEmpty());
}

void TestH264Play::resizeRepaintsToFit()
{
    const H264Stream stream = loadStream(QStringLiteral("smptebars_352x288_25fps.h264"));
    QWidget* pWindow = makeWindow(QSize(640, 360));
    QVERIFY(H264_PLAY_Play(0, windowOf(pWindow)));
    QVERIFY(feed(wrapRecorderStream(stream, 7), 4));
    QTRY_COMPARE(barsMismatch(pWindow), QString());
    // Nothing more is fed after this. The black strips move from the sides to above and below the
    // picture, so barsMismatch now checks the top strip.
    pWindow->resize(300, 420);
    QTRY_COMPARE(barsMismatch(pWindow), QString());
}

void TestH264Play::refusals()
{
    unsigned char byte = 0;
    QCOMPARE(H264_PLAY_InputData(1, &byte, 1), 0);
    // The refused call was on port 1, yet its error is read through port 0.
    QCOMPARE(H264_PLAY_GetLastError(0), unsigned(H264_PLAY_PARA_OVER));
    QCOMPARE(H264_PLAY_Stop(-1), 0);
    QCOMPARE(H264_PLAY_OpenStream(0, nullptr, 0, kBufferSize), 0);
    QCOMPARE(H264_PLAY_GetLastError(0), unsigned(H264_PLAY_ORDER_ERROR));
    QCOMPARE(H264_PLAY_InputData(0, nullptr, 1), 0);
    QCOMPARE(H264_PLAY_GetLastError(0), unsigned(H264_PLAY_PARA_OVER));
    // One byte more than the buffer can ever hold. The pointer covers a single byte, so the call
    // must refuse by size before it reads the data.
    QCOMPARE(H264_PLAY_InputData(0, &byte, kBufferSize + 1), 0);
    QCOMPARE(H264_PLAY_Play(0, 0x7fffffff), 0);
    QCOMPARE(H264_PLAY_GetLastError(0), unsigned(H264_PLAY_NO_WINDOW));
    QVERIFY(H264_PLAY_CloseStream(0));
    QCOMPARE(H264_PLAY_InputData(0, &byte, 1), 0);
    QCOMPARE(H264_PLAY_GetLastError(0), unsigned(H264_PLAY_ORDER_ERROR));
    QCOMPARE(H264_PLAY_SetStreamOpenMode(0, 2), 0);
    QVERIFY(H264_PLAY_SetStreamOpenMode(0, 0));
    // Opened again because cleanup requires CloseStream to succeed.
    QVERIFY(H264_PLAY_OpenStream(0, nullptr, 0, kBufferSize));
}

// The macro's main creates the QApplication the widgets need. The moc output is included below
// because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestH264Play)
#include "tst_h264play.moc"
