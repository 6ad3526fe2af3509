/*
 * Checks CFrameRecognizer against a table of hand-written cases and against ReferenceFrameFinder
 * on generated data. The generators build packed times that are awkward in the current time zone
 * and buffers full of broken headers; walk() then runs both finders over them and the steps are
 * compared one by one. The time zone is process-wide state that both decoders depend on, so it has
 * to be set before times are generated or decoded. Random data comes from seeded generators, so
 * changing the order of the draws changes the data that follows.
 */
#include <QRandomGenerator>
#include <QtTest>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "RecorderImageBuilder.h"
#include "scan/CFrameRecognizer.h"
#include "scan/ReferenceFrameFinder.h"

namespace {

// All that one findFrame() call hands back, compared as a whole so that out values left alone on
// failure are checked as well.
struct SResult
{
    bool bFound = false;
    int iPos = 0;
    int iLength = 0;
    quint32 uTime = 0;
};

bool operator==(const SResult& a, const SResult& b)
{
    return a.bFound == b.bFound && a.iPos == b.iPos && a.iLength == b.iLength && a.uTime == b.uTime;
}

QByteArray describe(const SResult& r)
{
    return QByteArray(r.bFound ? "found" : "not found") + " pos " + QByteArray::number(r.iPos) + " length "
        + QByteArray::number(r.iLength) + " time " + QByteArray::number(r.uTime);
}

// QCOMPARE picks this overload up by argument type to print a mismatch, and frees the text with
// delete[].
char* toString(const SResult& r)
{
    return qstrdup(describe(r).constData());
}

// Out values a search that finds nothing must leave as they were.
constexpr int kUntouched = -12345;
constexpr quint32 kUntouchedTime = 0xDEADBEEF;

// Presets the out values before the call, so a finder that writes a length or time without finding
// a frame is caught. The position is an exception: a failed search also reports one, the place
// where the next search should resume.
template <class Finder> SResult findOnce(const Finder& finder, const uchar* p, int n, int iGuard)
{
    SResult r;
    r.iPos = kUntouched;
    r.iLength = kUntouched;
    SFrameInfo info;
    info.uTime = kUntouchedTime;
    r.bFound = finder.findFrame(p, n, &r.iPos, &r.iLength, &info, iGuard);
    r.uTime = info.uTime;
    return r;
}

const uchar* bytesOf(const QByteArray& data)
{
    return reinterpret_cast<const uchar*>(data.constData());
}

// Calls the finder over the rest of the buffer again and again, as the fragment assembly does: past each found frame,
// or one byte past each found header so that every header the finder accepts is seen.
template <class Finder> QVector<SResult> walk(const Finder& finder, const QByteArray& data, int iGuard, bool bPastFrame)
{
    QVector<SResult> steps;
    int start = 0;
    while (start < data.size()) {
        SResult r = findOnce(finder, bytesOf(data) + start, data.size() - start, iGuard);
        // The finder counts from the start of the part it was given; walk() keeps positions from
        // the start of the whole buffer.
        r.iPos += start;
        steps.append(r);
        if (!r.bFound)
            break;
        // Both steps move forward by at least one byte, so the walk ends. An announced frame may
        // reach past the data, in which case the loop condition stops it.
        start = bPastFrame ? r.iPos + r.iLength : r.iPos + 1;
    }
    return steps;
}

// From the lowest bit up: six bits each for second and minute, five each for hour and day, four
// for the month and six for the year since 2000. 2014-07-05 03:03:59 gives 0x39CA30FB. Nothing is
// masked, so a value too large for its field spills into the next one.
quint32 pack(int year, int month, int day, int hour, int minute, int second)
{
    return quint32(second) | (quint32(minute) << 6) | (quint32(hour) << 12) | (quint32(day) << 17)
        | (quint32(month) << 22) | (quint32(year - 2000) << 26);
}

quint32 packFields(const struct tm& fields)
{
    // struct tm counts years from 1900 and months from 0. A year outside 2000 to 2063 wraps within
    // six bits, so 1999 comes out as 2063.
    return pack(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
}

void putLe32(uchar* p, quint32 v)
{
    for (int k = 0; k < 4; ++k)
        p[k] = uchar(v >> (8 * k));
}

// A winter noon: one UTC offset for days around in every zone tested, so mktime's state after it is known.
const quint32 kPrimer = pack(2014, 1, 15, 12, 0, 0);

void setZone(const QByteArray& zone)
{
    qputenv("TZ", zone);
    // localtime_r need not look at TZ again by itself, so without this call offsetAt() could go on
    // using the previous zone.
    tzset();
}

quint8 timedType(int iVersion)
{
    // The two type bytes change roles between versions: FD is time-stamped in version 7 and plain
    // in the others, FC the other way round.
    return iVersion == 7 ? 0xFD : 0xFC;
}

quint8 plainType(int iVersion)
{
    return iVersion == 7 ? 0xFC : 0xFD;
}

QByteArray plainHeader(quint8 type, quint32 length)
{
    QByteArray b(8, '\0');
    b[2] = 1;
    b[3] = char(type);
    // The stored length is that of the payload, low byte first; a finder reports 8 more for the
    // whole frame.
    putLe32(reinterpret_cast<uchar*>(b.data()) + 4, length);
    return b;
}

QByteArray timedHeader(quint8 type, quint32 packed, quint32 length)
{
    QByteArray b(16, '\0');
    b[2] = 1;
    b[3] = char(type);
    // Bytes 4 to 7 describe the picture here but are the length in a plain header, which matters
    // when a finder takes the type byte for the other kind.
    b[4] = 25;
    b[5] = char(352 / 8);
    b[6] = char(288 / 8);
    putLe32(reinterpret_cast<uchar*>(b.data()) + 8, packed);
    putLe32(reinterpret_cast<uchar*>(b.data()) + 12, length);
    return b;
}

QByteArray markerHeader(quint16 length)
{
    QByteArray b = QByteArray::fromHex("000001FA0E02");
    // Two length bytes, low one first: 16 is stored as 10 00 and makes a frame of 24 bytes.
    b.append(char(length & 0xFF)).append(char(length >> 8));
    return b;
}

QByteArray filler(int n)
{
    // AA is neither 00 nor 01, so filler can't begin or complete a start code.
    return QByteArray(n, char(0xAA));
}

// bytes, then filler up to n bytes
QByteArray padded(const QByteArray& bytes, int n)
{
    return bytes + filler(n - bytes.size());
}

constexpr quint32 kPacked = 0x39CA30FB; // 2014-07-05 03:03:59
constexpr quint32 kPackedUtc8 = 1404500639; // the same as seconds since 1970 at UTC+8

// One change of the zone's offset; before and after are seconds east of UTC, as in tm_gmtoff.
struct STransition
{
    time_t t = 0; // first second of the new offset
    long before = 0;
    long after = 0;
};

long offsetAt(time_t t)
{
    struct tm local;
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

// The current zone's offset changes from 2000 to 2063.
QVector<STransition> transitions()
{
    QVector<STransition> found;
    // 946684800 is 2000-01-01 00:00 UTC. The two extra days at both ends make room for local
    // clocks that run ahead of UTC or behind it.
    const time_t first = 946684800 - 2 * 86400;
    const time_t last = 2966342400 + 2 * 86400;
    // Offsets are compared half an hour apart, so two changes within one step would count as one,
    // or as none if they cancel out.
    const time_t step = 1800;
    long previous = offsetAt(first);
    for (time_t t = first; t < last; t += step) {
        const long next = offsetAt(t + step);
        if (next == previous)
            continue;
        time_t lo = t;
        time_t hi = t + step;
        // Halves the step while lo has the old offset and hi does not. From 1800 seconds it takes
        // at most 11 rounds to leave hi as the first second of the new offset.
        while (hi - lo > 1) {
            const time_t mid = lo + (hi - lo) / 2;
            (offsetAt(mid) == previous ? lo : hi) = mid;
        }
        found.append({ hi, previous, next });
        previous = next;
    }
    return found;
}

quint32 packedUtcFields(time_t t)
{
    struct tm fields;
    // Callers add an offset to t beforehand, so the UTC fields read as the wall clock at that
    // offset. This also yields local times the zone skips, which localtime_r could never return.
    gmtime_r(&t, &fields);
    return packFields(fields);
}

// Packed time stamps that matter for the current zone: the wall clocks around each offset change read with the
// offset before and after it (so repeated and skipped local times), around leap seconds, random calendar values
// including out-of-range fields, and random 32-bit values.
QVector<quint32> timePool(QRandomGenerator* pRng)
{
    QVector<quint32> pool;
    for (const STransition& change : transitions()) {
        for (int k = 0; k < 24; ++k) {
            // The first four rounds take the seconds from two before the change to one after it;
            // the other twenty fall at random within three hours on either side.
            const time_t d = k < 4 ? time_t(k - 2) : time_t(pRng->bounded(-3 * 3600, 3 * 3600));
            pool.append(packedUtcFields(change.t + d + change.before));
            pool.append(packedUtcFields(change.t + d + change.after));
        }
    }
    const int leapDays[][3]
        = { { 2005, 12, 31 }, { 2008, 12, 31 }, { 2012, 6, 30 }, { 2015, 6, 30 }, { 2016, 12, 31 } };
    for (const auto& day : leapDays) {
        // Runs past 59 up to 63, the most six bits hold, so it covers second 60 and the
        // overflowing values after it.
        for (int s = 40; s < 64; ++s)
            pool.append(pack(day[0], day[1], day[2], 23, 59, s));
        // the local hours around the leap second, where the zone counts them
        struct tm fields;
        std::memset(&fields, 0, sizeof fields);
        fields.tm_year = day[0] - 1900;
        fields.tm_mon = day[1] - 1;
        fields.tm_mday = day[2];
        fields.tm_hour = 23;
        fields.tm_min = 59;
        fields.tm_sec = 59;
        // The second after 23:59:59 UTC, where a zone that counts leap seconds has its extra one.
        const time_t leap = timegm(&fields) + 1;
        for (int k = 0; k < 40; ++k) {
            // Eight times from four seconds before to three after the leap second, then random
            // ones within four hours.
            const time_t t = leap + (k < 8 ? k - 4 : pRng->bounded(-4 * 3600, 4 * 3600));
            localtime_r(&t, &fields);
            pool.append(packFields(fields));
        }
    }
    for (int k = 0; k < 3000; ++k) {
        // The bounds are the field widths, not the calendar, so months 0 and 13 to 15, day 0 and
        // hours 24 to 31 turn up as well.
        pool.append(pack(2000 + pRng->bounded(64), pRng->bounded(16), pRng->bounded(32), pRng->bounded(32),
            pRng->bounded(64), pRng->bounded(64)));
        pool.append(pRng->generate());
    }
    // The same wall clock with the carry left in a lower field (05:02:01 as 05:01:61, 05:02:10 as 04:62:10, day 5
    // 00:10 as day 4 24:10) reaches the hour before through mktime's normalising.
    const auto addAliases = [&pool](int iUpperShift, int iUpperBits, int iLowerShift, quint32 carry) {
        // Runs backwards by index because the loop appends to the pool it reads: new entries land
        // behind the index and are not visited in the same pass, and an index stays usable when
        // the vector reallocates.
        for (int i = pool.size() - 1; i >= 0; --i) {
            const quint32 v = pool.at(i);
            const quint32 upper = (v >> iUpperShift) & ((1u << iUpperBits) - 1);
            const quint32 lower = (v >> iLowerShift) & ((1u << (iUpperShift - iLowerShift)) - 1);
            // The upper field must be above 0 so that taking one from it borrows nothing. A lower
            // value below 4 keeps the sum inside its field: 60 + 3 = 63 just fits six bits, and 24
            // + 3 = 27 fits five.
            if (upper > 0 && lower < 4)
                pool.append(v - (1u << iUpperShift) + (carry << iLowerShift));
        }
    };
    // The passes build on each other: the later ones also see the aliases added before them, so
    // one value can carry in several fields at once.
    addAliases(17, 5, 12, 24); // day and hour
    addAliases(12, 5, 6, 60); // hour and minute
    addAliases(6, 6, 0, 60); // minute and second
    pool.append(kPacked);
    // Zero and all ones put every field at its lowest and highest value, including month 0 and day
    // 0.
    pool.append(0);
    pool.append(0xFFFFFFFF);
    return pool;
}

// Runs of consecutive seconds from pool values, the way a recording's time stamps come.
QVector<quint32> timeSequence(const QVector<quint32>& pool, int iCount, QRandomGenerator* pRng)
{
    QVector<quint32> seq;
    while (seq.size() < iCount) {
        quint32 value = pool.at(pRng->bounded(pool.size()));
        // About a third of the draws start a run of 1 to 199 values, the rest stand alone.
        const int run = pRng->bounded(3) == 0 ? pRng->bounded(1, 200) : 1;
        for (int k = 0; k < run; ++k) {
            seq.append(value);
            // After 63 the field returns to 0 with the minute unchanged, so a long run also jumps
            // back in time.
            value = (value & ~0x3Fu) | ((value + 1) & 0x3F); // seconds field only, up to 63
        }
    }
    return seq;
}

// Header-shaped bytes everywhere: every type byte, lengths at and around the bounds, marker prefixes cut short,
// headers cut short, zero runs (00 00 00 01) and noise.
QByteArray nearMissBuffer(int iSize, const QVector<quint32>& times, QRandomGenerator* pRng)
{
    // Includes both sides of the limits 1 and 512000. Values from 0x80000000 up would turn
    // negative if a finder read the length as a signed number.
    static const quint32 kLengths[] = { 0, 1, 2, 7, 8, 15, 16, 99, 100, 101, 511999, 512000, 512001, 0x00100000,
        0x7FFFFFFF, 0x80000000, 0xFFFFFFFF };
    const auto anyLength = [&]() {
        return pRng->bounded(3) == 0 ? quint32(pRng->bounded(1, 400))
                                     : kLengths[pRng->bounded(int(std::size(kLengths)))];
    };
    QByteArray b;
    // One round appends at most 39 bytes, so the buffer can end a little past iSize but stays
    // within the reserve.
    b.reserve(iSize + 64);
    while (b.size() < iSize) {
        const int kind = pRng->bounded(10);
        if (kind == 0) {
            b.append(pRng->bounded(1, 24), '\0');
            continue;
        }
        if (kind == 1) {
            for (int k = pRng->bounded(1, 40); k > 0; --k)
                b.append(char(pRng->bounded(256)));
            continue;
        }
        uchar token[16] = { 0, 0, 1 };
        static const uchar kTypes[] = { 0xFA, 0xFC, 0xFD };
        token[3] = pRng->bounded(4) == 0 ? uchar(pRng->bounded(256)) : kTypes[pRng->bounded(3)];
        if (token[3] == 0xFA) {
            token[4] = pRng->bounded(4) == 0 ? uchar(pRng->bounded(256)) : 0x0E;
            token[5] = pRng->bounded(4) == 0 ? uchar(pRng->bounded(256)) : 0x02;
            token[6] = uchar(pRng->bounded(256));
            // Half of the markers get a high length byte of 0 and so stay below 264 bytes in all;
            // longer ones would make a walk past frames jump over much of the buffer.
            token[7] = pRng->bounded(2) == 0 ? 0 : uchar(pRng->bounded(256));
        } else {
            // Bytes 4 to 7 are the length if the type byte means a plain frame, bytes 12 to 15 if
            // it means a time-stamped one, so the same token tests both versions.
            putLe32(token + 4, anyLength());
            putLe32(token + 8, times.at(pRng->bounded(times.size())));
            putLe32(token + 12, anyLength());
        }
        // A quarter of the tokens are cut to 3 to 15 bytes, so what follows supplies the rest of
        // the header.
        const int length = pRng->bounded(4) == 0 ? pRng->bounded(3, 16) : 16;
        b.append(reinterpret_cast<const char*>(token), length);
    }
    return b;
}

QByteArray randomBuffer(int iSize, QRandomGenerator* pRng)
{
    QByteArray b(iSize, '\0');
    // Fills whole 32-bit words; a size not divisible by four would leave its last bytes zero.
    pRng->fillRange(reinterpret_cast<quint32*>(b.data()), iSize / 4);
    return b;
}

// Random bytes from the alphabet of headers, so start codes and in-range lengths are frequent.
QByteArray biasedBuffer(int iSize, QRandomGenerator* pRng)
{
    // Repeats set the odds: 8 of the 17 entries are 00 and 3 are 01, so 00 00 01 comes up often.
    static const uchar kAlphabet[] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0xFA, 0xFC, 0xFD, 0x0E, 0x02, 0x10 };
    QByteArray b(iSize, '\0');
    for (char& c : b)
        c = pRng->bounded(5) == 0 ? char(pRng->bounded(256))
                                  : char(kAlphabet[pRng->bounded(int(std::size(kAlphabet)))]);
    return b;
}

qint64 utcSeconds(int year, int month, int day, int hour, int minute)
{
    struct tm fields;
    std::memset(&fields, 0, sizeof fields);
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    // timegm reads the fields as UTC whatever TZ says, so the result doesn't depend on the current
    // zone.
    return qint64(timegm(&fields));
}

} // namespace

// Qt Test calls initTestCase() once, then init() and cleanup() around each row of a test. A slot
// ending in _data supplies the rows for the test of the same name.
class tst_CFrameRecognizer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cases_data();
    void cases();
    void decodesPackedTime_data();
    void decodesPackedTime();
    void timesAgree_data();
    void timesAgree();
    void walksAgree_data();
    void walksAgree();
    void smallRangesAgree();

private:
    void addZoneRows(bool bAll);
    void enterZone(const QByteArray& zone, const QString& strZoneFile);
    void compareWalks(const QByteArray& data, const char* pWhat);

