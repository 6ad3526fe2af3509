#pragma once

#include <QtGlobal>

#include <cstddef>

// Extensions of the exported files: the raw recorder stream, and the playable MP4 made from it.
constexpr const char* kRawFileExtension = "WFS";
constexpr const char* kMp4FileExtension = "mp4";

// The name of an exported fragment file: "<folder>/(ChannelCC)YYYY-MM-DD HHhMMmSSs(<duration>s)<id>.WFS", or
// "<folder>/(ChannelCC)---------- --h--m--d(-s)<id>.WFS" when the start time is unknown (0); pExtension replaces
// "WFS". The start is shown in local time. Returns false, leaving an empty string, when the name does not fit in
// szOut (iOutSize bytes including the terminating zero).
bool BuildFragmentFileName(const char* pFolder, int iChannel, quint32 uStart, quint32 uEnd, int iId, char* szOut,
    std::size_t iOutSize, const char* pExtension = kRawFileExtension);

// The size of the buffer exporters build names in.
constexpr std::size_t kFragmentFileNameSize = 1024;
