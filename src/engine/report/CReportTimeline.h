#pragma once

#include "report/ReportText.h"
#include "report/SRecoveryReport.h"

#include <QString>

// The recovered recordings on a time line, one lane per channel, as an inline SVG for the HTML report. Recordings
// that meet within one picture column are drawn as one bar (its tooltip says how many), so the picture stays the
// same size for ten fragments or a million. Fragments without times cannot be placed and are only counted.
class CReportTimeline
{
public:
    static constexpr int kWidth = 960; // of the time axis, in pixels

    static QString mfSvg(const QVector<SReportFragment>& fragments, ReportText::ELanguage language);
};
