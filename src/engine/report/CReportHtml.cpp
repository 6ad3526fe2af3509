/*
 * Writes the report as an HTML page, straight to the stream from top to bottom: scan facts, time
 * line, sources with unreadable areas, notes, exported files, then the fragment table. The small
 * text helpers return plain text, which the writers pass through html() on its way out; timeCell
 * and the local t() return markup that is already escaped, and escaping it twice would show
 * entities to the reader. The one state carried between rows is SThumbnails, the room left for
 * embedded pictures.
 */
#include "report/CReportHtml.h"

#include "report/CReportTimeline.h"
#include "report/ReportText.h"

#include <QFile>
#include <QFileInfo>

namespace {

using ReportText::ELanguage;
using ReportText::EText;

// The class names here are those the writers below put on cells and notes (num, thumb, note,
// changed, missing); renaming one needs both places.
const char kStyle[] = "body{font-family:sans-serif;margin:1.5em;color:#222}"
                      "table{border-collapse:collapse;margin:0.5em 0 1.5em}"
                      "th,td{border:1px solid #bbb;padding:2px 6px;text-align:left;vertical-align:top;font-size:13px}"
                      "th{background:#eee}td.num{text-align:right}code{font-size:12px}"
                      ".bar{fill:#2f6fb0}.axis{stroke:#555}.tick,.lane{font-size:12px;fill:#333}"
                      "td.thumb{width:120px;height:68px}td.thumb img{max-width:120px;max-height:68px}"
                      ".note{color:#8a4b00}.changed,.missing{color:#b00020;font-weight:bold}";

// What is left of the page's room for pictures, and how many did not fit.
struct SThumbnails
{
    // Counts JPEG bytes as read. Base64 turns 3 bytes into 4 characters, so a full budget of 64
    // MiB takes about 85 MiB of the page.
    qint64 i64Left = CReportHtml::kThumbnailBudget;
    // Pictures that were read but did not fit; a missing, empty or oversized file is not counted.
    int iLeftOut = 0;
};

// Escapes <, >, & and the double quote, so the result fits both element text and a double-quoted
// attribute such as alt.
QString html(const QString& text)
{
    return text.toHtmlEscaped();
}

// Returns the whole td element, so a caller must not open a cell around it. A time of 0 means
// unknown and is shown as that word.
QString timeCell(quint32 uTime, ELanguage language)
{
    if (uTime == 0)
        return QStringLiteral("<td>%1</td>").arg(html(ReportText::text(ReportText::kUnknown, language)));
    return QStringLiteral("<td>%1<br/><small>%2</small></td>")
        .arg(html(ReportText::localTime(uTime)), html(ReportText::utcTime(uTime)));
}

QString extentsText(const QVector<SExtent>& extents)
{
    QStringList parts;
    for (const SExtent& extent : extents)
        parts.append(QStringLiteral("%1–%2").arg(extent.start).arg(extent.end));
    return parts.join(QStringLiteral(", "));
}

// A range includes both ends, and a single fragment is a range with equal ends: 3 to 5 and 7 to 7
// become "3–5, 7".
QString idsText(const QVector<SFragmentIdRange>& ranges)
{
    QStringList parts;
    for (const SFragmentIdRange& range : ranges) {
        parts.append(range.iFirst == range.iLast ? QString::number(range.iFirst)
                                                 : QStringLiteral("%1–%2").arg(range.iFirst).arg(range.iLast));
    }
    return parts.join(QStringLiteral(", "));
}

QString digestText(const QByteArray& sha256, ELanguage language)
{
    return sha256.isEmpty() ? ReportText::text(ReportText::kUnreadable, language) : QString::fromLatin1(sha256);
}

// The settings' defaults (1 and 2^32 - 1) leave that side of the window open.
QString windowText(const SScanRun& run, ELanguage language)
{
    // A default SExportInfo supplies the bounds, so this follows when the defaults change. The
    // comparisons are strict: a start of 0 or 1 counts as open, and a start of 1000 with the
    // default end gives the "from" text alone.
    const SExportInfo defaults;
    const bool bFrom = run.uWindowStart > defaults.uStartTime;
    const bool bTo = run.uWindowEnd < defaults.uEndTime;
    if (!bFrom && !bTo)
        return ReportText::text(ReportText::kWindowNone, language);
    if (!bTo)
        return ReportText::text(ReportText::kWindowFrom, language).arg(ReportText::localTime(run.uWindowStart));
    if (!bFrom)
        return ReportText::text(ReportText::kWindowUntil, language).arg(ReportText::localTime(run.uWindowEnd));
    return ReportText::text(ReportText::kWindowBetween, language)
        .arg(ReportText::localTime(run.uWindowStart), ReportText::localTime(run.uWindowEnd));
}

// The fragments the runs closed and did not keep, by filter; what journals of earlier versions did not count is
// said to be unknown.
QString droppedText(const QVector<SScanRun>& runs, ELanguage language)
{
    SDroppedCounts sum;
    int iUnknown = 0;
    for (const SScanRun& run : runs) {
        iUnknown += run.bDroppedKnown ? 0 : 1;
        sum.i64Small += run.dropped.i64Small;
        sum.i64Window += run.dropped.i64Window;
        sum.i64Instant += run.dropped.i64Instant;
    }
    // Without one counted run the sums would read as if they had been counted, so the text says
    // unknown instead.
    if (runs.isEmpty() || iUnknown == runs.size())
        return ReportText::text(ReportText::kUnknown, language);
    QString text = ReportText::text(ReportText::kDroppedCounts, language)
                       .arg(sum.i64Small)
                       .arg(sum.i64Window)
                       .arg(sum.i64Instant);
    // With three runs of which one did not count, the sums are followed by a remark for 1 run, so
    // the reader knows they are incomplete.
    if (iUnknown > 0)
        text += ReportText::text(ReportText::kDroppedUncounted, language).arg(iUnknown);
    return text;
}

QString stateText(const SReportFile& file, ELanguage language)
{
    switch (file.state) {
    case SReportFile::kUnchanged:
        return ReportText::text(ReportText::kStateUnchanged, language);
    case SReportFile::kChanged:
        return ReportText::text(ReportText::kStateChanged, language);
    case SReportFile::kMissing:
        return ReportText::text(ReportText::kStateMissing, language);
    case SReportFile::kUnrecorded:
        break;
    }
    return ReportText::text(ReportText::kStateUnrecorded, language);
}

const char* stateClass(const SReportFile& file)
{
    switch (file.state) {
    case SReportFile::kChanged:
        return "changed";
    case SReportFile::kMissing:
        return "missing";
    case SReportFile::kUnchanged:
    case SReportFile::kUnrecorded:
        break;
    }
    // kStyle has no rule for this class, so unchanged and unrecorded files look like plain text.
    return "kept";
}

// Sums several runs up as one scan: the start comes from the first run, the end, version, time
// window and finished state from the last, and the dropped counts from all runs.
void writeScan(const SRecoveryReport& report, QTextStream& out)
{
    const ELanguage language = report.language;
    const auto t = [language](EText id) { return html(ReportText::text(id, language)); };
    const bool bRuns = !report.runs.isEmpty();
    // Without runs this is a default run. The other rows test bRuns first, but the end cell reads
    // uEnded directly, so its default has to be 0 for the cell to say unknown.
    const SScanRun last = bRuns ? report.runs.last() : SScanRun();
    const QString version = bRuns ? ReportText::encodingVersion(last.iVideoType) : QString();
    out << "<h2>" << t(ReportText::kScan) << "</h2>\n<table>\n"
        << "<tr><th>" << t(ReportText::kStore) << "</th><td>" << html(report.strStoreFolder) << "</td></tr>\n"
        << "<tr><th>" << t(ReportText::kEncodingVersion) << "</th><td>"
        << (version.isEmpty() ? t(ReportText::kUnknown) : version) << "</td></tr>\n"
        << "<tr><th>" << t(ReportText::kTimeWindow) << "</th><td>"
        << (bRuns ? html(windowText(last, language)) : t(ReportText::kUnknown)) << "</td></tr>\n"
        << "<tr><th>" << t(ReportText::kScanStarted) << "</th>"
        << timeCell(bRuns ? report.runs.first().uStarted : 0, language) << "</tr>\n"
        << "<tr><th>" << t(ReportText::kScanEnded) << "</th>" << timeCell(last.uEnded, language) << "</tr>\n"
        << "<tr><th>" << t(ReportText::kFinished) << "</th><td>"
        << t(bRuns && last.bFinished ? ReportText::kYes : ReportText::kNo) << "</td></tr>\n"
        << "<tr><th>" << t(ReportText::kFragments) << "</th><td>" << report.fragments.size() << "</td></tr>\n"
        << "<tr><th>" << t(ReportText::kDropped) << "</th><td>" << html(droppedText(report.runs, language))
        << "</td></tr>\n</table>\n";
    // A single run's times, version and finished state stand in the table above already, so this
    // list is for scans of several runs.
    if (report.runs.size() > 1) {
        out << "<h3>" << t(ReportText::kRuns) << "</h3>\n<table>\n<tr><th>" << t(ReportText::kStarted) << "</th><th>"
            << t(ReportText::kEnded) << "</th><th>" << t(ReportText::kFinished) << "</th><th>"
            << t(ReportText::kVersion) << "</th><th>" << t(ReportText::kFromSource) << "</th><th>"
            << t(ReportText::kFromOffset) << "</th></tr>\n";
        for (const SScanRun& run : report.runs) {
            out << "<tr>" << timeCell(run.uStarted, language) << timeCell(run.uEnded, language) << "<td>"
                << t(run.bFinished ? ReportText::kYes : ReportText::kNo) << "</td><td>"
                << html(ReportText::encodingVersion(run.iVideoType)) << "</td><td class=\"num\">" << run.iSourcesDone
                << "</td><td class=\"num\">" << run.i64ResumeOffset << "</td></tr>\n";
        }
        out << "</table>\n";
    }
}

void writeSources(const SRecoveryReport& report, QTextStream& out)
{
    const ELanguage language = report.language;
    const auto t = [language](EText id) { return html(ReportText::text(id, language)); };
    out << "<h2>" << t(ReportText::kSources) << "</h2>\n<table>\n<tr><th>" << t(ReportText::kNumber) << "</th><th>"
        << t(ReportText::kPath) << "</th><th>" << t(ReportText::kSizeBytes) << "</th><th>" << t(ReportText::kExtents)
        << "</th></tr>\n";
    // The number shown is the zero-based index that the unreadable areas below give as their
    // source, so the list keeps the report's order.
    for (int i = 0; i < report.sources.size(); ++i) {
        const SReportSource& source = report.sources.at(i);
        out << "<tr><td class=\"num\">" << i << "</td><td>" << html(source.strPath) << "</td><td class=\"num\">"
            << source.i64Size << "</td><td>" << html(extentsText(source.extents)) << "</td></tr>\n";
    }
    out << "</table>\n<h2>" << t(ReportText::kUnreadableAreas) << "</h2>\n";
    if (report.unreadable.isEmpty()) {
        // An empty list means no unreadable area only when there is a run; without runs nothing is
        // known about the reading, and the page says so.
        out << "<p>" << t(report.runs.isEmpty() ? ReportText::kUnreadableUnknown : ReportText::kNone) << "</p>\n";
        return;
    }
    out << "<table>\n<tr><th>" << t(ReportText::kSource) << "</th><th>" << t(ReportText::kFrom) << "</th><th>"
        << t(ReportText::kTo) << "</th><th>" << t(ReportText::kBytes) << "</th></tr>\n";
    // The end lies just past the area: 4096 to 8192 is 4096 bytes.
    for (const SUnreadableArea& area : report.unreadable) {
        out << "<tr><td class=\"num\">" << area.iSource << "</td><td class=\"num\">" << area.i64Start
            << "</td><td class=\"num\">" << area.i64End << "</td><td class=\"num\">" << area.i64End - area.i64Start
            << "</td></tr>\n";
    }
    out << "</table>\n";
}

void writeFiles(const SRecoveryReport& report, QTextStream& out)
{
    const ELanguage language = report.language;
    const auto t = [language](EText id) { return html(ReportText::text(id, language)); };
    out << "<h2>" << t(ReportText::kExportedFiles) << "</h2>\n";
    if (!report.exportFolders.isEmpty()) {
        out << "<p>"
            << html(ReportText::text(ReportText::kExportFoldersSearched, language)
                        .arg(report.exportFolders.join(QStringLiteral(", "))))
            << "</p>\n";
    }
    if (report.files.isEmpty()) {
        out << "<p>" << t(ReportText::kNoExportedFiles) << "</p>\n";
        return;
    }
    out << "<table>\n<tr><th>" << t(ReportText::kPath) << "</th><th>" << t(ReportText::kFormat) << "</th><th>"
        << t(ReportText::kSizeBytes) << "</th><th>" << t(ReportText::kDigestWritten) << "</th><th>"
        << t(ReportText::kHeldFragments) << "</th><th>" << t(ReportText::kWritten) << "</th><th>"
        << t(ReportText::kStateNow) << "</th></tr>\n";
    for (const SReportFile& file : report.files) {
        out << "<tr><td>" << html(file.strPath) << "</td><td>" << html(file.strFormat) << "</td><td class=\"num\">"
            << file.i64Size << "</td><td><code>" << html(digestText(file.sha256, language)) << "</code></td><td>"
            << html(idsText(file.fragments)) << "</td>" << timeCell(file.uWritten, language) << "<td class=\""
            << stateClass(file) << "\">" << html(stateText(file, language));
        // A changed file shows both sides, the earlier values in their columns and the present
        // ones under the state. The present digest can be empty, and its line is then dropped
        // while the size stays.
        if (file.state == SReportFile::kChanged) {
            out << "<br/><small>" << html(ReportText::text(ReportText::kSizeNow, language).arg(file.i64SizeNow));
            if (!file.sha256Now.isEmpty())
                out << "<br/>"
                    << html(
                           ReportText::text(ReportText::kDigestNow, language).arg(QString::fromLatin1(file.sha256Now)));
            out << "</small>";
        }
        out << "</td></tr>\n";
    }
    out << "</table>\n";
}

// The thumbnail's bytes as they are now, as a data: address; empty when there is none, it is none of ours, or the
// page has no room left.
QString thumbnailAddress(const QString& path, SThumbnails* pThumbnails)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QString();
    // One byte more than the limit is asked for, so an oversized file is recognised without being
    // read whole: 1048576 bytes are taken, 1048577 are refused.
    const QByteArray bytes = file.read(CReportHtml::kMaxThumbnailSize + 1);
    if (bytes.isEmpty() || bytes.size() > CReportHtml::kMaxThumbnailSize)
        return QString();
    // Only this picture is skipped. With 3 KiB left, one of 5 KiB is counted as left out and a
    // later one of 2 KiB still goes in.
    if (bytes.size() > pThumbnails->i64Left) {
        ++pThumbnails->iLeftOut;
        return QString();
    }
    pThumbnails->i64Left -= bytes.size();
    // Base64 has no character that HTML would need escaped, so the caller puts the result into the
    // src attribute as it is.
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Writes one table row. Its eleven cells must keep the order of the head that mfWrite writes, and
// a cell without a value is still written empty, as dropping it would shift those after it to the
// left.
void writeFragment(
    const SRecoveryReport& report, const SReportFragment& fragment, SThumbnails* pThumbnails, QTextStream& out)
{
    const ELanguage language = report.language;
    // The index may be negative or past the list; the source cell then stays empty.
    const bool bSource = fragment.iSource >= 0 && fragment.iSource < report.sources.size();
    const bool bTimed = fragment.uStartTime != 0 && fragment.uEndTime != 0;
    out << "<tr><td class=\"num\">" << fragment.iId << "</td><td class=\"thumb\">";
    const QString picture = thumbnailAddress(fragment.strThumbnail, pThumbnails);
    if (!picture.isEmpty()) {
        out << "<img src=\"" << picture << "\" alt=\""
            << html(ReportText::text(ReportText::kThumbnailAlt, language).arg(fragment.iId)) << "\"/>";
    }
    out << "</td><td class=\"num\">" << fragment.uChannel << "</td><td>"
        << html(ReportText::text(fragment.bIndexed ? ReportText::kYes : ReportText::kNo, language)) << "</td>"
        << timeCell(fragment.uStartTime, language) << timeCell(fragment.uEndTime, language) << "<td class=\"num\">";
    // Needs both times. They are widened to signed 64 bits first, so an end before the start shows
    // as a negative number rather than a wrapped one.
    if (bTimed) {
        out << html(ReportText::text(ReportText::kSeconds, language)
                        .arg(qint64(fragment.uEndTime) - qint64(fragment.uStartTime)));
    }
    out << "</td><td class=\"num\">" << fragment.i64Size << "</td><td>"
        << (bSource ? html(report.sources.at(fragment.iSource).strPath) : QString()) << "</td><td>";
    // The count is shown in place of a list that was left out, so that the cell is not taken for a
    // fragment without extents.
    if (fragment.mfExtentsLeftOut())
        out << html(ReportText::text(ReportText::kExtentsLeftOut, language).arg(fragment.iExtentCount));
    else
        out << "<code>" << html(extentsText(fragment.extents)) << "</code>";
    out << "</td><td>";
    // These are positions in report.files and have to be in range, as at() only asserts that in a
    // debug build. The row shows the bare file name; the full path stands in the table of exported
    // files.
    for (const qint32 iFile : fragment.files) {
        const SReportFile& file = report.files.at(iFile);
        out << html(QFileInfo(file.strPath).fileName()) << " <small class=\"" << stateClass(file) << "\">("
            << html(stateText(file, language)) << ")</small><br/><code>" << html(digestText(file.sha256, language))
            << "</code><br/>";
    }
    out << "</td></tr>\n";
}

} // namespace

