/*
 * Writes the page from top to bottom straight into the stream: scan summary, time line, sources
 * with unreadable areas, notes, and one table row per fragment. The small helpers return finished
 * text or whole cells, and the write functions put them between literal tags. Free text such as
 * paths and notes passes through html(), link targets through href(). Sources are numbered from 0,
 * and fragments refer to them by that index.
 */
#include "report/CReportHtml.h"

#include "report/CReportTimeline.h"
#include "report/ReportText.h"

#include <QDir>
#include <QUrl>

namespace {

// Embedded in the page's head, so the page needs no separate style sheet. The classes num, thumb
// and note are set by the code below; the rules with fill and stroke are for SVG shapes.
const char kStyle[] = "body{font-family:sans-serif;margin:1.5em;color:#222}"
                      "table{border-collapse:collapse;margin:0.5em 0 1.5em}"
                      "th,td{border:1px solid #bbb;padding:2px 6px;text-align:left;vertical-align:top;font-size:13px}"
                      "th{background:#eee}td.num{text-align:right}code{font-size:12px}"
                      ".bar{fill:#2f6fb0}.axis{stroke:#555}.tick,.lane{font-size:12px;fill:#333}"
                      "td.thumb{width:120px;height:68px}td.thumb img{max-width:120px;max-height:68px}"
                      ".note{color:#8a4b00}";

QString html(const QString& text)
{
    return text.toHtmlEscaped();
}

// Returns the whole cell, tags included, so callers must not wrap it in another td. Time 0 means
// unknown and is not shown as 1970.
QString timeCell(quint32 uTime)
{
    if (uTime == 0)
        return QStringLiteral("<td>unknown</td>");
    return QStringLiteral("<td>%1<br/><small>%2</small></td>")
        .arg(html(ReportText::localTime(uTime)), html(ReportText::utcTime(uTime)));
}

// A link target relative to the page: percent-encoded, so names with blanks and brackets stay one address.
QString href(const QString& baseFolder, const QString& path)
{
    // Slashes are kept so the path still has its folders: from /r/out, the file /r/raw/a b.mp4
    // becomes ../raw/a%20b.mp4. Quotes, ampersands and angle brackets are encoded too, which is
    // why the result goes into an attribute without html().
    return QString::fromLatin1(QUrl::toPercentEncoding(QDir(baseFolder).relativeFilePath(path), "/"));
}

QString extentsText(const QVector<SExtent>& extents)
{
    QStringList parts;
    for (const SExtent& extent : extents)
        parts.append(QStringLiteral("%1–%2").arg(extent.start).arg(extent.end));
    return parts.join(QStringLiteral(", "));
}

// The settings' defaults (1 and 2^32 - 1) leave that side of the window open.
QString windowText(const SScanRun& run)
{
    const SExportInfo defaults;
    // Strict comparisons, so a start of 0 counts as open just like the default 1.
    const bool bFrom = run.uWindowStart > defaults.uStartTime;
    const bool bTo = run.uWindowEnd < defaults.uEndTime;
    if (!bFrom && !bTo)
        return QStringLiteral("none: every time kept");
    if (!bTo)
        return QStringLiteral("from ") + ReportText::localTime(run.uWindowStart);
    if (!bFrom)
        return QStringLiteral("until ") + ReportText::localTime(run.uWindowEnd);
    return ReportText::localTime(run.uWindowStart) + QStringLiteral(" to ") + ReportText::localTime(run.uWindowEnd);
}

// The fragments the runs closed and did not keep, by filter; what journals of earlier versions did not count is
// said to be unknown.
QString droppedText(const QVector<SScanRun>& runs)
{
    SDroppedCounts sum;
    int iUnknown = 0;
    for (const SScanRun& run : runs) {
        iUnknown += run.bDroppedKnown ? 0 : 1;
        sum.i64Small += run.dropped.i64Small;
        sum.i64Window += run.dropped.i64Window;
        sum.i64Instant += run.dropped.i64Instant;
    }
    // When no run counted its drops, "unknown" is given rather than zeros that would read as
    // nothing dropped. If 1 of 3 runs did not count, the sums are shown with that run mentioned
    // after them.
    if (runs.isEmpty() || iUnknown == runs.size())
        return QStringLiteral("unknown");
    QString text = QStringLiteral("%1 below the minimum size, %2 outside the time window, %3 of a single time stamp")
                       .arg(sum.i64Small)
                       .arg(sum.i64Window)
                       .arg(sum.i64Instant);
    if (iUnknown > 0)
        text += QStringLiteral(" (%1 runs did not count them)").arg(iUnknown);
    return text;
}

void writeScan(const SRecoveryReport& report, QTextStream& out)
{
    const bool bRuns = !report.runs.isEmpty();
    // A scan that was resumed has several runs: the start is taken from the first, while version,
    // window, end and the finished mark come from the last. With no journal, a default run stands
    // in, and bRuns keeps its version and window from being shown as real.
    const SScanRun last = bRuns ? report.runs.last() : SScanRun();
    const QString version = bRuns ? ReportText::encodingVersion(last.iVideoType) : QString();
    out << "<h2>Scan</h2>\n<table>\n"
        << "<tr><th>Store</th><td>" << html(report.strStoreFolder) << "</td></tr>\n"
        << "<tr><th>Encoding version</th><td>" << (version.isEmpty() ? QStringLiteral("unknown") : version)
        << "</td></tr>\n"
        << "<tr><th>Time window</th><td>" << (bRuns ? html(windowText(last)) : QStringLiteral("unknown"))
        << "</td></tr>\n"
        << "<tr><th>Scan started</th>" << timeCell(bRuns ? report.runs.first().uStarted : 0) << "</tr>\n"
        << "<tr><th>Scan ended</th>" << timeCell(last.uEnded) << "</tr>\n"
        << "<tr><th>Finished</th><td>" << (bRuns && last.bFinished ? "yes" : "no") << "</td></tr>\n"
        << "<tr><th>Fragments</th><td>" << report.fragments.size() << "</td></tr>\n"
        << "<tr><th>Dropped</th><td>" << html(droppedText(report.runs)) << "</td></tr>\n</table>\n";
    if (report.runs.size() > 1) {
        out << "<h3>Runs</h3>\n<table>\n<tr><th>Started</th><th>Ended</th><th>Finished</th><th>Version</th>"
               "<th>From source</th><th>From offset</th></tr>\n";
        for (const SScanRun& run : report.runs) {
            out << "<tr>" << timeCell(run.uStarted) << timeCell(run.uEnded) << "<td>" << (run.bFinished ? "yes" : "no")
                << "</td><td>" << html(ReportText::encodingVersion(run.iVideoType)) << "</td><td class=\"num\">"
                << run.iSourcesDone << "</td><td class=\"num\">" << run.i64ResumeOffset << "</td></tr>\n";
        }
        out << "</table>\n";
    }
}

void writeSources(const SRecoveryReport& report, QTextStream& out)
{
    out << "<h2>Sources</h2>\n<table>\n<tr><th>#</th><th>Path</th><th>Size (bytes)</th><th>Extents</th></tr>\n";
    // The row number is the index by which a fragment's iSource picks its source, so the order of
    // the list must not change here.
    for (int i = 0; i < report.sources.size(); ++i) {
        const SReportSource& source = report.sources.at(i);
        out << "<tr><td class=\"num\">" << i << "</td><td>" << html(source.strPath) << "</td><td class=\"num\">"
            << source.i64Size << "</td><td>" << html(extentsText(source.extents)) << "</td></tr>\n";
    }
    out << "</table>\n<h2>Areas that could not be read</h2>\n";
    // An empty list has two meanings: with runs in the journal nothing was unreadable, without
    // them nobody knows.
    if (report.unreadable.isEmpty()) {
        out << "<p>" << (report.runs.isEmpty() ? "Not known (no scan journal)." : "None.") << "</p>\n";
        return;
    }
    out << "<table>\n<tr><th>Source</th><th>From</th><th>To</th><th>Bytes</th></tr>\n";
    for (const SUnreadableArea& area : report.unreadable) {
        // The end is exclusive, as the byte count shows: 4096 to 8192 is 4096 bytes.
        out << "<tr><td class=\"num\">" << area.iSource << "</td><td class=\"num\">" << area.i64Start
            << "</td><td class=\"num\">" << area.i64End << "</td><td class=\"num\">" << area.i64End - area.i64Start
            << "</td></tr>\n";
    }
    out << "</table>\n";
}

void writeFragment(
    const SRecoveryReport& report, const SReportFragment& fragment, const QString& baseFolder, QTextStream& out)
{
    // iSource is -1 when the extents could not be read, and a damaged record may hold any number,
    // so the range is tested before at() is called with it; otherwise the cell stays empty.
    const bool bSource = fragment.iSource >= 0 && fragment.iSource < report.sources.size();
    // Both ends are needed for a duration; an undated fragment has its end set to 0 by the
    // collector, so its duration cell stays blank.
    const bool bTimed = fragment.uStartTime != 0 && fragment.uEndTime != 0;
    out << "<tr><td class=\"num\">" << fragment.iId << "</td><td class=\"thumb\">";
    if (!fragment.strThumbnail.isEmpty())
        out << "<img src=\"" << href(baseFolder, fragment.strThumbnail) << "\" alt=\"fragment " << fragment.iId
            << "\"/>";
    // Cells are written even when they have nothing to show, since each row must match the ten
    // headings in mfWrite.
    out << "</td><td class=\"num\">" << fragment.uChannel << "</td>" << timeCell(fragment.uStartTime)
        << timeCell(fragment.uEndTime) << "<td class=\"num\">";
    // Widened before subtracting, so an end before the start gives a small negative number: 90 -
    // 100 is -10 s, not about 4.29 billion.
    if (bTimed)
        out << qint64(fragment.uEndTime) - qint64(fragment.uStartTime) << " s";
    out << "</td><td class=\"num\">" << fragment.i64Size << "</td><td>"
        << (bSource ? html(report.sources.at(fragment.iSource).strPath) : QString()) << "</td><td>";
    // A list left out on account of the limits must not look like a fragment without extents, so
    // its count is printed and the reader sent to the notes.
    if (fragment.mfExtentsLeftOut())
        out << fragment.iExtentCount << " extents, not listed (see the notes)";
    else
        out << "<code>" << html(extentsText(fragment.extents)) << "</code>";
    out << "</td><td>";
    for (const SReportFile& file : fragment.files) {
        // dirName() returns the last part of the path, here the file's name, so the link text is
        // short while the target keeps its folders.
        out << "<a href=\"" << href(baseFolder, file.strPath) << "\">" << html(QDir(file.strPath).dirName())
            << "</a><br/><code>"
            << (file.sha256.isEmpty() ? QStringLiteral("unreadable") : QString::fromLatin1(file.sha256))
            << "</code><br/>";
    }
    out << "</td></tr>\n";
}

} // namespace

