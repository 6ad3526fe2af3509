#pragma once

#include <QString>

class ICliMp4Module;
class ICliThumbnailModule;

// vistrel-cli's media modules, each loaded the first time a command needs it (thumbnails: ICliThumbnailModule; MP4
// files: ICliMp4Module) and kept for the life of the process, since objects it made may live until the end. Each is
// looked for in one place only, fixed relative to the program's own file (path): never where the environment, the
// working directory or an argument could point, since what code runs must not follow outside input. A module of
// another version than the program's is refused.
class CMediaModule
{
public:
    // The module, or null with the reason, which names the file; the same answer for the whole process.
    static ICliThumbnailModule* thumbnails(QString* pError);
    static ICliMp4Module* mp4(QString* pError);
    // Where the module file named strFile is looked for.
    static QString path(const QString& strFile);

private:
    template <class TModule> struct SLoaded
    {
        TModule* pModule = nullptr;
        QString strError;
    };
    template <class TModule> static SLoaded<TModule> open(const QString& strFile, const QString& strName);
};
