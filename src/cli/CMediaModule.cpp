/*
 * Loads the command line's media modules with dlopen and hands out the one object each module's
 * factory makes. thumbnails() and mp4() run open() on their first call and keep its result in a
 * static, failure included. open() takes the file from path(), compares versions and only then
 * calls the factory.
 */
#include "CMediaModule.h"

#include "ICliMp4Module.h"
#include "ICliThumbnailModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dlfcn.h>

ICliThumbnailModule* CMediaModule::thumbnails(QString* pError)
{
    static const SLoaded<ICliThumbnailModule> loaded
        = open<ICliThumbnailModule>(QStringLiteral("vistrel-cli-thumbnails.so"), QStringLiteral("thumbnail module"));
    // pError is written only on failure, so it must not be null then; on success it keeps its old
    // text.
    if (!loaded.pModule)
        *pError = loaded.strError;
    return loaded.pModule;
}

ICliMp4Module* CMediaModule::mp4(QString* pError)
{
    static const SLoaded<ICliMp4Module> loaded
        = open<ICliMp4Module>(QStringLiteral("vistrel-cli-mp4.so"), QStringLiteral("MP4 module"));
    if (!loaded.pModule)
        *pError = loaded.strError;
    return loaded.pModule;
}

// The program's directory comes from /proc/self/exe, whatever the program was started as.
QString CMediaModule::path(const QString& strFile)
{
    return QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QStringLiteral("/" VISTREL_CLI_MEDIA_FROM_BIN "/") + strFile);
}

template <class TModule>
CMediaModule::SLoaded<TModule> CMediaModule::open(const QString& strFile, const QString& strName)
{
    // The callers keep this refusal for good, so the first request must come after the
    // QCoreApplication is built.
    if (!QCoreApplication::instance())
        return { nullptr,
            QStringLiteral("the %1 is looked for beside the program, which is not known yet").arg(strName) };
    const QString file = path(strFile);
    // RTLD_NOW: a library or symbol it lacks shows here, not in the middle of an export.
    void* pHandle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!pHandle)
        return { nullptr,
            QStringLiteral("the %1 cannot be loaded (%2)").arg(strName, QString::fromLocal8Bit(dlerror())) };
    using FVersion = const char* (*)();
    using FFactory = TModule* (*)();
    const auto version = reinterpret_cast<FVersion>(dlsym(pHandle, TModule::kVersionSymbol));
    const QByteArray wanted = CliModuleVersion(VISTREL_VERSION, TModule::kRevision);
    // A library without the version symbol counts as "unknown". The text is copied because dlclose
    // below may unmap the original before the message uses it.
    const QByteArray found = version ? QByteArray(version()) : QByteArrayLiteral("unknown");
    if (found != wanted) {
        dlclose(pHandle);
        return { nullptr,
            QStringLiteral("the %1 %2 is refused: it is version %3, this program %4")
                .arg(strName, file, QString::fromLatin1(found), QString::fromLatin1(wanted)) };
    }
    const auto factory = reinterpret_cast<FFactory>(dlsym(pHandle, TModule::kFactorySymbol));
    TModule* pModule = factory ? factory() : nullptr;
    if (!pModule) {
        dlclose(pHandle);
        return { nullptr, QStringLiteral("the %1 %2 gives nothing").arg(strName, file) };
    }
    // The handle stays open on purpose: closing it could unmap the code pModule runs.
    return { pModule, QString() };
}
