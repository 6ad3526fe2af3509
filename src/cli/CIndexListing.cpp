/*
 * Renders a CRecorderIndex as indented text or as a JSON object. Both forms ask first whether the
 * index has a layout and stop early without one, before sizes, counts and recordings are read.
 * They differ for an index that is not used: the text leaves out its recordings, while the JSON
 * includes them and sets "used" to false. A time of 0 counts as unknown in both.
 */
#include "CIndexListing.h"

#include <QDateTime>
#include <QJsonArray>

namespace {

QString localTime(quint32 uTime)
{
    // Uses the local time zone, unlike the JSON, which carries seconds since 1970. The format is
    // 19 characters long, the width of the time columns in writeText().
    return uTime == 0 ? QStringLiteral("unknown")
                      : QDateTime::fromSecsSinceEpoch(uTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QJsonValue timeValue(quint32 uTime)
{
    // A default QJsonValue is null, which keeps an unknown time apart from a number. A double
    // holds every 32-bit value exactly.
    return uTime == 0 ? QJsonValue() : QJsonValue(double(uTime));
}

} // namespace

void CIndexListing::writeText(const QString& strSource, const CRecorderIndex& index, QTextStream& out)
{
    out << strSource << ": ";
    if (!index.mfHasLayout()) {
        // value(0) gives an empty string when there are no problems, where at(0) would be out of
        // range.
        out << "no recorder index (" << index.mfProblems().value(0) << ")\n";
        return;
    }
    out << index.mfVersion() << (index.mfIsUsed() ? " index\n" : " index, not used\n");
    out << "  blocks of " << index.mfBlockSize() << " bytes, data fragments of " << index.mfFragmentBytes()
        << " bytes; index area at " << index.mfIndexStart() << ", data area at " << index.mfDataStart() << '\n';
    out << "  " << index.mfFragmentCount() << " fragments (" << index.mfFragmentsInSource() << " in the source), "
        << index.mfReservedCount() << " reserved, " << index.mfFreeCount() << " free; first period "
        << localTime(index.mfFirstTime()) << ", last video " << localTime(index.mfLastTime()) << '\n';
    const QVector<SIndexRecording>& recordings = index.mfRecordings();
    if (index.mfIsUsed()) {
        out << "  " << recordings.size() << " recordings\n";
        if (!recordings.isEmpty())
            out << QString::asprintf(
                "    %-6s  %-19s  %-19s  %9s  %12s\n", "camera", "start", "end", "fragments", "bytes");
        for (const SIndexRecording& recording : recordings) {
            // The widths match the heading above. An iFragments of 3 and an iListed of 5 print as
            // 3/5, joined first so that the pair is right-aligned as one column.
            out << QString::asprintf("    %-6d  %-19s  %-19s  %9s  %12lld%s\n", recording.iCamera,
                qPrintable(localTime(recording.uStartTime)), qPrintable(localTime(recording.uEndTime)),
                qPrintable(QStringLiteral("%1/%2").arg(recording.iFragments).arg(recording.iListed)),
                static_cast<long long>(recording.i64Bytes), recording.bWhole ? "" : "  chain broken");
        }
    }
    if (index.mfProblems().isEmpty())
        return;
    out << "  problems:\n";
    for (const QString& problem : index.mfProblems())
        out << "    " << problem << '\n';
}

QJsonObject CIndexListing::toJson(const QString& strSource, const CRecorderIndex& index)
{
    // These fields and the version are present without a layout too, so a reader still learns the
    // source and its problems.
    QJsonObject object { { QStringLiteral("source"), strSource }, { QStringLiteral("used"), index.mfIsUsed() },
        { QStringLiteral("problems"), QJsonArray::fromStringList(index.mfProblems()) } };
    object.insert(QStringLiteral("version"), index.mfVersion().isEmpty() ? QJsonValue() : index.mfVersion());
    if (!index.mfHasLayout())
        return object;
    // The doubles are exact for whole numbers up to 2^53, so byte offsets up to that size keep
    // their full value.
    object.insert(QStringLiteral("blockSize"), double(index.mfBlockSize()));
    object.insert(QStringLiteral("fragmentBytes"), double(index.mfFragmentBytes()));
    object.insert(QStringLiteral("indexStart"), double(index.mfIndexStart()));
    object.insert(QStringLiteral("dataStart"), double(index.mfDataStart()));
    object.insert(QStringLiteral("fragments"), double(index.mfFragmentCount()));
    object.insert(QStringLiteral("fragmentsInSource"), double(index.mfFragmentsInSource()));
    object.insert(QStringLiteral("reserved"), double(index.mfReservedCount()));
    object.insert(QStringLiteral("free"), double(index.mfFreeCount()));
    object.insert(QStringLiteral("first"), timeValue(index.mfFirstTime()));
    object.insert(QStringLiteral("last"), timeValue(index.mfLastTime()));
    QJsonArray recordings;
    for (const SIndexRecording& recording : index.mfRecordings()) {
        recordings.append(QJsonObject { { QStringLiteral("camera"), recording.iCamera },
            { QStringLiteral("start"), timeValue(recording.uStartTime) },
            { QStringLiteral("end"), timeValue(recording.uEndTime) },
            { QStringLiteral("offset"), double(recording.i64FirstOffset) },
            { QStringLiteral("fragments"), recording.iFragments }, { QStringLiteral("listed"), recording.iListed },
            { QStringLiteral("bytes"), double(recording.i64Bytes) }, { QStringLiteral("whole"), recording.bWhole } });
    }
    object.insert(QStringLiteral("recordings"), recordings);
    return object;
}