    // recorder images built from the fixture streams: name, bytes
    QVector<QPair<QByteArray, QByteArray>> m_images;
};

void tst_CFrameRecognizer::initTestCase()
{
    // Set here as well because init() has not run yet when the images are built.
    setZone("CST-8");
    // Recordings from two minutes before 02:00 of the wall clock (at UTC+8) on the days Berlin repeats and skips
    // that hour, so that the walks in that zone meet both.
    const struct
    {
        int iVersion;
        // 17:58 UTC is 01:58 the next day at UTC+8, so the recordings begin on 2014-10-26 and
        // 2014-03-30.
        qint64 i64Start;
    } images[] = { { 7, utcSeconds(2014, 10, 25, 17, 58) }, { 9, utcSeconds(2014, 3, 29, 17, 58) } };
    for (const auto& image : images) {
        // The extra 4321 bytes make the image end at an uneven offset instead of on a block
        // boundary.
        SImageOptions options = SImageOptions::sized(image.iVersion, 6 * 1024 * 1024 + 4321, quint64(image.iVersion));
        options.i64StartTime = image.i64Start;
        options.iMaxRecordingSeconds = 120;
        options.iMaxGapSeconds = 300;
        RecorderImageBuilder builder(options);
        QByteArray bytes;
        ImageTruth truth;
        QVERIFY2(builder.buildMemory(&bytes, &truth), qPrintable(builder.errorString()));
        // An image without recordings would let the walks agree without having met a real frame.
        QVERIFY(!truth.recordings.isEmpty());
        m_images.append({ "recorder image v" + QByteArray::number(image.iVersion), bytes });
    }
}

