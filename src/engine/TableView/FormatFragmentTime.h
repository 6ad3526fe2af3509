#pragma once

#include <QtGlobal>

#include <cstddef>

// The name column's text: "YYYY-MM-DD hh:mm:ss(<duration>s)<id>" with the start in local time, or
// "---------- --:--:--(-s)<id>" when the start is unknown (0). Returns the length written, as snprintf does.
int FormatFragmentTime(quint32 uStart, quint32 uEnd, int iId, char* szOut, std::size_t iSize);
