#include "Save/CScrambler.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QTest>

namespace {

QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (char& byte : data)
        byte = char(random.bounded(256));
    return data;
}

} // namespace

class TestCScrambler : public QObject
{
    Q_OBJECT

private slots:
    void tablesArePermutationAndInverse();
    void unscrambleInvertsScrambleAtEveryOffsetAndLength();
    void chunksReadBackLikeTheBuffersWritten();
    void scramblingChangesEveryBlock();
    void formatIsStable();
};

void TestCScrambler::tablesArePermutationAndInverse()
{
    const CScrambler scrambler;
    bool seen[256] = {};
    int fixedPoints = 0;
    for (int i = 0; i < 256; ++i) {
        const quint8 mapped = scrambler.mfTable()[i];
        QVERIFY2(!seen[mapped], qPrintable(QStringLiteral("value %1 appears twice").arg(mapped)));
        seen[mapped] = true;
        QCOMPARE(int(scrambler.mfInverse()[mapped]), i);
        fixedPoints += mapped == i;
    }
    QVERIFY(fixedPoints < 8);
}

// Every start block of a buffer and every length up to its end, odd tails included.
void TestCScrambler::unscrambleInvertsScrambleAtEveryOffsetAndLength()
{
    const CScrambler scrambler;
    const QByteArray original = randomBytes(96, 1);
    for (int start = 0; start < original.size(); start += 16) {
        for (int length = 0; start + length <= original.size(); ++length) {
            QByteArray data = original;
            scrambler.mfScramble(data.data() + start, length);
            QCOMPARE(data.left(start), original.left(start));
            QCOMPARE(data.mid(start + length), original.mid(start + length));
            scrambler.mfUnscramble(data.data() + start, length);
            QVERIFY2(data == original, qPrintable(QStringLiteral("start %1, length %2").arg(start).arg(length)));
        }
    }
}

// The writer scrambles 48-byte records and extent lists one by one; the reader unscrambles a chunk starting at any
// multiple of 16 and possibly ending inside a block. The whole blocks must come back.
void TestCScrambler::chunksReadBackLikeTheBuffersWritten()
{
    const CScrambler scrambler;
    const QByteArray original = randomBytes(48 * 7, 2);
    QByteArray file = original;
    for (int at = 0; at < file.size(); at += 48)
        scrambler.mfScramble(file.data() + at, 48);
    for (int start = 0; start < file.size(); start += 16) {
        for (int length = 1; start + length <= file.size(); ++length) {
            QByteArray chunk = file.mid(start, length);
            scrambler.mfUnscramble(chunk.data(), chunk.size());
            const int whole = length - length % 16;
            QVERIFY2(chunk.left(whole) == original.mid(start, whole),
                qPrintable(QStringLiteral("start %1, length %2").arg(start).arg(length)));
        }
    }
}

void TestCScrambler::scramblingChangesEveryBlock()
{
    const CScrambler scrambler;
    QByteArray zeros(64, '\0');
    scrambler.mfScramble(zeros.data(), zeros.size());
    for (int block = 0; block < 4; ++block)
        QVERIFY(zeros.mid(block * 16, 16) != QByteArray(16, '\0'));

    // One changed input byte changes more than that byte of its block.
    QByteArray a = randomBytes(16, 3);
    QByteArray b = a;
    b[5] = char(b[5] ^ 0x01);
    scrambler.mfScramble(a.data(), a.size());
    scrambler.mfScramble(b.data(), b.size());
    int differing = 0;
    for (int i = 0; i < 16; ++i)
        differing += a[i] != b[i];
    QVERIFY(differing > 1);
}

// Stored scans must stay readable: the transform is part of the file format.
void TestCScrambler::formatIsStable()
{
    const CScrambler scrambler;
    QByteArray block = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    scrambler.mfScramble(block.data(), block.size());
    QCOMPARE(block.toHex(), QByteArray("89875611c2e6a7a4f521227a10c5fa58"));
}

QTEST_GUILESS_MAIN(TestCScrambler)
#include "tst_CScrambler.moc"