void CReportHtml::mfWrite(const SRecoveryReport& report, QTextStream& out)
{
    const ELanguage language = report.language;
    const auto t = [language](EText id) { return html(ReportText::text(id, language)); };
    out << "<!DOCTYPE html>\n<html lang=\"" << ReportText::htmlLanguage(language)
        << "\">\n<head>\n<meta charset=\"utf-8\"/>\n"
        << "<title>" << t(ReportText::kTitle) << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n"
        << "<h1>" << t(ReportText::kTitle) << "</h1>\n<p>"
        << html(ReportText::text(ReportText::kGenerated, language)
                    .arg(ReportText::localTime(report.uGenerated), ReportText::utcTime(report.uGenerated)))
        << "</p>\n";
    writeScan(report, out);
    out << "<h2>" << t(ReportText::kTimeLine) << "</h2>\n" << CReportTimeline::mfSvg(report.fragments, language);
    writeSources(report, out);
    if (!report.notes.isEmpty()) {
        out << "<h2>" << t(ReportText::kNotes) << "</h2>\n<ul>\n";
        for (const QString& note : report.notes)
            out << "<li class=\"note\">" << html(note) << "</li>\n";
        out << "</ul>\n";
    }
    writeFiles(report, out);
    out << "<h2>" << t(ReportText::kFragments) << "</h2>\n<table>\n<tr><th>" << t(ReportText::kId) << "</th><th>"
        << t(ReportText::kThumbnail) << "</th><th>" << t(ReportText::kChannel) << "</th><th>" << t(ReportText::kIndexed)
        << "</th><th>" << t(ReportText::kStart) << "</th><th>" << t(ReportText::kEnd) << "</th><th>"
        << t(ReportText::kDuration) << "</th><th>" << t(ReportText::kSizeBytes) << "</th><th>" << t(ReportText::kSource)
        << "</th><th>" << t(ReportText::kExtents) << "</th><th>" << t(ReportText::kFilesOfFragment) << "</th></tr>\n";
    // Shared by all rows, so the fragments that come first in the report are served first.
    SThumbnails thumbnails;
    for (const SReportFragment& fragment : report.fragments)
        writeFragment(report, fragment, &thumbnails, out);
    out << "</table>\n";
    // Known only after the last row, hence below the table. The budget is shown in MiB: 64 for 64
    // * 1024 * 1024 bytes.
    if (thumbnails.iLeftOut > 0) {
        out << "<p class=\"note\">"
            << html(ReportText::text(ReportText::kThumbnailsLeftOut, language)
                        .arg(thumbnails.iLeftOut)
                        .arg(kThumbnailBudget / (1024 * 1024)))
            << "</p>\n";
    }
    out << "</body>\n</html>\n";
}
