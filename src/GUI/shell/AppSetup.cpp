/*
 * Registers the compiled-in Qt resources and adds substitutes for the style sheets' font family.
 */
#include "shell/AppSetup.h"

#include <QFont>
#include <QStringList>

void InitGuiResources()
{
    // The macro declares a function, so it has to stay outside any namespace.
    Q_INIT_RESOURCE(vistrel);
    Q_INIT_RESOURCE(vistrel_translations);
}

void InstallFontFallbacks()
{
    QFont::insertSubstitutions(QString::fromUtf8("微软雅黑"),
        { QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
            QStringLiteral("Droid Sans Fallback") });
}
