/*
 * Writes the report's fragments as CSV: the header line, then one line per fragment straight to
 * the stream. mfWrite builds a row as plain strings and passes them through field(), the one place
 * where quoting and formula escaping happen, so code that fills a cell leaves its text raw. Source
 * and file details are looked up in the report by the indices a fragment holds.
 */
#include "report/CReportCsv.h"

#include "report/ReportText.h"

#include <QRegularExpression>

namespace {

// A spreadsheet runs a cell that begins with = + - @ as a formula, and some first drop a leading tab or CR: a
// source path or a file name may begin so. A negative number is left alone, it is read as the number it is.
bool formulaLike(const QString& text)
{
    // Anchored, so the whole text has to be a number: -12.5 passes, while -12+A1 stays a formula.
    static const QRegularExpression number(QRegularExpression::anchoredPattern(QStringLiteral("-\\d+(\\.\\d+)?")));
    if (text.isEmpty() || !QStringLiteral("=+-@\t\r").contains(text.at(0)))
        return false;
    return !number.match(text).hasMatch();
}

QString field(const QString& text)
{
    const bool bFormula = formulaLike(text);
    if (!bFormula && !text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))
        && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    // Inner quotes are doubled before the apostrophe and the outer quotes go on, as the outer pair
    // must stay single: =A"1 becomes "'=A""1".
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    // A leading single quote is what spreadsheets take for "this cell is text".
    if (bFormula)
        quoted.prepend(QLatin1Char('\''));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString duration(const SReportFragment& fragment)
{
    // A time of 0 means unknown and gives an empty cell. The widening to 64 bits keeps an end
    // before the start negative: 100 to 40 gives -60, not a wrapped 4294967236.
    if (fragment.uStartTime == 0 || fragment.uEndTime == 0)
        return QString();
    return QString::number(qint64(fragment.uEndTime) - qint64(fragment.uStartTime));
}

} // namespace

QStringList CReportCsv::mfColumns()
{
    return { QStringLiteral("id"), QStringLiteral("channel"), QStringLiteral("indexed"), QStringLiteral("start_local"),
        QStringLiteral("start_utc"), QStringLiteral("end_local"), QStringLiteral("end_utc"),
        QStringLiteral("duration_s"), QStringLiteral("size_bytes"), QStringLiteral("source_index"),
        QStringLiteral("source_path"), QStringLiteral("source_size_bytes"), QStringLiteral("extent_count"),
        QStringLiteral("extents"), QStringLiteral("exported_files"), QStringLiteral("exported_sha256"),
        QStringLiteral("exported_state") };
}

void CReportCsv::mfWrite(const SRecoveryReport& report, QTextStream& out)
{
    out << mfColumns().join(QLatin1Char(',')) << "\r\n";
    for (const SReportFragment& fragment : report.fragments) {
        // A fragment can name a source the report does not list; a non-negative index is still
        // written, with path and size left empty.
        const bool bSource = fragment.iSource >= 0 && fragment.iSource < report.sources.size();
        QStringList extents;
        for (const SExtent& extent : fragment.extents)
            extents.append(QStringLiteral("%1-%2").arg(extent.start).arg(extent.end));
        QStringList files;
        QStringList digests;
        QStringList states;
        for (const qint32 iFile : fragment.files) {
            const SReportFile& file = report.files.at(iFile);
            files.append(file.strPath);
            // An empty digest gets a word in its place, so that the n-th digest still belongs to
            // the n-th file.
            digests.append(file.sha256.isEmpty() ? QStringLiteral("unreadable") : QString::fromLatin1(file.sha256));
            states.append(file.mfStateName());
        }
        // The cells must stay in the order of mfColumns(): a column added there needs its cell
        // here at the same position.
        const QStringList row { QString::number(fragment.iId), QString::number(fragment.uChannel),
            fragment.bIndexed ? QStringLiteral("yes") : QStringLiteral("no"),
            ReportText::localTime(fragment.uStartTime), ReportText::utcTime(fragment.uStartTime),
            ReportText::localTime(fragment.uEndTime), ReportText::utcTime(fragment.uEndTime), duration(fragment),
            QString::number(fragment.i64Size), fragment.iSource >= 0 ? QString::number(fragment.iSource) : QString(),
            bSource ? report.sources.at(fragment.iSource).strPath : QString(),
            bSource ? QString::number(report.sources.at(fragment.iSource).i64Size) : QString(),
            fragment.iExtentCount >= 0 ? QString::number(fragment.iExtentCount) : QString(),
            extents.join(QLatin1Char(';')), files.join(QLatin1Char(';')), digests.join(QLatin1Char(';')),
            states.join(QLatin1Char(';')) };
        QStringList fields;
        for (const QString& text : row)
            fields.append(field(text));
        out << fields.join(QLatin1Char(',')) << "\r\n";
    }
}
