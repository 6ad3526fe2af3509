#pragma once

#include <QString>

class ICliMedia;

// vistrel-cli's media module (ICliMedia), loaded the first time a command needs thumbnails or MP4 files and kept
// for the life of the process, since objects it made may live until the end. It is looked for in one place only,
// fixed relative to the program's own file (path): never where the environment, the working directory or an
// argument could point, since what code runs must not follow outside input. A module of another version than the
// program's is refused.
class CMediaModule
{
public:
    // The module, or null with the reason, which names the file; the same answer for the whole process.
    static ICliMedia* load(QString* pError);
    static QString path();

private:
    struct SLoaded
    {
        ICliMedia* pMedia = nullptr;
        QString strError;
    };
    static SLoaded open();
};