void tst_CFrameRecognizer::init()
{
    // The expected seconds in the tables hold at UTC+8, while the zone tests switch TZ for the
    // whole process.
    setZone("CST-8");
}

void tst_CFrameRecognizer::cleanup()
{
    setZone("CST-8");
}

void tst_CFrameRecognizer::cases_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("guard");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("length");
    QTest::addColumn<uint>("time");

    // The guard is the number of bytes at the end that a search leaves alone: position i is
    // examined while i + guard < n. The rows below pin it at 100 for the default and 7 for the
    // tail.
    const int kNormal = CFrameRecognizer::kDefaultGuard;
    const int kTail = CFrameRecognizer::kTailGuard;
    for (int v : { 7, 8, 9 }) {
        const QByteArray tag = "v" + QByteArray::number(v) + ": ";
        const auto row
            = [&](const char* pName) -> QTestData& { return QTest::newRow(QByteArray(tag + pName).constData()); };
        const quint8 t = timedType(v);
        const quint8 p = plainType(v);

        // With 101 bytes, 0 + 100 < 101 holds for position 0 alone. The length is 10 bytes of
        // payload and 8 of header.
        row("101 bytes examine position 0") << v << padded(plainHeader(p, 10), 101) << kNormal << true << 0 << 18 << 0u;
        row("100 bytes examine nothing") << v << padded(plainHeader(p, 10), 100) << kNormal << false << 0 << kUntouched
                                         << kUntouchedTime;
        // The header at position 1 falls under the guard, and the search reports 101 - 100 = 1, so
        // a search resumed there still finds it.
        row("101 bytes leave position 1") << v << padded(filler(1) + plainHeader(p, 10), 101) << kNormal << false << 1
                                          << kUntouched << kUntouchedTime;
        row("nothing in 300 bytes reports 200")
            << v << filler(300) << kNormal << false << 200 << kUntouched << kUntouchedTime;

        // 00 00 01 FD, bytes 4-7 a plain length of 32, bytes 12-15 = 00 10 00 00
        const QByteArray fd = QByteArray::fromHex("000001FD20000000FB30CA3900100000");
        // The same bytes mean two things: version 7 takes bytes 12 to 15 as 4096 and adds 16, the
        // others take bytes 4 to 7 as 32 and add 8.
        if (v == 7)
            row("FD with 00 10 00 00 is time-stamped")
                << v << padded(fd, 200) << kNormal << true << 0 << 4112 << kPackedUtc8;
        else
            row("FD with 00 10 00 00 is plain") << v << padded(fd, 200) << kNormal << true << 0 << 40 << 0u;
        // Bytes 4 to 7 are a real picture description here, and read as a plain length they give
        // 2370585, above the limit of 512000.
        const QByteArray fdWide = QByteArray::fromHex("000001FD192C2400FB30CA3900100000");
        if (v != 7)
            row("FD with picture bytes 4-7 is no plain frame")
                << v << padded(fdWide, 200) << kNormal << false << 100 << kUntouched << kUntouchedTime;

        row("time-stamped frame") << v << padded(timedHeader(t, kPacked, 300), 200) << kNormal << true << 0 << 316
                                  << kPackedUtc8;
        const QByteArray next = plainHeader(p, 5);
        // A header with a bad length must not end the search. The next one stands at 16 + 24 = 40
        // and announces 5 + 8 = 13 bytes.
        row("time-stamped length 0 goes on")
            << v << padded(timedHeader(t, kPacked, 0) + filler(24) + next, 200) << kNormal << true << 40 << 13 << 0u;
        row("time-stamped length 512001 goes on")
            << v << padded(timedHeader(t, kPacked, 512001) + filler(24) + next, 200) << kNormal << true << 40 << 13
            << 0u;
        row("time-stamped length 1") << v << padded(timedHeader(t, kPacked, 1), 200) << kNormal << true << 0 << 17
                                     << kPackedUtc8;
        // The reported length is what the header announces, 512000 + 16, though the buffer holds
        // 200 bytes; a frame may end beyond the range searched.
        row("time-stamped length 512000")
            << v << padded(timedHeader(t, kPacked, 512000), 200) << kNormal << true << 0 << 512016 << kPackedUtc8;
        row("plain length 0 goes on") << v << padded(plainHeader(p, 0) + filler(32) + next, 200) << kNormal << true
                                      << 40 << 13 << 0u;
        row("plain length 512001 goes on")
            << v << padded(plainHeader(p, 512001) + filler(32) + next, 200) << kNormal << true << 40 << 13 << 0u;
        row("plain length 1") << v << padded(plainHeader(p, 1), 200) << kNormal << true << 0 << 9 << 0u;
        row("plain length 512000") << v << padded(plainHeader(p, 512000), 200) << kNormal << true << 0 << 512008 << 0u;

        row("marker of 24 bytes") << v << padded(markerHeader(16), 200) << kNormal << true << 0 << 24 << 0u;
        // Unlike the other two kinds, a marker with an empty payload is accepted, as a bare header
        // of 8 bytes.
        row("marker length 0") << v << padded(markerHeader(0), 200) << kNormal << true << 0 << 8 << 0u;
        row("marker length 65535") << v << padded(markerHeader(0xFFFF), 200) << kNormal << true << 0 << 65543 << 0u;
        // This row and the next two change the bytes after FA; a marker needs both 0E and 02
        // there.
        row("FA 0E 03 is no frame") << v << padded(QByteArray::fromHex("000001FA0E031000"), 200) << kNormal << false
                                    << 100 << kUntouched << kUntouchedTime;
        row("FA 0F 02 is no frame") << v << padded(QByteArray::fromHex("000001FA0F021000"), 200) << kNormal << false
                                    << 100 << kUntouched << kUntouchedTime;
        row("FA then zeros is no frame") << v << padded(QByteArray::fromHex("000001FA00000000"), 200) << kNormal
                                         << false << 100 << kUntouched << kUntouchedTime;
        // The marker stops after five bytes and filler follows, so the search has to go on to the
        // plain header at 5 + 5 = 10.
        row("cut marker, then a frame") << v << padded(QByteArray::fromHex("000001FA0E") + filler(5) + next, 200)
                                        << kNormal << true << 10 << 13 << 0u;
        row("other type byte is no frame") << v << padded(QByteArray::fromHex("0000016588840010"), 200) << kNormal
                                           << false << 100 << kUntouched << kUntouchedTime;
        // At position 0 the third byte is still 00, so the start code is the one at position 1.
        row("four-byte start code") << v << padded(QByteArray(1, '\0') + plainHeader(p, 10), 200) << kNormal << true
                                    << 1 << 18 << 0u;
        row("first header wins") << v << padded(plainHeader(p, 1000) + markerHeader(16), 200) << kNormal << true << 0
                                 << 1008 << 0u;

        // The range has 30 bytes, and 22 + 7 < 30 makes 22 the last position examined; exactly 8
        // bytes remain there, enough for a plain header.
        row("tail: plain header ends at range end")
            << v << filler(22) + plainHeader(p, 10) << kTail << true << 22 << 18 << 0u;
        row("tail: marker ends at range end") << v << filler(22) + markerHeader(16) << kTail << true << 22 << 24 << 0u;
        row("tail: time-stamped header ends at range end")
            << v << filler(14) + timedHeader(t, kPacked, 10) << kTail << true << 14 << 26 << kPackedUtc8;
        // A time-stamped header needs 16 bytes. With 15 left it is passed over without reading its
        // length, and the search ends at 30 - 7 = 23.
        row("tail: time-stamped type with 15 bytes left") << v << filler(15) + timedHeader(t, kPacked, 10).left(15)
                                                          << kTail << false << 23 << kUntouched << kUntouchedTime;
        row("tail: time-stamped type with 8 bytes left") << v << filler(22) + timedHeader(t, kPacked, 10).left(8)
                                                         << kTail << false << 23 << kUntouched << kUntouchedTime;
        row("tail: 7 bytes left are not examined")
            << v << filler(23) + plainHeader(p, 10).left(7) << kTail << false << 23 << kUntouched << kUntouchedTime;
        // A range no longer than the guard reports position 0, not a negative one.
        row("tail: 7-byte range") << v << plainHeader(p, 10).left(7) << kTail << false << 0 << kUntouched
                                  << kUntouchedTime;
        row("tail: empty range") << v << QByteArray() << kTail << false << 0 << kUntouched << kUntouchedTime;
        // The range has 30 + 8 + 92 = 130 bytes, so the header at 30 is the first position left
        // alone.
        row("normal guard leaves the last 100 bytes") << v << filler(30) + plainHeader(p, 10) + filler(92) << kNormal
                                                      << false << 30 << kUntouched << kUntouchedTime;
    }
}

