#pragma once

#include <QString>

// The manual pages vistrel-cli(1) and vistrel(1) in roff (man macros), made from CHelpText.
class CManPage
{
public:
    static QString cliPage(const QString& version);
    static QString windowPage(const QString& version);

    // Text as roff reads it literally: backslashes and minus signs escaped, characters beyond ASCII as groff's
    // \[uXXXX].
    static QString escape(const QString& text);
    // A usage line or an option with its value: names and literal words bold, metavariables (DIR, TIME, ID...)
    // italic.
    static QString arguments(const QString& text);
};
