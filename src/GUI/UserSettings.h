#pragma once

#include <QSettings>
#include <QString>

// The window's settings of this user (language, recent folders).
inline QSettings UserSettings()
{
    return QSettings(
        QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("vistrel"), QStringLiteral("vistrel"));
}
