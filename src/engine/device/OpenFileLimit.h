#pragma once

#include <QString>

// How many files this process may open, measured against what a task of many sources needs: every source keeps its
// descriptor open for the whole scan, and one that cannot be opened halfway through would stop the task late.

// Descriptors the program needs beside its sources: the store's files, export files, Qt's event loop and its
// wakeups, thumbnails, the log.
constexpr int kReservedDescriptors = 64;

// Raises the soft limit of open files to the hard one; called once at program start. Descriptors above 1023 are
// then handed out, which select() cannot watch: Qt's event loop waits with poll(), and so must any other code here.
// True when the soft limit is at the hard one afterwards; otherwise
// false with the system's reason in *pReason when given.
bool RaiseOpenFileLimit(QString* pReason = nullptr);

// The current soft limit of open files; INT_MAX when there is none.
int OpenFileLimit();

// True when iSources sources and kReservedDescriptors fit within the soft limit. Otherwise false, with a message for
// the user in *pReason when given: how many files are needed, the limit, and how to raise it (as root when the hard
// limit is too low as well).
bool CheckSourceCount(int iSources, QString* pReason);
