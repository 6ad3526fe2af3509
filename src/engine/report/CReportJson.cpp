/*
 * Writes the report as one JSON object. Everything but the fragments is gathered in a head object
 * first; the fragments then go to the stream one by one, so that no object holds them all at the
 * same time. Values that can be unknown become null through time(), textOrNull() or a QJsonValue()
 * in place, which lets a reader tell them from a real 0.
 */
#include "report/CReportJson.h"

#include "report/ReportText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Gives null for 0, the unknown time, and otherwise an object with the seconds and both texts.
QJsonValue time(quint32 uTime)
{
    if (uTime == 0)
        return QJsonValue::Null;
    return QJsonObject { { QStringLiteral("seconds"), double(uTime) },
        { QStringLiteral("local"), ReportText::localTime(uTime) },
        { QStringLiteral("utc"), ReportText::utcTime(uTime) } };
}

QJsonArray extents(const QVector<SExtent>& list)
{
    // The bounds become doubles, which hold whole numbers exactly up to 2^53 = 9007199254740992;
    // the offsets and sizes below rely on the same.
    QJsonArray array;
    for (const SExtent& extent : list)
        array.append(QJsonArray { double(extent.start), double(extent.end) });
    return array;
}

QJsonValue textOrNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonObject scan(const SRecoveryReport& report)
{
    QJsonArray runs;
    for (const SScanRun& run : report.runs) {
        // A run's window bounds are plain seconds, unlike windowStart and windowEnd of the scan
        // object, which go through time(). Unknown dropped counts are null, as zeros would say
        // that nothing was dropped.
        runs.append(QJsonObject { { QStringLiteral("started"), time(run.uStarted) },
            { QStringLiteral("ended"), time(run.uEnded) }, { QStringLiteral("finished"), run.bFinished },
            { QStringLiteral("encodingVersion"), textOrNull(ReportText::encodingVersion(run.iVideoType)) },
            { QStringLiteral("windowStart"), double(run.uWindowStart) },
            { QStringLiteral("windowEnd"), double(run.uWindowEnd) }, { QStringLiteral("fromSource"), run.iSourcesDone },
            { QStringLiteral("fromOffset"), double(run.i64ResumeOffset) },
            { QStringLiteral("dropped"),
                run.bDroppedKnown
                    ? QJsonValue(QJsonObject { { QStringLiteral("belowMinimumSize"), double(run.dropped.i64Small) },
                        { QStringLiteral("outsideTimeWindow"), double(run.dropped.i64Window) },
                        { QStringLiteral("singleTimeStamp"), double(run.dropped.i64Instant) } })
                    : QJsonValue(QJsonValue::Null) } });
    }
    // The last two come from the resume record, so they are filled even when there are no runs.
    QJsonObject object { { QStringLiteral("runs"), runs },
        { QStringLiteral("sourcesDone"), int(report.resume.iSourcesDone) },
        { QStringLiteral("resumeOffset"), double(report.resume.i64ResumeOffset) } };
    const bool bRuns = !report.runs.isEmpty();
    // The start comes from the first run, the rest from the last. first() and last() need a
    // non-empty list, so each use sits behind bRuns.
    object.insert(QStringLiteral("encodingVersion"),
        textOrNull(bRuns ? ReportText::encodingVersion(report.runs.last().iVideoType) : QString()));
    object.insert(QStringLiteral("windowStart"), bRuns ? time(report.runs.last().uWindowStart) : QJsonValue());
    object.insert(QStringLiteral("windowEnd"), bRuns ? time(report.runs.last().uWindowEnd) : QJsonValue());
    object.insert(QStringLiteral("started"), bRuns ? time(report.runs.first().uStarted) : QJsonValue());
    object.insert(QStringLiteral("ended"), bRuns ? time(report.runs.last().uEnded) : QJsonValue());
    // False, not null, when there are no runs.
    object.insert(QStringLiteral("finished"), bRuns && report.runs.last().bFinished);
    return object;
}

// Pairs of first and last id, both included; the single fragment 7 is [7,7].
QJsonArray idRanges(const QVector<SFragmentIdRange>& ranges)
{
    QJsonArray array;
    for (const SFragmentIdRange& range : ranges)
        array.append(QJsonArray { range.iFirst, range.iLast });
    return array;
}

// A file counts as recorded when it has a written time; with uWritten 0, written is null and
// recorded is false. sizeNow tests for a negative value, so an empty file keeps its 0.
QJsonObject exportedFile(const SReportFile& file)
{
    return QJsonObject { { QStringLiteral("path"), file.strPath }, { QStringLiteral("format"), file.strFormat },
        { QStringLiteral("size"), double(file.i64Size) },
        { QStringLiteral("sha256"), textOrNull(QString::fromLatin1(file.sha256)) },
        { QStringLiteral("written"), time(file.uWritten) }, { QStringLiteral("recorded"), file.uWritten != 0 },
        { QStringLiteral("fragments"), idRanges(file.fragments) }, { QStringLiteral("state"), file.mfStateName() },
        { QStringLiteral("sizeNow"), file.i64SizeNow >= 0 ? QJsonValue(double(file.i64SizeNow)) : QJsonValue() },
        { QStringLiteral("sha256Now"), textOrNull(QString::fromLatin1(file.sha256Now)) } };
}

