#pragma once

#include <QString>
#include <QtGlobal>

// Texts shared by the report formats.
namespace ReportText {

// ISO 8601 in the machine's local time with its offset ("2023-11-15T06:13:20+08:00"), and in UTC
// ("2023-11-14T22:13:20Z"); empty for 0, the unknown time.
QString localTime(quint32 uTime);
QString utcTime(quint32 uTime);
// "WFS 0.2", "WFS 0.3", "WFS 0.4" for the codes 7, 8, 9; empty for anything else.
QString encodingVersion(qint32 iVideoType);
// The note every report with MP4 files carries.
QString mp4AudioNote();

} // namespace ReportText
