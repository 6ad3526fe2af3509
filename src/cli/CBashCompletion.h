#pragma once

#include <QString>

// The bash completion of vistrel-cli, made from CHelpText: its commands, each command's options, the choices of an
// option's value, folders for DIR, files for FILE and SOURCE.
class CBashCompletion
{
public:
    static QString script();
};
