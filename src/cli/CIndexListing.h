#pragma once

#include "scan/CRecorderIndex.h"

#include <QJsonObject>
#include <QString>
#include <QTextStream>

// Prints what the recorder's index of a source says, before any scan: its layout, counts and times, the recordings
// it lists and its problems.
class CIndexListing
{
public:
    static void writeText(const QString& strSource, const CRecorderIndex& index, QTextStream& out);
    // {"source", "version", "used", "blockSize", "fragmentBytes", "indexStart", "dataStart", "fragments",
    //  "fragmentsInSource", "reserved", "free", "first", "last", "recordings": [{"camera", "start", "end", "offset",
    //  "fragments", "listed", "bytes", "whole"}], "problems": [text]}; times in seconds since 1970, null unknown
    static QJsonObject toJson(const QString& strSource, const CRecorderIndex& index);
};
