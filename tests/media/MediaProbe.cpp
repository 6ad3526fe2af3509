/*
 * Runs the ffprobe and ffmpeg command-line tools on a media file and turns what they print into
 * values a test can compare. probeMedia reads ffprobe's JSON into one struct, while decodeMessages
 * hands back the text of a full ffmpeg decode. The two share the time limit and the file: prefix,
 * and each blocks the calling thread until its tool has ended or the limit has passed.
 */
#include "MediaProbe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

constexpr int kToolTimeoutMs = 120000;

// The tools take their input as a URL; the file protocol keeps any name a plain file name.
QString fileUrl(const QString& strPath)
{
    return QStringLiteral("file:") + strPath;
}

} // namespace

SMediaProbe probeMedia(const QString& strPath)
{
    SMediaProbe probe;
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
            QStringLiteral("-show_entries"),
            QStringLiteral("stream=codec_type,codec_name,profile,width,height,nb_read_frames,avg_frame_rate:"
                           "format=duration:format_tags=creation_time"),
            QStringLiteral("-of"), QStringLiteral("json"), fileUrl(strPath) });
    // waitForFinished also returns false when the tool cannot be started, so a missing ffprobe
    // ends here with the process's own error text.
    if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit) {
        probe.strError = QStringLiteral("ffprobe did not finish: %1").arg(process.errorString());
        return probe;
    }
    const QByteArray errors = process.readAllStandardError();
    const QJsonObject root = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    // Text on stderr counts as a failure even with exit code 0, so a damaged file that ffprobe
    // still gets through is not reported as good.
    if (process.exitCode() != 0 || !errors.isEmpty()) {
        probe.strError = QStringLiteral("ffprobe: exit %1: %2").arg(process.exitCode()).arg(QString::fromUtf8(errors));
        return probe;
    }
    for (const QJsonValue& value : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(QStringLiteral("codec_type")).toString();
        if (type == QLatin1String("audio"))
            ++probe.iAudioStreams;
        // strCodec doubles as the mark that a video stream has been taken, so later ones cannot
        // overwrite its values.
        if (type != QLatin1String("video") || !probe.strCodec.isEmpty())
            continue;
        probe.strCodec = stream.value(QStringLiteral("codec_name")).toString();
        probe.strProfile = stream.value(QStringLiteral("profile")).toString();
        probe.iWidth = stream.value(QStringLiteral("width")).toInt();
        probe.iHeight = stream.value(QStringLiteral("height")).toInt();
        // ffprobe writes this count as a JSON string, on which toInt would give 0. A stream
        // without the count ends up with 0, not with the default of -1.
        probe.i64Frames = stream.value(QStringLiteral("nb_read_frames")).toString().toLongLong();
        probe.strFrameRate = stream.value(QStringLiteral("avg_frame_rate")).toString();
    }
    const QJsonObject format = root.value(QStringLiteral("format")).toObject();
    probe.dDuration = format.value(QStringLiteral("duration")).toString().toDouble();
    probe.strCreationTime
        = format.value(QStringLiteral("tags")).toObject().value(QStringLiteral("creation_time")).toString();
    probe.bOk = !probe.strCodec.isEmpty();
    if (!probe.bOk)
        probe.strError = QStringLiteral("ffprobe found no video stream");
    return probe;
}

QString decodeMessages(const QString& strPath)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
            fileUrl(strPath), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-") });
    // Failures come back as text too, so a caller that expects an empty string also notices a
    // missing tool, a timeout or a bad exit code.
    if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("ffmpeg did not finish: %1").arg(process.errorString());
    const QString output = QString::fromUtf8(process.readAll());
    if (process.exitCode() != 0)
        return QStringLiteral("ffmpeg exit %1: %2").arg(process.exitCode()).arg(output);
    return output;
}
