/*
 * Defines the program-wide settings; the atomic ones allow concurrent access from several threads.
 */
#include "Global.h"

std::atomic<qint32> g_iVideoType { 7 };
CSchedule* g_pSchedule = nullptr;
std::atomic<qint32> g_iMinSizeStep { 1 };