// The head declares UTF-8, so the caller must have set the stream to that encoding before the
// call, as CReportFile does; otherwise names outside ASCII would come out garbled.
void CReportHtml::mfWrite(const SRecoveryReport& report, const QString& baseFolder, QTextStream& out)
{
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
        << "<title>Recovery report</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n"
        << "<h1>Recovery report</h1>\n<p>Generated " << html(ReportText::localTime(report.uGenerated)) << " ("
        << html(ReportText::utcTime(report.uGenerated)) << ")</p>\n";
    writeScan(report, out);
    // The SVG is markup and goes in as it is; escaping it would show its source text instead of
    // the drawing.
    out << "<h2>Time line</h2>\n" << CReportTimeline::mfSvg(report.fragments);
    writeSources(report, out);
    if (!report.notes.isEmpty()) {
        out << "<h2>Notes</h2>\n<ul>\n";
        for (const QString& note : report.notes)
            out << "<li class=\"note\">" << html(note) << "</li>\n";
        out << "</ul>\n";
    }
    out << "<h2>Fragments</h2>\n";
    if (!report.exportFolders.isEmpty())
        out << "<p>Exported files looked for in: " << html(report.exportFolders.join(QStringLiteral(", "))) << "</p>\n";
    out << "<table>\n<tr><th>Id</th><th>Thumbnail</th><th>Channel</th><th>Start</th><th>End</th><th>Duration</th>"
           "<th>Size (bytes)</th><th>Source</th><th>Extents</th><th>Exported files (SHA-256)</th></tr>\n";
    // Rows go to the stream one at a time, so the table is never assembled as one string, however
    // many fragments there are.
    for (const SReportFragment& fragment : report.fragments)
        writeFragment(report, fragment, baseFolder, out);
    out << "</table>\n</body>\n</html>\n";
}