// Repeats the main facts of its files instead of pointing into exportedFiles, which lets a
// fragment's line be used alone.
QJsonObject fragment(const SRecoveryReport& report, const SReportFragment& item)
{
    QJsonArray files;
    for (const qint32 iFile : item.files) {
        const SReportFile& file = report.files.at(iFile);
        files.append(QJsonObject { { QStringLiteral("path"), file.strPath },
            { QStringLiteral("format"), file.strFormat }, { QStringLiteral("size"), double(file.i64Size) },
            { QStringLiteral("sha256"), textOrNull(QString::fromLatin1(file.sha256)) },
            { QStringLiteral("state"), file.mfStateName() } });
    }
    const bool bSource = item.iSource >= 0 && item.iSource < report.sources.size();
    const bool bTimed = item.uStartTime != 0 && item.uEndTime != 0;
    // The source number is kept even when it is past the list; only the path is null then. For
    // extents the count decides: 0 with an empty list gives [], 5 with an empty list gives null,
    // and so does a negative count, which no list size equals.
    return QJsonObject { { QStringLiteral("id"), item.iId }, { QStringLiteral("channel"), item.uChannel },
        { QStringLiteral("indexed"), item.bIndexed }, { QStringLiteral("start"), time(item.uStartTime) },
        { QStringLiteral("end"), time(item.uEndTime) },
        { QStringLiteral("duration"),
            bTimed ? QJsonValue(double(qint64(item.uEndTime) - qint64(item.uStartTime))) : QJsonValue() },
        { QStringLiteral("size"), double(item.i64Size) },
        { QStringLiteral("source"), item.iSource >= 0 ? QJsonValue(item.iSource) : QJsonValue() },
        { QStringLiteral("sourcePath"), bSource ? QJsonValue(report.sources.at(item.iSource).strPath) : QJsonValue() },
        { QStringLiteral("extentCount"), item.iExtentCount >= 0 ? QJsonValue(item.iExtentCount) : QJsonValue() },
        // Null rather than an empty list when the list is not known or was left out.
        { QStringLiteral("extents"),
            item.iExtentCount == item.extents.size() ? QJsonValue(extents(item.extents)) : QJsonValue() },
        { QStringLiteral("files"), files }, { QStringLiteral("thumbnail"), textOrNull(item.strThumbnail) } };
}

QString compact(const QJsonObject& object)
{
    // The compact form has no line break, as JSON escapes one inside a string. The layout of one
    // fragment per line rests on that.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

void CReportJson::mfWrite(const SRecoveryReport& report, QTextStream& out)
{
    QJsonArray sources;
    for (int i = 0; i < report.sources.size(); ++i) {
        const SReportSource& source = report.sources.at(i);
        sources.append(QJsonObject { { QStringLiteral("index"), i }, { QStringLiteral("path"), source.strPath },
            { QStringLiteral("size"), double(source.i64Size) },
            { QStringLiteral("extents"), extents(source.extents) } });
    }
    QJsonArray areas;
    for (const SUnreadableArea& area : report.unreadable) {
        areas.append(QJsonObject { { QStringLiteral("source"), area.iSource },
            { QStringLiteral("start"), double(area.i64Start) }, { QStringLiteral("end"), double(area.i64End) },
            { QStringLiteral("length"), double(area.i64End - area.i64Start) } });
    }
    QJsonArray files;
    for (const SReportFile& file : report.files)
        files.append(exportedFile(file));
    // QJsonObject sorts its keys, so the order written here is not the order in the output.
    const QJsonObject head { { QStringLiteral("generated"), time(report.uGenerated) },
        { QStringLiteral("language"),
            report.language == ReportText::kChinese ? QStringLiteral("zh") : QStringLiteral("en") },
        { QStringLiteral("store"), report.strStoreFolder }, { QStringLiteral("scan"), scan(report) },
        { QStringLiteral("sources"), sources }, { QStringLiteral("unreadableAreas"), areas },
        { QStringLiteral("exportFolders"), QJsonArray::fromStringList(report.exportFolders) },
        { QStringLiteral("exportedFiles"), files },
        { QStringLiteral("notes"), QJsonArray::fromStringList(report.notes) } };
    // The head without its closing brace, then the fragments one per line.
    QString text = compact(head);
    // Cutting the last character reopens the object: {"a":1} becomes {"a":1 and the next line adds
    // the fragments key to it. The leading comma there is right because the head is never empty.
    text.chop(1);
    out << text << ",\"fragments\":[";
    // The separator goes before an entry, so there is no trailing comma; without fragments the
    // list is just the two brackets with a line break between, still valid JSON.
    for (int i = 0; i < report.fragments.size(); ++i)
        out << (i ? ",\n" : "\n") << compact(fragment(report, report.fragments.at(i)));
    out << "\n]}\n";
}
