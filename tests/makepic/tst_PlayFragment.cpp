#include "CImageStore.h"
#include "FakeH264Play.h"

#include "PlayFragment.h"
#include "export/ExportTestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using ExportTest::patternBytes;
using namespace FakeH264Play;

Q_DECLARE_METATYPE(SExtent)

namespace {

constexpr unsigned long kWindow = 0x5a17;
constexpr int kWaitMs = 20000;
const QString kPlayLine = QStringLiteral("Play 23063");
const QString kStartNote = QStringLiteral("note signalStartPlay");
const QString kOverNote = QStringLiteral("note signalPlayIsOver");

using Chunks = QVector<QPair<qint64, int>>; // (source offset, length) of each chunk fed

// Fragments of the shared store: 1 long (100 chunks, a second of feeding), 2 short (three chunks), 3 medium.
const QVector<QVector<SExtent>> kFragments = { { { 0, 409600 } }, { { 1024, 11024 } }, { { 450560, 532480 } } };

QVector<QByteArray> bytesOf(const QByteArray& source, const Chunks& chunks)
{
    QVector<QByteArray> result;
    for (const auto& chunk : chunks)
        result.append(source.mid(int(chunk.first), chunk.second));
    return result;
}

// The chunks a fragment of whole 4,096-byte steps from i64Start is fed in.
Chunks stepsOf(qint64 i64Start, qint64 i64End)
{
    Chunks chunks;
    for (qint64 offset = i64Start; offset < i64End; offset += 4096)
        chunks.append({ offset, int(qMin<qint64>(4096, i64End - offset)) });
    return chunks;
}

int overCount()
{
    return int(trace(false).count(kOverNote));
}

// A controller on the store, as the results page sets it up, with its signals noted in the SDK log.
std::unique_ptr<PlayFragment> makeController(CImageStore& store)
{
    std::unique_ptr<PlayFragment> controller(new PlayFragment);
    controller->mfSetStore(&store.store());
    controller->mfSetSources(&store.sources());
    controller->mfInitPlayer(kWindow);
    QObject::connect(controller.get(), &PlayFragment::signalStartPlay, [] { note(QStringLiteral("signalStartPlay")); });
    QObject::connect(
        controller.get(), &PlayFragment::signalPlayIsOver, [] { note(QStringLiteral("signalPlayIsOver")); });
    return controller;
}

// The log from the first Play on, so construction calls do not get in the way.
QStringList playTrace(bool bWithChunks = true)
{
    QStringList lines = trace(bWithChunks);
    const int first = lines.indexOf(kStartNote);
    return first < 0 ? QStringList() : lines.mid(first);
}

} // namespace

class tst_PlayFragment : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void opensAndTearsDownTheStream();
    void feedsExtents_data();
    void feedsExtents();
    void refusedChunkIsOfferedAgainAfterAPause();
    void naturalEndWaitsForTheSdkToDrain();
    void failedSdkCallsDoNotStopAPlay();
    void switchesFragments();
    void pauseThenStop();
    void pauseThenContinue();
    void requestsWhileStoppedDoNothing();
    void undeliverableIdIsRefused_data();
    void undeliverableIdIsRefused();
    void fragmentWithoutOpenSourceIsRefused();
    void fragmentThatCannotBeReadIsRefused();
    void destroyingWhilePaused();
};

void tst_PlayFragment::init()
{
    reset();
}

void tst_PlayFragment::opensAndTearsDownTheStream()
{
    CImageStore store(patternBytes(4096), {});
    QVERIFY(store.isValid());
    std::unique_ptr<PlayFragment> controller = makeController(store);
    QCOMPARE(
        trace(), QStringList({ QStringLiteral("SetStreamOpenMode 0"), QStringLiteral("OpenStream null 0 921600") }));
    controller.reset();
    QCOMPARE(trace().mid(2),
        QStringList({ QStringLiteral("Stop"), QStringLiteral("CloseStream"), QStringLiteral("ReleasePort") }));
}

