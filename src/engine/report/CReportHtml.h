#pragma once

#include "report/SRecoveryReport.h"

#include <QString>
#include <QTextStream>

// A recovery report as one self-contained HTML page in the report's language: what was scanned and how, a time
// line of the recovered recordings per channel (inline SVG), the unreadable areas, every exported file with its
// SHA-256 when written and what it is now, and a table of every fragment with the files that hold it and its
// thumbnail. The page refers to nothing outside itself: the styles are in it, and each thumbnail (thumb/<id>.jpg)
// is read when the page is written and put in as a data: address, so a page that is moved, or kept while a later
// scan makes new thumbnails, shows what it showed. Files are named, never linked. Void elements are closed
// ("<br/>"), so the page is also well-formed XML that tools can read.
class CReportHtml
{
public:
    // The JPEG bytes put in one page in all (some 10,000 thumbnails); the rest are left out with a note.
    static constexpr qint64 kThumbnailBudget = 64 * 1024 * 1024;
    // A thumbnail is about 5 KiB; a larger file in thumb/ is none of ours.
    static constexpr qint64 kMaxThumbnailSize = 1024 * 1024;

    static void mfWrite(const SRecoveryReport& report, QTextStream& out);
};
