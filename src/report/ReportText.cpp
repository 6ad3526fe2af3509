/*
 * Turns raw record values into report wording through stateless functions, where a time of 0 or an
 * unlisted type code gives an empty string instead of a guess.
 */
#include "report/ReportText.h"

#include <QDateTime>

namespace ReportText {

QString localTime(quint32 uTime)
{
    if (uTime == 0)
        return QString();
    // A fixed offset is always printed with the time, whatever the local zone rules are called.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(qint64(uTime), Qt::LocalTime);
    // Qt::ISODate writes no offset for a Qt::LocalTime value, so the same instant is converted to
    // the offset in force at that moment, daylight saving included.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QString utcTime(quint32 uTime)
{
    if (uTime == 0)
        return QString();
    // The Qt::UTC spec is what makes Qt::ISODate end the text in "Z".
    return QDateTime::fromSecsSinceEpoch(qint64(uTime), Qt::UTC).toString(Qt::ISODate);
}

QString encodingVersion(qint32 iVideoType)
{
    switch (iVideoType) {
    case 7:
        return QStringLiteral("WFS 0.2");
    case 8:
        return QStringLiteral("WFS 0.3");
    case 9:
        return QStringLiteral("WFS 0.4");
    default:
        return QString();
    }
}

QString mp4AudioNote()
{
    return QStringLiteral("MP4 files hold the video only: the recorder's audio frames name no codec, so they were "
                          "left out rather than given a guessed one.");
}

} // namespace ReportText
