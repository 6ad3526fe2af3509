#pragma once

#include "Global.h"

#include <QString>

// What decides a scan's result besides its sources: the encoding version, the time window, the export while
// scanning, a fixed minimum size and whether cameras are kept apart (info.bCamerasApart: a store of an earlier
// version has no such key and goes on with one slot for all, as it was scanned). The growing minimum size is not
// among them: it follows from the number of fragments the store holds (CScanFragment::mfMinSizeStepAfter).
struct SScanSettings
{
    qint32 iVideoType = 7; // 7, 8 or 9: WFS 0.2, 0.3, 0.4
    SExportInfo info;
};

// The scan settings of a store: a side file "scanset" beside the store files (JSON, replaced whole), written when a
// scan is prepared and whenever its settings change before a run, so that a resume, in any process, scans as the
// scan it goes on with. A new scan rotates it to "scansetold" with the store files.
class CScanSettings
{
public:
    static constexpr const char* kFileName = "scanset";

    static bool mfSave(const QString& folder, const SScanSettings& settings, QString* pError);
    // Fills *pSettings. True when the store's own file gave them; otherwise (a store of an earlier version) they come
    // from the scan journal's last run where it has one (version and window), else the defaults, and *pNote says so.
    static bool mfLoad(const QString& folder, SScanSettings* pSettings, QString* pNote);
};