void tst_PlayFragment::feedsExtents_data()
{
    QTest::addColumn<QVector<SExtent>>("extents");
    QTest::addColumn<Chunks>("chunks");

    QTest::newRow("10,000 bytes at a multiple of 512")
        << QVector<SExtent>({ { 1024, 11024 } }) << Chunks({ { 1024, 4096 }, { 5120, 4096 }, { 9216, 1808 } });
    QTest::newRow("start at byte 1,000") << QVector<SExtent>({ { 1000, 6000 } })
                                         << Chunks({ { 1000, 4096 }, { 5096, 904 } });
    QTest::newRow("two extents back to back")
        << QVector<SExtent>({ { 0, 5000 }, { 5000, 6000 } }) << Chunks({ { 0, 4096 }, { 4096, 904 }, { 5000, 1000 } });
    QTest::newRow("two extents apart") << QVector<SExtent>({ { 2048, 6144 }, { 20000, 21000 } })
                                       << Chunks({ { 2048, 4096 }, { 20000, 1000 } });
    QTest::newRow("empty and reversed extents skipped")
        << QVector<SExtent>({ { 0, 100 }, { 300, 300 }, { 900, 200 }, { 600, 700 } })
        << Chunks({ { 0, 100 }, { 600, 100 } });
    QTest::newRow("empty extent list") << QVector<SExtent>() << Chunks();
    QTest::newRow("only an empty extent") << QVector<SExtent>({ { 4096, 4096 } }) << Chunks();
}

void tst_PlayFragment::feedsExtents()
{
    QFETCH(QVector<SExtent>, extents);
    QFETCH(Chunks, chunks);
    CImageStore store(patternBytes(65536), { extents });
    QVERIFY(store.isValid());
    std::unique_ptr<PlayFragment> controller = makeController(store);

    controller->slotPlayVideo(1);
    QTRY_COMPARE_WITH_TIMEOUT(overCount(), 1, kWaitMs);

    QStringList expected = { kStartNote, kPlayLine };
    for (const auto& chunk : chunks)
        expected.append(QStringLiteral("InputData ") + QString::number(chunk.second));
    expected << QStringLiteral("Stop") << kOverNote;
    QCOMPARE(playTrace(), expected);
    QCOMPARE(FakeH264Play::chunks(), bytesOf(store.image(), chunks));
}

void tst_PlayFragment::refusedChunkIsOfferedAgainAfterAPause()
{
    CImageStore store(patternBytes(65536), { { { 1024, 11024 } } });
    QVERIFY(store.isValid());
    std::unique_ptr<PlayFragment> controller = makeController(store);
    refuseInput(1);
    QTest::ignoreMessage(QtDebugMsg, "H264_PLAY_InputData: 103");

    controller->slotPlayVideo(1);
    QTRY_COMPARE_WITH_TIMEOUT(overCount(), 1, kWaitMs);

    // The refused chunk comes again after the pause, so the SDK gets every byte once.
    QCOMPARE(FakeH264Play::chunks(),
        bytesOf(store.image(), { { 1024, 4096 }, { 5120, 4096 }, { 5120, 4096 }, { 9216, 1808 } }));
    QVector<SCall> inputs;
    for (const SCall& call : calls()) {
        if (call.call == kInputData)
            inputs.append(call);
    }
    QVERIFY(!inputs.at(1).bSucceeded);
    QVERIFY(inputs.at(2).bSucceeded);
    QVERIFY(inputs.at(2).time - inputs.at(1).time >= std::chrono::milliseconds(1000));
    QVERIFY(inputs.at(1).time - inputs.at(0).time < std::chrono::milliseconds(1000));
}

void tst_PlayFragment::naturalEndWaitsForTheSdkToDrain()
{
    CImageStore store(patternBytes(65536), { { { 1024, 11024 } } });
    QVERIFY(store.isValid());
    std::unique_ptr<PlayFragment> controller = makeController(store);
    setBufferedReplies({ 9000, 5000, 1000 });

    controller->slotPlayVideo(1);
    QTRY_COMPARE_WITH_TIMEOUT(overCount(), 1, kWaitMs);
    // Polled until the SDK said it held nothing more, and only then stopped.
    QCOMPARE(bufferedQueries(), 4);
    QCOMPARE(FakeH264Play::chunks(), bytesOf(store.image(), { { 1024, 4096 }, { 5120, 4096 }, { 9216, 1808 } }));
    QCOMPARE(countOf(kStop), 1);

    // A stop while the SDK still plays what it holds ends the wait at once.
    reset();
    setBufferedReplies(QVector<unsigned int>(100000, 4096u));
    controller->slotPlayVideo(1);
    QTRY_VERIFY_WITH_TIMEOUT(bufferedQueries() > 0, kWaitMs);
    controller->mfStopPlay();
    QTRY_COMPARE_WITH_TIMEOUT(overCount(), 1, kWaitMs);
    QCOMPARE(countOf(kStop), 1);
}

