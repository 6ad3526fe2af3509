/*
 * Gives the Qt application its compiled-in resources, substitute fonts and the Chinese texts of Qt
 * itself.
 */
#include "AppSetup.h"

#include <QCoreApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

void InitGuiResources()
{
    Q_INIT_RESOURCE(vistrel);
}

void InstallFontFallbacks()
{
    QFont::insertSubstitutions(QString::fromUtf8("微软雅黑"),
        { QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
            QStringLiteral("Droid Sans Fallback") });
}

void InstallChineseTranslations()
{
    // Owned by the application object, which must therefore exist first: an installed translator
    // has to outlive this call.
    QTranslator* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}
