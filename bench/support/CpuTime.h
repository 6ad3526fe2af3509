#pragma once

#include <QByteArray>

// CPU time of this process and of its named threads, for benchmarks that print what a piece of work costs.
namespace CpuTime {

// User + system seconds of the whole process.
double process();
// User + system seconds of every thread of this process with this name (from /proc); 0 when there is none.
double threads(const QByteArray& name);

} // namespace CpuTime
