#pragma once

// What Debian's ffprobe and ffmpeg say of a media file, for tests that check exported video with the tools a
// court's expert would use.

#include <QString>

struct SMediaProbe
{
    bool bOk = false;
    QString strError; // why ffprobe gave nothing usable
    QString strCodec; // of the first video stream
    QString strProfile;
    int iWidth = 0;
    int iHeight = 0;
    qint64 i64Frames = -1; // decoded and counted
    int iAudioStreams = 0;
    double dDuration = -1; // of the file, seconds
    QString strFrameRate; // average, as num/den
    QString strCreationTime; // the file's creation_time tag, empty when none
};

// ffprobe -count_frames over the whole file.
SMediaProbe probeMedia(const QString& strPath);
// Everything `ffmpeg -v error -i FILE -f null -` prints (stdout and stderr); empty for a file that decodes cleanly.
QString decodeMessages(const QString& strPath);
