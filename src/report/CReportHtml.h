#pragma once

#include "report/SRecoveryReport.h"

#include <QString>
#include <QTextStream>

// A recovery report as one self-contained HTML page: what was scanned and how, a time line of the recovered
// recordings per channel (inline SVG), the unreadable areas, and a table of every fragment with its exported
// files, their SHA-256 digests and a thumbnail column (thumb/<id>.jpg where present). Links and pictures are
// given relative to baseFolder, the folder the page is written to. Void elements are closed ("<br/>"), so the page
// is also well-formed XML that tools can read.
class CReportHtml
{
public:
    static void mfWrite(const SRecoveryReport& report, const QString& baseFolder, QTextStream& out);
};
