/*
 * Writes scan events as lines of JSON and reads them back as runs and skipped areas. The mfRecord
 * methods each build one object, which line() serialises and mfAppend adds to the file, opening it
 * anew each time. mfLoad takes the lines in file order, pairs each end with the run before it, and
 * has joinAreas sort and merge the areas. Field names are the contract between the two sides: a
 * renamed key reads back as zero or false.
 */
#include "Save/CScanJournal.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// A longer line is read in pieces, and pieces that are not complete JSON objects are skipped.
constexpr qint64 kMaxLineLength = 4096;

// Clamped to 32 bits: a clock set before 1970 gives 0, not a wrapped large number.
quint32 now()
{
    return quint32(qBound<qint64>(0, QDateTime::currentSecsSinceEpoch(), 0xFFFFFFFFll));
}

// A missing or non-numeric value reads as 0. The bounds are applied before the cast, because
// converting an out-of-range double to an integer is undefined.
quint32 toTime(const QJsonValue& value)
{
    return quint32(qBound(0.0, value.toDouble(), 4294967295.0));
}

qint64 toOffset(const QJsonValue& value)
{
    // Doubles hold byte offsets exactly up to 2^53 (8 PiB).
    return qint64(qBound(0.0, value.toDouble(), 9007199254740992.0));
}

QByteArray line(const QJsonObject& event)
{
    // Compact output has no line breaks of its own, which keeps one event on one line for
    // readLine.
    return QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
}

// Sorts by source and start, so an area can only touch or overlap the last one joined. Within one
// source, 0-100, 100-200 and 150-180 become 0-200; the maximum of the ends keeps the contained
// 150-180 from shortening the result.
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

} // namespace

CScanJournal::CScanJournal(const QString& folder)
    : m_strPath(folder.isEmpty() ? QString() : folder + QLatin1String(kFileName))
{
}

bool CScanJournal::mfRecordStart(qint32 iVideoType, const SExportInfo& settings, const SProgressInfo& resume)
{
    // Unsigned and 64-bit values are stored as double, the number type of JSON, which holds every
    // 32-bit time exactly.
    return mfAppend(
        line({ { QStringLiteral("event"), QStringLiteral("start") }, { QStringLiteral("time"), double(now()) },
            { QStringLiteral("videoType"), iVideoType }, { QStringLiteral("windowStart"), double(settings.uStartTime) },
            { QStringLiteral("windowEnd"), double(settings.uEndTime) },
            { QStringLiteral("sourcesDone"), resume.iSourcesDone },
            { QStringLiteral("resumeOffset"), double(resume.i64ResumeOffset) } }));
}

bool CScanJournal::mfRecordUnreadable(qint32 iSource, qint64 i64Offset, int iAsked, int iResult, qint64 i64Next)
{
    // Bytes that were delivered do not count as skipped: offset 1000 with result 300 starts the
    // area at 1300, while a result of -1 starts it at 1000. The end is never put before the start,
    // so an area may be empty but not negative.
    const qint64 i64Start = i64Offset + std::max(iResult, 0);
    return mfAppend(line({ { QStringLiteral("event"), QStringLiteral("unreadable") },
        { QStringLiteral("time"), double(now()) }, { QStringLiteral("source"), iSource },
        { QStringLiteral("offset"), double(i64Offset) }, { QStringLiteral("asked"), iAsked },
        { QStringLiteral("result"), iResult }, { QStringLiteral("start"), double(i64Start) },
        { QStringLiteral("end"), double(std::max(i64Next, i64Start)) } }));
}

bool CScanJournal::mfRecordEnd(bool bFinished, const SDroppedCounts& dropped)
{
    return mfAppend(
        line({ { QStringLiteral("event"), QStringLiteral("end") }, { QStringLiteral("time"), double(now()) },
            { QStringLiteral("finished"), bFinished }, { QStringLiteral("droppedSmall"), double(dropped.i64Small) },
            { QStringLiteral("droppedWindow"), double(dropped.i64Window) },
            { QStringLiteral("droppedInstant"), double(dropped.i64Instant) } }));
}

bool CScanJournal::mfAppend(const QByteArray& text)
{
    if (m_strPath.isEmpty())
        return false;
    QFile file(m_strPath);
    // True only if the whole line was written and flushed out of Qt's buffer. Append mode creates
    // the file if needed and keeps earlier events.
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(text) == text.size() && file.flush();
}

// Adds to what the caller's vectors already hold and does not clear them; the final join covers
// those earlier areas as well.
bool CScanJournal::mfLoad(QVector<SScanRun>* pRuns, QVector<SUnreadableArea>* pAreas, QString* pError) const
{
    QFile file(m_strPath);
    if (m_strPath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        *pError = QStringLiteral("no scan journal %1: %2").arg(m_strPath, file.errorString());
        return false;
    }
    for (int i = 0; i < kMaxLines && !file.atEnd(); ++i) {
        const QByteArray text = file.readLine(kMaxLineLength);
        // Text that does not parse gives an empty object, whose empty kind matches no branch
        // below.
        const QJsonObject event = QJsonDocument::fromJson(text).object();
        const QString kind = event.value(QStringLiteral("event")).toString();
        if (kind == QLatin1String("start")) {
            SScanRun run;
            run.uStarted = toTime(event.value(QStringLiteral("time")));
            run.iVideoType = event.value(QStringLiteral("videoType")).toInt();
            run.uWindowStart = toTime(event.value(QStringLiteral("windowStart")));
            run.uWindowEnd = toTime(event.value(QStringLiteral("windowEnd")));
            run.iSourcesDone = event.value(QStringLiteral("sourcesDone")).toInt();
            run.i64ResumeOffset = toOffset(event.value(QStringLiteral("resumeOffset")));
            pRuns->append(run);
        } else if (kind == QLatin1String("end") && !pRuns->isEmpty() && pRuns->last().uEnded == 0) {
            // An end belongs to the latest run and only while that run has none. An end with no
            // start before it, or a second one, is ignored.
            pRuns->last().uEnded = toTime(event.value(QStringLiteral("time")));
            pRuns->last().bFinished = event.value(QStringLiteral("finished")).toBool();
            // Missing counts read as 0 too, so this flag is what tells "none dropped" from "not
            // recorded".
            pRuns->last().bDroppedKnown = event.contains(QStringLiteral("droppedSmall"));
            pRuns->last().dropped = SDroppedCounts { toOffset(event.value(QStringLiteral("droppedSmall"))),
                toOffset(event.value(QStringLiteral("droppedWindow"))),
                toOffset(event.value(QStringLiteral("droppedInstant"))) };
        } else if (kind == QLatin1String("unreadable")) {
            pAreas->append({ event.value(QStringLiteral("source")).toInt(),
                toOffset(event.value(QStringLiteral("start"))), toOffset(event.value(QStringLiteral("end"))) });
        }
    }
    joinAreas(pAreas);
    return true;
}
