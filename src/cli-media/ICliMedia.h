#pragma once

#include "ICliMp4Output.h"
#include "ICliThumbnails.h"

#include <QByteArray>
#include <QString>

#include <memory>

class CSchedule;

// What vistrel-cli takes from its media module (vistrel-cli-media.so) when a command decodes or muxes video: the
// thumbnail maker (QtGui, libavcodec) and the MP4 output (libavformat). The tool links neither, so the commands that
// need no video start with QtCore alone. The module carries its own copy of what it uses of the engine and exports
// two C functions: kVersionSymbol, the version it was built as (mfVersion), and kFactorySymbol, its one ICliMedia,
// which lives as long as the process.
class ICliMedia
{
public:
    static constexpr const char* kVersionSymbol = "vistrel_cli_media_version";
    static constexpr const char* kFactorySymbol = "vistrel_cli_media";
    // Raised whenever these interfaces or what crosses them change, so that a module built against others is refused.
    static constexpr int kRevision = 2;

    virtual ~ICliMedia() = default;

    // What a module of the program version pProgram gives as its version: module and program must match exactly.
    static QByteArray mfVersion(const char* pProgram)
    {
        return QByteArray(pProgram) + '/' + QByteArray::number(kRevision);
    }

    // A thumbnail maker of the store's fragments into strFolder, for a scan session to take (mfSetCompanion).
    virtual ICliThumbnails* mfCreateThumbnails(CSchedule* pStore, const QString& strFolder) = 0;
    // An MP4 output for an export worker (CExportFiles::mfSetOutput).
    virtual std::unique_ptr<ICliMp4Output> mfCreateMp4Output() = 0;
};
