#pragma once

#include "report/SRecoveryReport.h"

#include <QTextStream>

// A recovery report as one JSON object: "generated", "language" ("en" or "zh", that of the notes), "store", "scan"
// (encoding version, time window, start and end, runs), "sources", "unreadableAreas", "exportFolders",
// "exportedFiles" (each with path, format, size and SHA-256 as written, "written", "recorded", the ids it holds as
// [first, last] pairs, "state" — "unchanged", "changed", "missing" or "unrecorded" — and "sizeNow", "sha256Now"),
// "notes" and "fragments" (each with id, channel, start and end as {"seconds", "local", "utc"} or null, duration,
// size, source, extents, the exported files holding it with their SHA-256 and state, and thumbnail). The keys are
// the same in every language. The fragments are written one by one, so a store of a million stays cheap.
class CReportJson
{
public:
    static void mfWrite(const SRecoveryReport& report, QTextStream& out);
};
