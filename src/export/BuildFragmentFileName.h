#pragma once

#include <QtGlobal>

#include <cstddef>

// The name of an exported fragment file: "<folder>/(ChannelCC)YYYY-MM-DD HHhMMmSSs(<duration>s)<id>.WFS", or
// "<folder>/(ChannelCC)---------- --h--m--d(-s)<id>.WFS" when the start time is unknown (0).
// The start is shown in local time. Returns false, leaving an empty string, when the name does not fit in
// szOut (iOutSize bytes including the terminating zero).
bool BuildFragmentFileName(const char* pFolder, int iChannel, quint32 uStart, quint32 uEnd, int iId, char* szOut,
    std::size_t iOutSize);

// The size of the buffer exporters build names in.
constexpr std::size_t kFragmentFileNameSize = 1024;
