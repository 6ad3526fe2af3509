/*
 * Keeps a log of scan runs, unreadable areas and written outputs, as one compact JSON object per
 * line. The mfRecord methods build an event and hand it to mfAppend(), which adds it at the end of
 * the file; no line is ever changed. mfLoad() replays the lines in order, so their order carries
 * meaning: an end closes the run started last, and a later output of the same path replaces the
 * earlier one. Damaged or unknown lines are passed over, and areas and id ranges are joined once
 * everything is read.
 */
#include "Save/CScanJournal.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>

namespace {

// Ranges in one output line: a thousand of the longest ([2147483647,2147483647], 24 bytes) beside a path of
// kMaxPathLength characters that all need escaping (6 bytes each) stay below kMaxLineLength.
constexpr int kRangesPerLine = 1000;
constexpr int kMaxFormatLength = 16;

// A clock set before 1970 gives 0, and one past the 32-bit range gives the largest value.
quint32 now()
{
    return quint32(qBound<qint64>(0, QDateTime::currentSecsSinceEpoch(), 0xFFFFFFFFll));
}

// A missing or non-numeric value reads as 0. The bounds come before the cast because converting a
// double outside the target's range is undefined.
quint32 toTime(const QJsonValue& value)
{
    return quint32(qBound(0.0, value.toDouble(), 4294967295.0));
}

qint64 toOffset(const QJsonValue& value)
{
    // Doubles hold byte offsets exactly up to 2^53 (8 PiB).
    return qint64(qBound(0.0, value.toDouble(), 9007199254740992.0));
}

// Compact JSON holds no raw line break, since those inside strings are escaped, so the newline
// added here reliably ends the record.
QByteArray line(const QJsonObject& event)
{
    return QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
}

// Sorts by source and start, then merges areas that overlap or touch. Ends are excluded, so 0-512
// and 512-1024 on one source become 0-1024. Taking the larger end keeps an area that lies inside
// another from shortening it.
void joinAreas(QVector<SUnreadableArea>* pAreas)
{
    std::sort(pAreas->begin(), pAreas->end(), [](const SUnreadableArea& a, const SUnreadableArea& b) {
        return a.iSource != b.iSource ? a.iSource < b.iSource : a.i64Start < b.i64Start;
    });
    QVector<SUnreadableArea> joined;
    for (const SUnreadableArea& area : qAsConst(*pAreas)) {
        if (!joined.isEmpty() && joined.last().iSource == area.iSource && area.i64Start <= joined.last().i64End)
            joined.last().i64End = std::max(joined.last().i64End, area.i64End);
        else
            joined.append(area);
    }
    *pAreas = joined;
}

// Both ends of an id range are included, so neighbours merge as well: 1-3 and 4-6 become 1-6,
// while 1-3 and 5-6 stay apart. The sum is made in 64 bits because iLast may be the largest
// qint32.
void joinRanges(QVector<SFragmentIdRange>* pRanges)
{
    std::sort(pRanges->begin(), pRanges->end(),
        [](const SFragmentIdRange& a, const SFragmentIdRange& b) { return a.iFirst < b.iFirst; });
    QVector<SFragmentIdRange> joined;
    for (const SFragmentIdRange& range : qAsConst(*pRanges)) {
        if (!joined.isEmpty() && qint64(range.iFirst) <= qint64(joined.last().iLast) + 1)
            joined.last().iLast = std::max(joined.last().iLast, range.iLast);
        else
            joined.append(range);
    }
    *pRanges = joined;
}

// Accepts 64 lowercase hexadecimal digits, the text form of a SHA-256; uppercase digits are
// refused.
bool isDigest(const QString& text)
{
    if (text.size() != 64)
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

// One output line as the record it names, with its part number; false when it does not hold what an output line
// must. Ranges that are not [first, last] pairs of fragment ids are left out.
bool toOutput(const QJsonObject& event, SOutputRecord* pRecord, int* pPart)
{
    const QString path = event.value(QStringLiteral("path")).toString();
    const QString digest = event.value(QStringLiteral("sha256")).toString();
    const QString format = event.value(QStringLiteral("format")).toString();
    const QJsonValue size = event.value(QStringLiteral("size"));
    if (path.isEmpty() || path.size() > CScanJournal::kMaxPathLength || !path.startsWith(QLatin1Char('/'))
        || !isDigest(digest) || format.size() > kMaxFormatLength || !size.isDouble() || size.toDouble() < 0)
        return false;
    pRecord->strPath = path;
    pRecord->strFormat = format;
    pRecord->i64Size = toOffset(size);
    pRecord->sha256 = digest.toLatin1();
    pRecord->uWritten = toTime(event.value(QStringLiteral("time")));
    *pPart = std::max(0, event.value(QStringLiteral("part")).toInt());
    const QJsonArray ranges = event.value(QStringLiteral("fragments")).toArray();
    pRecord->fragments.reserve(ranges.size());
    for (const QJsonValue& value : ranges) {
        const QJsonArray pair = value.toArray();
        const double first = pair.at(0).toDouble();
        const double last = pair.at(1).toDouble();
        // The bounds are tested on the doubles, before the casts to qint32. A missing or
        // non-numeric element reads as 0 and fails the first test.
        if (pair.size() == 2 && first >= 1 && first <= last && last <= std::numeric_limits<qint32>::max())
            pRecord->fragments.append({ qint32(first), qint32(last) });
    }
    return true;
}

// Tells whether a further part belongs to the record already gathered. The path is not compared,
// because the caller found the record by its path.
bool sameWrite(const SOutputRecord& a, const SOutputRecord& b)
{
    return a.uWritten == b.uWritten && a.i64Size == b.i64Size && a.sha256 == b.sha256 && a.strFormat == b.strFormat;
}

// Output lines gathered into records: a first part is a new write of its path, further parts add the ids of that
// same write.
struct SGathering
{
    SJournalOutputs* pOutputs;
    qint64 i64Left; // bytes of lines still to be taken
    QHash<QString, int> index; // path -> record
};

// Adds one output line to the gathered records, or drops it when it is malformed, has no matching
// first part or exceeds the budget.
void takeOutput(SGathering* pGathering, const QJsonObject& event, qint64 i64LineLength)
{
    SOutputRecord record;
    int iPart = 0;
    if (!toOutput(event, &record, &iPart))
        return;
    QVector<SOutputRecord>& records = pGathering->pOutputs->records;
    const auto it = pGathering->index.constFind(record.strPath);
    const bool bKnown = it != pGathering->index.constEnd();
    // A further part counts only after the first part of the same write. Without this check, its
    // ids could be added to an older write of the same path, for instance when the newer first
    // part did not fit the budget.
    if (iPart > 0 && (!bKnown || !sameWrite(records.at(*it), record)))
        return;
    // The budget is tested line by line: a line that does not fit is counted and skipped, yet a
    // shorter one after it may still be taken.
    if (i64LineLength > pGathering->i64Left) {
        ++pGathering->pOutputs->i64LeftOut;
        return;
    }
    pGathering->i64Left -= i64LineLength;
    if (iPart > 0) {
        records[*it].fragments += record.fragments;
    } else if (bKnown) {
        // A new first part discards the ids of the earlier write but keeps its place in the list,
        // so the index stays valid. The bytes of the replaced lines are not given back to the
        // budget.
        records[*it] = record;
    } else {
        // The size before the append is the position the new record will have, so this must come
        // first.
        pGathering->index.insert(record.strPath, records.size());
        records.append(record);
    }
}

// The next line of at most CScanJournal::kMaxLineLength bytes; a longer one is read past and given as empty.
QByteArray readLine(QFile& file)
{
    const QByteArray text = file.readLine(CScanJournal::kMaxLineLength + 1);
    // A last line without a newline is returned as it is; if its writing was cut short, it does
    // not parse and mfLoad() ignores it.
    if (text.endsWith('\n') || file.atEnd())
        return text;
    // The rest of an overlong line is consumed in pieces up to its newline, or its tail would be
    // taken for a line of its own.
    while (!file.atEnd() && !file.readLine(CScanJournal::kMaxLineLength + 1).endsWith('\n')) { }
    return QByteArray();
}

} // namespace

// An empty folder gives an empty path, which makes mfAppend() and mfLoad() fail instead of using a
// file in the current directory. Any other folder must end with a separator.
CScanJournal::CScanJournal(const QString& folder)
    : m_strPath(folder.isEmpty() ? QString() : folder + QLatin1String(kFileName))
{
}

bool CScanJournal::mfRecordStart(qint32 iVideoType, const SExportInfo& settings, const SProgressInfo& resume)
{
    return mfAppend(
        line({ { QStringLiteral("event"), QStringLiteral("start") }, { QStringLiteral("time"), double(now()) },
            { QStringLiteral("videoType"), iVideoType }, { QStringLiteral("windowStart"), double(settings.uStartTime) },
            { QStringLiteral("windowEnd"), double(settings.uEndTime) },
            { QStringLiteral("camerasApart"), settings.bCamerasApart },
            { QStringLiteral("sourcesDone"), resume.iSourcesDone },
            { QStringLiteral("resumeOffset"), double(resume.i64ResumeOffset) } }));
}

bool CScanJournal::mfRecordUnreadable(qint32 iSource, qint64 i64Offset, int iAsked, int iResult, qint64 i64Next)
{
    // The area begins after the bytes that were read. An offset of 1000 with result 512 and next
    // position 5096 records 1512 to 5096; a negative result starts it at 1000. The end is never
    // put before the start.
    const qint64 i64Start = i64Offset + std::max(iResult, 0);
    return mfAppend(line({ { QStringLiteral("event"), QStringLiteral("unreadable") },
        { QStringLiteral("time"), double(now()) }, { QStringLiteral("source"), iSource },
        { QStringLiteral("offset"), double(i64Offset) }, { QStringLiteral("asked"), iAsked },
        { QStringLiteral("result"), iResult }, { QStringLiteral("start"), double(i64Start) },
        { QStringLiteral("end"), double(std::max(i64Next, i64Start)) } }));
}

// Carries no run number: mfLoad() attaches it to the last run if that one has no end yet.
bool CScanJournal::mfRecordEnd(bool bFinished, const SDroppedCounts& dropped)
{
    return mfAppend(
        line({ { QStringLiteral("event"), QStringLiteral("end") }, { QStringLiteral("time"), double(now()) },
            { QStringLiteral("finished"), bFinished }, { QStringLiteral("droppedSmall"), double(dropped.i64Small) },
            { QStringLiteral("droppedWindow"), double(dropped.i64Window) },
            { QStringLiteral("droppedInstant"), double(dropped.i64Instant) } }));
}

// Writes one output as one or more lines that repeat the same head. The path must be absolute and
// the digest 64 lowercase hexadecimal digits, or toOutput() will refuse the lines on loading. A
// failure stops at that part, and parts already appended stay in the journal.
bool CScanJournal::mfRecordOutput(const SOutputRecord& record)
{
    // Refused before anything is written, since toOutput() would not accept a longer path either.
    if (record.strPath.size() > kMaxPathLength)
        return false;
    const QJsonObject head { { QStringLiteral("event"), QStringLiteral("output") },
        { QStringLiteral("time"), double(record.uWritten) }, { QStringLiteral("path"), record.strPath },
        { QStringLiteral("format"), record.strFormat }, { QStringLiteral("size"), double(record.i64Size) },
        { QStringLiteral("sha256"), QString::fromLatin1(record.sha256) } };
    int iPart = 0;
    // The inner loop advances iDone, so 2,500 ranges make parts 0, 1 and 2 with 1,000, 1,000 and
    // 500. The test for part 0 lets an output without fragments still get its one line.
    for (int iDone = 0; iDone < record.fragments.size() || iPart == 0; ++iPart) {
        QJsonObject event = head;
        QJsonArray ranges;
        const int iEnd = std::min(record.fragments.size(), iDone + kRangesPerLine);
        for (; iDone < iEnd; ++iDone)
            ranges.append(QJsonArray { record.fragments.at(iDone).iFirst, record.fragments.at(iDone).iLast });
        event.insert(QStringLiteral("part"), iPart);
        event.insert(QStringLiteral("fragments"), ranges);
        const QByteArray text = line(event);
        if (text.size() > kMaxLineLength || !mfAppend(text))
            return false;
    }
    return true;
}

// The time is taken once here and repeated in every part of the record; sameWrite() relies on that
// to put the parts together again.
SOutputRecord CScanJournal::mfOutput(
    const QString& path, qint64 i64Size, const QByteArray& sha256, const QString& format, const QVector<qint32>& ids)
{
    return SOutputRecord { path, format, i64Size, sha256, now(), mfIdRanges(ids) };
}

// Works on its own copy, so sorting leaves the caller's list alone. The ids 5, 3, 4, 4, 9 become
// 3-5 and 9-9: a duplicate falls into the current range, and a gap opens a new one.
QVector<SFragmentIdRange> CScanJournal::mfIdRanges(QVector<qint32> ids)
{
    std::sort(ids.begin(), ids.end());
    QVector<SFragmentIdRange> ranges;
    for (const qint32 iId : qAsConst(ids)) {
        if (!ranges.isEmpty() && qint64(iId) <= qint64(ranges.last().iLast) + 1)
            ranges.last().iLast = std::max(ranges.last().iLast, iId);
        else
            ranges.append({ iId, iId });
    }
    return ranges;
}

// Returns false when the journal has no folder, the file cannot be opened or the line was not
// written in full.
bool CScanJournal::mfAppend(const QByteArray& text)
{
    if (m_strPath.isEmpty())
        return false;
    // Unbuffered, so the line is one write to a file opened for appending: lines of writers that share the store
    // (exports beside each other, the scanner and the window's exports) never mix.
    QFile file(m_strPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)
        && file.write(text) == text.size();
}

// Appends to the lists it is given without clearing them. pOutputs may be null, and output lines
// are then skipped. Only a journal that cannot be opened is an error; unusable lines are not
// reported.
bool CScanJournal::mfLoad(
    QVector<SScanRun>* pRuns, QVector<SUnreadableArea>* pAreas, QString* pError, SJournalOutputs* pOutputs) const
{
    QFile file(m_strPath);
    if (m_strPath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        *pError = QStringLiteral("no scan journal %1: %2").arg(m_strPath, file.errorString());
        return false;
    }
    SGathering outputs { pOutputs, m_i64OutputBudget, {} };
    // Reading stops after kMaxLines lines and what was gathered until then is still returned as a
    // success.
    for (int i = 0; i < kMaxLines && !file.atEnd(); ++i) {
        const QByteArray text = readLine(file);
        if (text.isEmpty())
            continue;
        // Text that is not a JSON object gives an empty object, whose empty event name matches no
        // branch below.
        const QJsonObject event = QJsonDocument::fromJson(text).object();
        const QString kind = event.value(QStringLiteral("event")).toString();
        if (kind == QLatin1String("start")) {
            SScanRun run;
            run.uStarted = toTime(event.value(QStringLiteral("time")));
            run.iVideoType = event.value(QStringLiteral("videoType")).toInt();
            run.uWindowStart = toTime(event.value(QStringLiteral("windowStart")));
            run.uWindowEnd = toTime(event.value(QStringLiteral("windowEnd")));
            // A start line without this field counts as a scan that did not tell cameras apart.
            run.bCamerasApart = event.value(QStringLiteral("camerasApart")).toBool(false);
            run.iSourcesDone = event.value(QStringLiteral("sourcesDone")).toInt();
            run.i64ResumeOffset = toOffset(event.value(QStringLiteral("resumeOffset")));
            pRuns->append(run);
        } else if (kind == QLatin1String("end") && !pRuns->isEmpty() && pRuns->last().uEnded == 0) {
            // An end time of 0 marks a run as still open. An end line with no run before it, or a
            // second one for the same run, is therefore ignored.
            pRuns->last().uEnded = toTime(event.value(QStringLiteral("time")));
            pRuns->last().bFinished = event.value(QStringLiteral("finished")).toBool();
            // Separates an end line that has no counts from one whose counts are really 0.
            pRuns->last().bDroppedKnown = event.contains(QStringLiteral("droppedSmall"));
            pRuns->last().dropped = SDroppedCounts { toOffset(event.value(QStringLiteral("droppedSmall"))),
                toOffset(event.value(QStringLiteral("droppedWindow"))),
                toOffset(event.value(QStringLiteral("droppedInstant"))) };
        } else if (kind == QLatin1String("unreadable")) {
            pAreas->append({ event.value(QStringLiteral("source")).toInt(),
                toOffset(event.value(QStringLiteral("start"))), toOffset(event.value(QStringLiteral("end"))) });
        } else if (kind == QLatin1String("output") && pOutputs) {
            takeOutput(&outputs, event, text.size());
        }
    }
    // Joined after the last line, because several runs may have reported the same area or
    // overlapping ones.
    joinAreas(pAreas);
    if (pOutputs) {
        for (SOutputRecord& record : pOutputs->records)
            joinRanges(&record.fragments);
    }
    return true;
}
