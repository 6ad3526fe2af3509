#pragma once

#include "report/SRecoveryReport.h"

#include <QTextStream>

// A recovery report as one JSON object: "generated", "store", "scan" (encoding version, time window, start and
// end, runs), "sources", "unreadableAreas", "exportFolders", "notes" and "fragments" (each with id, channel,
// start and end as {"seconds", "local", "utc"} or null, duration, size, source, extents, exported files with
// their SHA-256 and thumbnail). The fragments are written one by one, so a store of a million stays cheap.
class CReportJson
{
public:
    static void mfWrite(const SRecoveryReport& report, QTextStream& out);
};
