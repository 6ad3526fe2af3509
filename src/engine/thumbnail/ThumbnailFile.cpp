/*
 * Maps fragment ids to picture paths and back, accepting a file name only when ThumbnailFilePath
 * would write it the same way for a positive id.
 */
#include "thumbnail/ThumbnailFile.h"

#include <QDir>

namespace {

const QLatin1String kSuffix(".jpg");

} // namespace

QString ThumbnailFolder()
{
    return QDir::current().absoluteFilePath(QStringLiteral("thumb"));
}

QString ThumbnailFilePath(const QString& strFolder, qint32 iId)
{
    return strFolder + QLatin1Char('/') + QString::number(iId) + kSuffix;
}

qint32 ThumbnailIdFromFileName(const QString& strName)
{
    if (!strName.endsWith(kSuffix) || strName.size() == kSuffix.size())
        return 0;
    const QStringRef digits = strName.leftRef(strName.size() - kSuffix.size());
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    bool bOk = false;
    const qint32 iId = digits.toInt(&bOk);
    // Printing the id again refuses leading zeros: "007.jpg" parses to 7, which prints as "7". A
    // number too large for toInt leaves bOk false.
    return bOk && iId > 0 && QString::number(iId) == digits ? iId : 0;
}
