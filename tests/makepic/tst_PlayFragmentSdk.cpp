#include "CImageStore.h"

#include "H264PlayTesting.h"
#include "PlayFragment.h"
#include "RecorderImageBuilder.h"

#include <QDebug>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

constexpr int kWaitMs = 20000;
constexpr int kTolerance = 40;

// Where a 352x288 picture lands in the widget: scaled to fit, centred.
QRect pictureRect(const QSize& widget)
{
    QRect rect(QPoint(), QSize(352, 288).scaled(widget, Qt::KeepAspectRatio));
    rect.moveCenter(QRect(QPoint(), widget).center());
    return rect;
}

QRgb meanColour(const QImage& image, const QRect& rect)
{
    qint64 sum[3] = {};
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            sum[0] += qRed(pixel);
            sum[1] += qGreen(pixel);
            sum[2] += qBlue(pixel);
        }
    }
    const qint64 n = qMax<qint64>(1, qint64(rect.width()) * rect.height());
    return qRgb(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n));
}

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= kTolerance && qAbs(qGreen(a) - qGreen(b)) <= kTolerance
        && qAbs(qBlue(a) - qBlue(b)) <= kTolerance;
}

// The mean colour of the middle of upper bar i (of seven) of the smptebars picture as the widget shows it.
QRgb barColour(QWidget* pWidget, int i)
{
    const QRect picture = pictureRect(pWidget->size());
    const int x = picture.left() + (2 * i + 1) * picture.width() / 14;
    const QRect region(
        x - picture.width() / 50, picture.top() + picture.height() / 5, picture.width() / 25, picture.height() / 5);
    return meanColour(pWidget->grab().toImage(), region);
}

bool showsBars(QWidget* pWidget)
{
    return near(barColour(pWidget, 1), qRgb(191, 191, 0)) && near(barColour(pWidget, 6), qRgb(0, 0, 191));
}

bool isBlack(QWidget* pWidget)
{
    const QImage image = pWidget->grab().toImage();
    return meanColour(image, image.rect()) == qRgb(0, 0, 0);
}

// A one-camera smptebars recorder image whose first recording is stored as a scan stores it, spread over the
// image's blocks.
std::unique_ptr<CImageStore> storeFirstRecording(
    int iVersion, qint64 i64Size, int iMinSeconds, int iMaxSeconds, SPlacedRecording* pRecording)
{
    SImageOptions options;
    options.iVersion = iVersion;
    options.i64Size = i64Size;
    options.iCameras = 1;
    options.iMinRecordingSeconds = iMinSeconds;
    options.iMaxRecordingSeconds = iMaxSeconds;
    RecorderImageBuilder builder(options);
    QByteArray image;
    ImageTruth truth;
    if (!builder.addStream(RecorderImageBuilder::defaultStreamDir() + QStringLiteral("/smptebars_352x288_25fps.h264"))
        || !builder.buildMemory(&image, &truth) || truth.recordings.isEmpty()) {
        qWarning() << builder.errorString();
        return nullptr;
    }
    *pRecording = truth.recordings.first();
    QVector<SExtent> extents;
    for (const SByteRange& range : pRecording->ranges)
        extents.append({ range.start, range.end });
    return std::make_unique<CImageStore>(image, QVector<QVector<SExtent>> { extents });
}

} // namespace

// A fragment of a recorder image, stored as a scan stores it, played through our play SDK layer into a widget.
class tst_PlayFragmentSdk : public QObject
{
    Q_OBJECT

private slots:
    void drawsTheFragment_data();
    void drawsTheFragment();
    void showsEveryPictureToTheEnd();
};

void tst_PlayFragmentSdk::drawsTheFragment_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("0.2") << 7;
    QTest::newRow("0.4") << 9;
}

void tst_PlayFragmentSdk::drawsTheFragment()
{
    QFETCH(int, version);
    SPlacedRecording recording;
    std::unique_ptr<CImageStore> store = storeFirstRecording(version, 6 * 1024 * 1024 + 777, 10, 20, &recording);
    QVERIFY(store && store->isValid());

    QWidget show;
    show.setObjectName(QStringLiteral("Show"));
    show.resize(480, 300);
    show.show();
    std::unique_ptr<PlayFragment> controller(new PlayFragment);
    controller->mfSetStore(&store->store());
    controller->mfSetSources(&store->sources());
    controller->mfInitPlayer(static_cast<unsigned long>(show.winId()));
    QSignalSpy started(controller.get(), &PlayFragment::signalStartPlay);
    QSignalSpy over(controller.get(), &PlayFragment::signalPlayIsOver);

    QVERIFY(!showsBars(&show));
    controller->slotPlayVideo(1);
    QCOMPARE(started.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(showsBars(&show), kWaitMs);

    controller->mfStopPlay();
    QTRY_COMPARE_WITH_TIMEOUT(over.count(), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(isBlack(&show), kWaitMs);
}

// Played to its natural end at the stream's pace, a short recording shows every one of its pictures: the feed
// waits for the SDK to take all it holds before its final Stop.
void tst_PlayFragmentSdk::showsEveryPictureToTheEnd()
{
    SPlacedRecording recording;
    std::unique_ptr<CImageStore> store = storeFirstRecording(7, 3 * 1024 * 1024 + 99, 2, 3, &recording);
    QVERIFY(store && store->isValid());
    QWidget show;
    show.resize(352, 288);
    show.show();
    std::unique_ptr<PlayFragment> controller(new PlayFragment);
    controller->mfSetStore(&store->store());
    controller->mfSetSources(&store->sources());
    controller->mfInitPlayer(static_cast<unsigned long>(show.winId()));
    QSignalSpy over(controller.get(), &PlayFragment::signalPlayIsOver);
    H264PlayTesting::setPaced(true);
    const quint64 before = H264PlayTesting::decodedPictures();

    controller->slotPlayVideo(1);
    QTRY_COMPARE_WITH_TIMEOUT(over.count(), 1, kWaitMs);
    QCOMPARE(int(H264PlayTesting::decodedPictures() - before), recording.iFrames);
}

QTEST_MAIN(tst_PlayFragmentSdk)
#include "tst_PlayFragmentSdk.moc"