void tst_PlayFragment::failedSdkCallsDoNotStopAPlay()
{
    CImageStore store(patternBytes(65536), { { { 1024, 11024 } } });
    QVERIFY(store.isValid());
    for (ECall call : { kSetStreamOpenMode, kOpenStream, kPlay, kStop })
        setFailing(call, true);
    QTest::ignoreMessage(QtDebugMsg, "H264_PLAY_SetStreamOpenMode: 100");
    QTest::ignoreMessage(QtDebugMsg, "H264_PLAY_OpenStream: 101");
    QTest::ignoreMessage(QtDebugMsg, "H264_PLAY_Play: 102");
    QTest::ignoreMessage(QtDebugMsg, "H264_PLAY_Stop: 104");
    std::unique_ptr<PlayFragment> controller = makeController(store);

    controller->slotPlayVideo(1);
    QTRY_COMPARE_WITH_TIMEOUT(overCount(), 1, kWaitMs);
    QCOMPARE(FakeH264Play::chunks(), bytesOf(store.image(), { { 1024, 4096 }, { 5120, 4096 }, { 9216, 1808 } }));
}

void tst_PlayFragment::switchesFragments()
{
    CImageStore store(patternBytes(1 << 20), kFragments);
    QVERIFY(store.isValid());
    std::unique_ptr<PlayFragment> controller = makeController(store);

    controller->slotPlayVideo(1);
    QTRY_VERIFY_WITH_TIMEOUT(countOf(kInputData) >= 2, kWaitMs);
    controller->slotPlayVideo(2);
    // The old run has ended before the call returns; its end is still on its way to the controller.
    QCOMPARE(playTrace(false).mid(0, 5),
        QStringList({ kStartNote, kPlayLine, kStartNote, kPlayLine, QStringLiteral("Stop") }));
    QTRY_COMPARE_WITH_TIMEOUT(overCount(), 1, kWaitMs);
    QTest::qWait(50);

    QCOMPARE(playTrace(false),
        QStringList({ kStartNote, kPlayLine, kStartNote, kPlayLine, QStringLiteral("Stop"), QStringLiteral("Stop"),
            kOverNote }));
    // The data of the old run stops at its Stop; what follows is the new fragment from its first byte.
    const QStringList lines = playTrace();
    const int oldStop = lines.indexOf(QStringLiteral("Stop"));
    const int oldChunks = int(lines.mid(0, oldStop).filter(QStringLiteral("InputData")).size());
    const QVector<QByteArray> fed = FakeH264Play::chunks();
    QCOMPARE(fed.mid(0, oldChunks), bytesOf(store.image(), stepsOf(0, 409600).mid(0, oldChunks)));
    QCOMPARE(fed.mid(oldChunks), bytesOf(store.image(), stepsOf(1024, 11024)));
}

void tst_PlayFragment::pauseThenStop()
{
    CImageStore store(patternBytes(1 << 20), kFragments);
    QVERIFY(store.isValid());
    std::unique_ptr<PlayFragment> controller = makeController(store);

    for (long id : { 1L, 3L }) {
        const int before = countOf(kInputData);
        controller->slotPlayVideo(id);
        QTRY_VERIFY_WITH_TIMEOUT(countOf(kInputData) >= before + 2, kWaitMs);
        controller->mfPausePlay();
        // A chunk already on its way may still arrive; nothing after it.
        const int atPause = countOf(kInputData);
        QTest::qWait(150);
        QVERIFY(countOf(kInputData) <= atPause + 1);
        controller->mfStopPlay();
        QTRY_COMPARE_WITH_TIMEOUT(playTrace(false).last(), kOverNote, kWaitMs);
        QVERIFY(countOf(kInputData) <= atPause + 1);
        QCOMPARE(FakeH264Play::chunks().at(before), bytesOf(store.image(), { { id == 1 ? 0 : 450560, 4096 } }).first());
    }
    QCOMPARE(playTrace(false),
        QStringList({ kStartNote, kPlayLine, QStringLiteral("Stop"), kOverNote, kStartNote, kPlayLine,
            QStringLiteral("Stop"), kOverNote }));
}