void tst_CFrameRecognizer::cases()
{
    QFETCH(int, version);
    QFETCH(QByteArray, data);
    QFETCH(int, guard);
    QFETCH(bool, found);
    QFETCH(int, pos);
    QFETCH(int, length);
    QFETCH(uint, time);

    const SResult expected { found, pos, length, time };
    // an exact-size copy, so that a read past the range shows under the address sanitizer
    std::unique_ptr<uchar[]> range(new uchar[size_t(qMax(1, data.size()))]);
    std::memcpy(range.get(), data.constData(), size_t(data.size()));
    QCOMPARE(findOnce(CFrameRecognizer(version), range.get(), data.size(), guard), expected);
    // The reference has to meet the same table, since the other tests take its answers as correct.
    QCOMPARE(findOnce(ReferenceFrameFinder(version), range.get(), data.size(), guard), expected);
}

void tst_CFrameRecognizer::decodesPackedTime_data()
{
    QTest::addColumn<uint>("packed");
    QTest::addColumn<uint>("seconds");
    QTest::addColumn<QString>("local");

    QTest::newRow("2014-07-05 03:03:59") << uint(kPacked) << kPackedUtc8 << QStringLiteral("2014-07-05 03:03:59");
    // Midnight at UTC+8 is 16:00 UTC of the day before, so the seconds lie 28800 below those of
    // midnight UTC.
    QTest::newRow("first second of 2000")
        << pack(2000, 1, 1, 0, 0, 0) << 946656000u << QStringLiteral("2000-01-01 00:00:00");
    QTest::newRow("last second of 2063") << pack(2063, 12, 31, 23, 59, 59) << 2966342399u
                                         << QStringLiteral("2063-12-31 23:59:59");
    // 63 seconds are 1 minute 3, and 63 + 1 minutes are 1 hour 4, which turns 03:63:63 into
    // 04:04:03.
    QTest::newRow("minute 63 second 63 carry")
        << pack(2014, 7, 5, 3, 63, 63) << 1404504243u << QStringLiteral("2014-07-05 04:04:03");
    QTest::newRow("month 0 is December before")
        << pack(2014, 0, 5, 3, 3, 59) << 1386183839u << QStringLiteral("2013-12-05 03:03:59");
}

