#include "CMediaModule.h"

#include "ICliMedia.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dlfcn.h>

ICliMedia* CMediaModule::load(QString* pError)
{
    static const SLoaded loaded = open();
    if (!loaded.pMedia)
        *pError = loaded.strError;
    return loaded.pMedia;
}

// The program's directory comes from /proc/self/exe, whatever the program was started as.
QString CMediaModule::path()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" VISTREL_CLI_MEDIA_PATH));
}

CMediaModule::SLoaded CMediaModule::open()
{
    if (!QCoreApplication::instance())
        return { nullptr, QStringLiteral("the media module is looked for beside the program, which is not known yet") };
    const QString file = path();
    // RTLD_NOW: a library or symbol it lacks shows here, not in the middle of an export.
    void* pHandle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!pHandle)
        return { nullptr,
            QStringLiteral("the media module cannot be loaded (%1)").arg(QString::fromLocal8Bit(dlerror())) };
    using FVersion = const char* (*)();
    using FFactory = ICliMedia* (*)();
    const auto version = reinterpret_cast<FVersion>(dlsym(pHandle, ICliMedia::kVersionSymbol));
    const QByteArray wanted = ICliMedia::mfVersion(VISTREL_VERSION);
    const QByteArray found = version ? QByteArray(version()) : QByteArrayLiteral("unknown");
    if (found != wanted) {
        dlclose(pHandle);
        return { nullptr,
            QStringLiteral("the media module %1 is refused: it is version %2, this program %3")
                .arg(file, QString::fromLatin1(found), QString::fromLatin1(wanted)) };
    }
    const auto factory = reinterpret_cast<FFactory>(dlsym(pHandle, ICliMedia::kFactorySymbol));
    ICliMedia* pMedia = factory ? factory() : nullptr;
    if (!pMedia) {
        dlclose(pHandle);
        return { nullptr, QStringLiteral("the media module %1 gives no media objects").arg(file) };
    }
    return { pMedia, QString() };
}
