#pragma once

#include <QString>

#include <cstring>

// The system's words for an errno value, as failures report it.
inline QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