void tst_CFrameRecognizer::decodesPackedTime()
{
    QFETCH(uint, packed);
    QFETCH(uint, seconds);
    QFETCH(QString, local);

    QCOMPARE(CFrameRecognizer::decodeTime(packed), seconds);
    QCOMPARE(ReferenceFrameFinder::decodeTime(packed), seconds);
    // Converting the expected seconds back to local time checks the table's own columns against
    // each other.
    const time_t t = time_t(seconds);
    struct tm fields;
    QVERIFY(localtime_r(&t, &fields) != nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
    QCOMPARE(QString::fromLatin1(text), local);
}

void tst_CFrameRecognizer::addZoneRows(bool bAll)
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("zoneFile");

    // A null file marks a zone spelled out as a rule in TZ itself, which needs no tzdata on the
    // machine.
    const auto row = [](const char* pZone, const char* pFile) {
        QTest::newRow(pZone) << QByteArray(pZone) << (pFile ? QString::fromLatin1(pFile) : QString());
    };
    row("CST-8", nullptr);
    row("Europe/Berlin", "Europe/Berlin");
    // summer time 23 hours ahead, changing at 01:30 and 22:45
    row("AAA+3BBB-20,M3.5.0/1:30,M10.5.0/22:45", nullptr);
    // walksAgree() stops here with three zones, as it repeats its large buffers for each;
    // timesAgree() runs through the whole list.
    if (!bAll)
        return;
    // changes at 00:01 local time until 2011
    row("America/St_Johns", "America/St_Johns");
    // half-hour daylight saving time
    row("Australia/Lord_Howe", "Australia/Lord_Howe");
    // offset changes without daylight saving time (2011, 2014)
    row("Europe/Moscow", "Europe/Moscow");
    // a skipped day (2011-12-30)
    row("Pacific/Apia", "Pacific/Apia");
    // leap seconds counted: east of, at and west of Greenwich they fall at different places in the hour
    row("right/Europe/Berlin", "right/Europe/Berlin");
    row("right/UTC", "right/UTC");
    row("right/America/New_York", "right/America/New_York");
}