void tst_PlayFragment::pauseThenContinue()
{
    CImageStore store(patternBytes(1 << 20), kFragments);
    QVERIFY(store.isValid());
    std::unique_ptr<PlayFragment> controller = makeController(store);

    controller->slotPlayVideo(3);
    QTRY_VERIFY_WITH_TIMEOUT(countOf(kInputData) >= 2, kWaitMs);
    controller->mfPausePlay();
    QTest::qWait(150);
    const int paused = countOf(kInputData);
    QTest::qWait(100);
    QCOMPARE(countOf(kInputData), paused);
    controller->mfContinuePlay();
    QTRY_COMPARE_WITH_TIMEOUT(overCount(), 1, kWaitMs);

    // Nothing lost, nothing offered twice.
    QCOMPARE(FakeH264Play::chunks(), bytesOf(store.image(), stepsOf(450560, 532480)));
    QCOMPARE(playTrace(false), QStringList({ kStartNote, kPlayLine, QStringLiteral("Stop"), kOverNote }));
}

void tst_PlayFragment::requestsWhileStoppedDoNothing()
{
    CImageStore store(patternBytes(1 << 20), kFragments);
    QVERIFY(store.isValid());
    std::unique_ptr<PlayFragment> controller = makeController(store);

    // A new controller is stopped.
    controller->mfPausePlay();
    controller->mfContinuePlay();
    controller->mfStopPlay();
    QCOMPARE(trace().size(), 2);

    // Stop twice: the second does nothing.
    controller->slotPlayVideo(1);
    QTRY_VERIFY_WITH_TIMEOUT(countOf(kInputData) >= 1, kWaitMs);
    controller->mfStopPlay();
    controller->mfStopPlay();
    QTRY_COMPARE_WITH_TIMEOUT(overCount(), 1, kWaitMs);
    controller->mfPausePlay();
    controller->mfContinuePlay();
    controller->mfStopPlay();
    QTest::qWait(50);
    QCOMPARE(playTrace(false), QStringList({ kStartNote, kPlayLine, QStringLiteral("Stop"), kOverNote }));

    // After a run that ended by itself, pause and continue reach an idle player; a new play works as ever.
    controller->slotPlayVideo(2);
    QTRY_COMPARE_WITH_TIMEOUT(overCount(), 2, kWaitMs);
    const int fed = countOf(kInputData);
    controller->mfPausePlay();
    controller->mfContinuePlay();
    controller->slotPlayVideo(2);
    QTRY_COMPARE_WITH_TIMEOUT(overCount(), 3, kWaitMs);
    QCOMPARE(countOf(kInputData), fed + 3);
    QCOMPARE(FakeH264Play::chunks().mid(fed), bytesOf(store.image(), stepsOf(1024, 11024)));
}

void tst_PlayFragment::undeliverableIdIsRefused_data()
{
    QTest::addColumn<qint64>("id");
    QTest::newRow("beyond the last record") << qint64(4);
    QTest::newRow("zero") << qint64(0);
    QTest::newRow("negative") << qint64(-1);
    // Cut to 32 bits it would be fragment 1.
    QTest::newRow("beyond 32 bits") << (qint64(1) << 32) + 1;
}

