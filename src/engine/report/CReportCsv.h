#pragma once

#include "report/SRecoveryReport.h"

#include <QStringList>
#include <QTextStream>

// The fragments of a recovery report as one CSV table (RFC 4180), one row per fragment, for a spreadsheet. The
// scan-wide facts (runs, unreadable areas, notes) need more than one table: the JSON and HTML reports hold them.
// Lists in a cell (extents, exported files, their digests as written, their states now) are separated by ';', files,
// digests and states in the same order; an extent list the report left out is an empty cell beside its count. The
// column names and the states are the same in every language. A text cell that a spreadsheet
// would run as a formula is written as text, behind a single quote.
class CReportCsv
{
public:
    static QStringList mfColumns();
    static void mfWrite(const SRecoveryReport& report, QTextStream& out);
};