void tst_CFrameRecognizer::enterZone(const QByteArray& zone, const QString& strZoneFile)
{
    if (!strZoneFile.isEmpty())
        QVERIFY2(QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + strZoneFile), "tzdata is missing");
    // CST-8 and right/UTC keep one offset throughout, so the check for changes leaves them out.
    setZone(zone);
    // a zone glibc cannot read is UTC without a word: make sure this one changes its offset
    if (zone != "CST-8" && zone != "right/UTC")
        QVERIFY(!transitions().isEmpty());
}

void tst_CFrameRecognizer::timesAgree_data()
{
    addZoneRows(true);
}

void tst_CFrameRecognizer::timesAgree()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, zoneFile);
    enterZone(zone, zoneFile);
    // A failed QVERIFY in enterZone() returns from that helper alone, so the caller has to stop by
    // itself.
    if (QTest::currentTestFailed())
        return;

    QRandomGenerator rng(20140705);
    const QVector<quint32> pool = timePool(&rng);
    const QVector<quint32> seq = timeSequence(pool, 40000, &rng);

    QVector<quint32> want;
    // The two decoders run one after the other, not in turns, and both start from kPrimer. What
    // mktime returns for a repeated hour can depend on the call before it, so both must see the
    // same values in the same order.
    ReferenceFrameFinder::decodeTime(kPrimer);
    for (quint32 packed : seq)
        want.append(ReferenceFrameFinder::decodeTime(packed));
    QVector<quint32> got;
    CFrameRecognizer::decodeTime(kPrimer);
    for (quint32 packed : seq)
        got.append(CFrameRecognizer::decodeTime(packed));
    // Compared after both runs are complete, so that no other time conversion comes between two
    // decodes.
    for (int i = 0; i < seq.size(); ++i) {
        if (got.at(i) != want.at(i))
            QFAIL(qPrintable(QStringLiteral("packed 0x%1 (step %2): %3, mktime %4")
                                 .arg(seq.at(i), 8, 16, QLatin1Char('0'))
                                 .arg(i)
                                 .arg(got.at(i))
                                 .arg(want.at(i))));
    }
}

