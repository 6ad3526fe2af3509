/*
 * Defines the process-wide settings with their starting values, and the store pointer, null until
 * a program sets it.
 */
#include "Global.h"

#include "stream/RecorderFormat.h"

std::atomic<qint32> g_iVideoType { RecorderFormat::kWfs02 };
CSchedule* g_pSchedule = nullptr;
std::atomic<qint32> g_iMinSizeStep { 1 };
