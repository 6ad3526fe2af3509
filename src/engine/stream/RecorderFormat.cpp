/*
 * Names a version by its code's offset: 8 - 7 + 2 gives "WFS 0.3".
 */
#include "stream/RecorderFormat.h"

namespace RecorderFormat {

QString VideoTypeName(qint32 iVideoType)
{
    return IsVideoType(iVideoType) ? QStringLiteral("WFS 0.%1").arg(iVideoType - kWfs02 + 2) : QString();
}

} // namespace RecorderFormat