void tst_CFrameRecognizer::walksAgree_data()
{
    addZoneRows(false);
}

void tst_CFrameRecognizer::compareWalks(const QByteArray& data, const char* pWhat)
{
    // Covers eight walks per buffer: two versions, two guards and two ways of stepping. Version 8
    // stands for the versions other than 7.
    for (int version : { 7, 8 }) {
        const CFrameRecognizer fast(version);
        const ReferenceFrameFinder plain(version);
        for (int guard : { int(CFrameRecognizer::kDefaultGuard), int(CFrameRecognizer::kTailGuard) }) {
            for (bool bPastFrame : { true, false }) {
                ReferenceFrameFinder::decodeTime(kPrimer);
                const QVector<SResult> want = walk(plain, data, guard, bPastFrame);
                CFrameRecognizer::decodeTime(kPrimer);
                const QVector<SResult> got = walk(fast, data, guard, bPastFrame);
                const QByteArray where = QByteArray(pWhat) + ", version " + QByteArray::number(version) + ", guard "
                    + QByteArray::number(guard) + (bPastFrame ? ", past frames" : ", every header");
                // Compares the steps both walks have in common first, so a failure names the
                // earliest one that differs; a mere difference in number is reported after that.
                for (int i = 0; i < qMin(want.size(), got.size()); ++i) {
                    if (!(got.at(i) == want.at(i)))
                        QFAIL(QByteArray(where + ", step " + QByteArray::number(i) + ": " + describe(got.at(i))
                            + "; reference " + describe(want.at(i)))
                                  .constData());
                }
                QVERIFY2(got.size() == want.size(), where.constData());
            }
        }
    }
}

