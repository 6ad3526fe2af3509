/*
 * Keeps a store's scan settings in a small JSON file and finds the best substitute when that file
 * cannot be used. Saving replaces the file whole. Loading starts from defaults and tries the
 * store's own file first, then the last run in the scan journal; if neither helps, the defaults
 * stand. Loading returns true for the first source alone; with the other two it returns false, yet
 * the settings are filled and the note tells where they came from.
 */
#include "Save/CScanSettings.h"

#include "Save/CScanJournal.h"
#include "stream/RecorderFormat.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// The file is ours and small; anything larger is not it.
constexpr qint64 kMaxFileSize = 64 * 1024;

// JSON numbers arrive as doubles, and converting one outside the range of quint32 is undefined, so
// the value is clamped first: -5 becomes 0 and 5e9 becomes 4294967295. A missing key or a value of
// another type gives uDefault.
quint32 toTime(const QJsonValue& value, quint32 uDefault)
{
    return value.isDouble() ? quint32(qBound(0.0, value.toDouble(), 4294967295.0)) : uDefault;
}

} // namespace

bool CScanSettings::mfSave(const QString& folder, const SScanSettings& settings, QString* pError)
{
    // The times and the minimum size go in as doubles, which hold whole numbers exactly up to
    // 2^53, so every 32-bit time survives the round trip.
    const QJsonObject object { { QStringLiteral("videoType"), settings.iVideoType },
        { QStringLiteral("windowStart"), double(settings.info.uStartTime) },
        { QStringLiteral("windowEnd"), double(settings.info.uEndTime) },
        { QStringLiteral("export"), settings.info.bExport }, { QStringLiteral("folder"), settings.info.strFolder },
        { QStringLiteral("fixedMinimum"), double(settings.info.i64FixedMinimum) },
        { QStringLiteral("camerasApart"), settings.info.bCamerasApart } };
    // QSaveFile writes to a temporary file that takes the real name in commit(), so a save that
    // fails halfway leaves the earlier settings readable. The name is appended to the folder as it
    // is, so the folder must end in a separator.
    QSaveFile file(folder + QLatin1String(kFileName));
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    *pError = QStringLiteral("cannot write the scan settings %1: %2").arg(file.fileName(), file.errorString());
    return false;
}

bool CScanSettings::mfLoad(const QString& folder, SScanSettings* pSettings, QString* pNote)
{
    *pSettings = SScanSettings();
    // Whatever made a store without this file scanned with one slot for all.
    pSettings->info.bCamerasApart = false;
    // A file that is missing, too large or without a valid version falls through to the journal
    // below.
    QFile file(folder + QLatin1String(kFileName));
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxFileSize) {
        // Text that is not a JSON object gives an empty object, whose videoType then reads as 0.
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        const qint32 iVideoType = object.value(QStringLiteral("videoType")).toInt();
        // The version is the one key that must be valid; the other keys have a fallback each.
        if (RecorderFormat::IsVideoType(iVideoType)) {
            pSettings->iVideoType = iVideoType;
            SExportInfo& info = pSettings->info;
            info.uStartTime = toTime(object.value(QStringLiteral("windowStart")), info.uStartTime);
            info.uEndTime = toTime(object.value(QStringLiteral("windowEnd")), info.uEndTime);
            info.strFolder = object.value(QStringLiteral("folder")).toString();
            // An export needs a folder, so "export" set with an empty folder loads as no export.
            // The folder has to be read first for this test.
            info.bExport = object.value(QStringLiteral("export")).toBool() && !info.strFolder.isEmpty();
            // The upper bound of 1e15 lies below 2^53, so the conversion to qint64 is exact and
            // cannot overflow.
            info.i64FixedMinimum = qint64(qBound(0.0, object.value(QStringLiteral("fixedMinimum")).toDouble(), 1e15));
            info.bCamerasApart = object.value(QStringLiteral("camerasApart")).toBool(false);
            return true;
        }
    }
    QVector<SScanRun> runs;
    QVector<SUnreadableArea> areas;
    QString error;
    // The last run is the one a resume goes on with, so earlier runs are not consulted, even if
    // the last one holds no valid version.
    if (CScanJournal(folder).mfLoad(&runs, &areas, &error) && !runs.isEmpty()
        && RecorderFormat::IsVideoType(runs.last().iVideoType)) {
        pSettings->iVideoType = runs.last().iVideoType;
        pSettings->info.uStartTime = runs.last().uWindowStart;
        pSettings->info.uEndTime = runs.last().uWindowEnd;
        *pNote = QStringLiteral("this store has no scan settings of its own (an earlier version made it): the scan "
                                "journal's last run gives %1 and its time window; no export while scanning")
                     .arg(RecorderFormat::VideoTypeName(pSettings->iVideoType));
        return false;
    }
    *pNote = QStringLiteral("this store has no scan settings of its own (an earlier version made it) and no scan "
                            "journal: %1, no time window, no export while scanning")
                 .arg(RecorderFormat::VideoTypeName(pSettings->iVideoType));
    return false;
}