void tst_PlayFragment::undeliverableIdIsRefused()
{
    QFETCH(qint64, id);
    CImageStore store(patternBytes(1 << 20), kFragments);
    QVERIFY(store.isValid());
    std::unique_ptr<PlayFragment> controller = makeController(store);

    controller->slotPlayVideo(1);
    QTRY_VERIFY_WITH_TIMEOUT(countOf(kInputData) >= 2, kWaitMs);
    QSignalSpy refused(controller.get(), &PlayFragment::signalPlayRefused);
    controller->slotPlayVideo(long(id));
    // The controller says why; the page tells the user.
    QCOMPARE(refused.count(), 1);
    QCOMPARE(refused.first().at(0).value<long>(), long(id));
    QCOMPARE(refused.first().at(1).toInt(), int(PlayFragment::kNotInStore));

    // The running play goes on undisturbed and still ends with one signalPlayIsOver().
    const int fed = countOf(kInputData);
    QTRY_VERIFY_WITH_TIMEOUT(countOf(kInputData) > fed + 1, kWaitMs);
    QCOMPARE(playTrace(false), QStringList({ kStartNote, kPlayLine }));
    controller->mfStopPlay();
    QTRY_COMPARE_WITH_TIMEOUT(overCount(), 1, kWaitMs);
    QCOMPARE(playTrace(false), QStringList({ kStartNote, kPlayLine, QStringLiteral("Stop"), kOverNote }));
    const QVector<QByteArray> fedChunks = FakeH264Play::chunks();
    QCOMPARE(fedChunks, bytesOf(store.image(), stepsOf(0, 409600).mid(0, fedChunks.size())));
}

void tst_PlayFragment::fragmentWithoutOpenSourceIsRefused()
{
    // The list is loaded but not the task: the store knows the fragment but has no reader for its source.
    CImageStore store(patternBytes(65536), { { { 0, 4096 } } }, false);
    QVERIFY(store.isValid());
    std::unique_ptr<PlayFragment> controller = makeController(store);

    QSignalSpy refused(controller.get(), &PlayFragment::signalPlayRefused);
    controller->slotPlayVideo(1);
    QCOMPARE(refused.count(), 1);
    QCOMPARE(refused.first().at(1).toInt(), int(PlayFragment::kSourceNotOpen));
    QTest::qWait(50);
    QCOMPARE(playTrace(false), QStringList());
}

// A fragment whose bytes cannot be read at all (here its extent lies past the end of its source) plays to its end
// with nothing fed, and the controller says why afterwards; one that fed bytes is not refused.
void tst_PlayFragment::fragmentThatCannotBeReadIsRefused()
{
    CImageStore store(patternBytes(65536), { { { 1 << 20, (1 << 20) + 8192 } }, { { 0, 8192 } } });
    QVERIFY(store.isValid());
    std::unique_ptr<PlayFragment> controller = makeController(store);
    QSignalSpy refused(controller.get(), &PlayFragment::signalPlayRefused);
    controller->slotPlayVideo(1);
    QTRY_COMPARE_WITH_TIMEOUT(overCount(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, kWaitMs);
    QCOMPARE(refused.first().at(0).value<long>(), 1L);
    QCOMPARE(refused.first().at(1).toInt(), int(PlayFragment::kUnreadable));

    controller->slotPlayVideo(2);
    QTRY_COMPARE_WITH_TIMEOUT(overCount(), 2, kWaitMs);
    QTest::qWait(50);
    QCOMPARE(refused.count(), 1);
}

void tst_PlayFragment::destroyingWhilePaused()
{
    CImageStore store(patternBytes(1 << 20), kFragments);
    QVERIFY(store.isValid());
    std::unique_ptr<PlayFragment> controller = makeController(store);

    controller->slotPlayVideo(1);
    QTRY_VERIFY_WITH_TIMEOUT(countOf(kInputData) >= 2, kWaitMs);
    controller->mfPausePlay();
    const int atPause = countOf(kInputData);
    QTest::qWait(150);
    controller.reset();

    // The feed is woken, ends with its own Stop, and only then is the stream torn down.
    QCOMPARE(playTrace(false),
        QStringList({ kStartNote, kPlayLine, QStringLiteral("Stop"), QStringLiteral("Stop"),
            QStringLiteral("CloseStream"), QStringLiteral("ReleasePort") }));
    QVERIFY(countOf(kInputData) <= atPause + 1);
}

QTEST_MAIN(tst_PlayFragment)
#include "tst_PlayFragment.moc"