void tst_CFrameRecognizer::walksAgree()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, zoneFile);
    enterZone(zone, zoneFile);
    if (QTest::currentTestFailed())
        return;

    // Seeding with the zone's name gives each row its own data.
    QRandomGenerator rng(qHash(zone));
    const QVector<quint32> times = timePool(&rng);
    compareWalks(nearMissBuffer(1 << 20, times, &rng), "near misses");
    compareWalks(biasedBuffer(1 << 20, &rng), "header alphabet");
    compareWalks(randomBuffer(4 << 20, &rng), "random");
    // A megabyte of zeros before a single header. Version 7 finds a frame of 26 bytes there;
    // version 8 reads FD as plain, gets a length above the limit and finds nothing.
    compareWalks(QByteArray(1 << 20, '\0') + timedHeader(0xFD, kPacked, 10) + QByteArray(200, '\0'), "zeros");

    // The images were built at UTC+8, but their stamps are now decoded in this row's zone.
    for (const auto& image : m_images)
        compareWalks(image.second, image.first.constData());
}

void tst_CFrameRecognizer::smallRangesAgree()
{
    QRandomGenerator rng(7);
    QVector<quint32> times;
    // The last value sets all six fields to their highest, which is 0xFFFFFFFF.
    times << kPacked << pack(2014, 10, 26, 2, 30, 0) << pack(2063, 15, 31, 31, 63, 63);
    const QByteArray sources[] = { nearMissBuffer(1 << 16, times, &rng), biasedBuffer(1 << 16, &rng),
        m_images.first().second.mid(2 << 20, 1 << 16) };
    for (const QByteArray& source : sources) {
        // Starts lie below size - 320, rounded down to a multiple of 64, plus at most 63. Even
        // with the longest range of 240 bytes the copy stays inside the source.
        for (int k = 0; k < 640; ++k) {
            // every start alignment, ten times over
            const int start = (rng.bounded(source.size() - 320) & ~63) + k % 64;
            // lengths around both guards and past a few vector steps
            for (int n = 0; n <= 240; ++n) {
                // Allocated at exactly n bytes, so that the address sanitizer notices a read past
                // the end; an empty range still gets one byte.
                std::unique_ptr<uchar[]> range(new uchar[size_t(qMax(1, n))]);
                std::memcpy(range.get(), source.constData() + start, size_t(n));
                for (int version : { 7, 8 }) {
                    for (int guard : { int(CFrameRecognizer::kDefaultGuard), int(CFrameRecognizer::kTailGuard) }) {
                        const SResult got = findOnce(CFrameRecognizer(version), range.get(), n, guard);
                        const SResult want = findOnce(ReferenceFrameFinder(version), range.get(), n, guard);
                        if (!(got == want))
                            QFAIL(QByteArray("start " + QByteArray::number(start) + " n " + QByteArray::number(n)
                                + " version " + QByteArray::number(version) + " guard " + QByteArray::number(guard)
                                + ": " + describe(got) + "; reference " + describe(want))
                                      .constData());
                    }
                }
            }
        }
    }
}

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(tst_CFrameRecognizer)
#include "tst_CFrameRecognizer.moc"
