#pragma once

#include <QString>

// Who owns a scan store: an advisory flock on the store folder itself. Commands that only read the store (export,
// merge, report) share it; those that write it (scan, resume, a visit of the results page) take it alone. Without
// it two commands on one working folder both report success while one rotates away the fragments the other writes.
//
// The folder, not a file in it, carries the lock: there is nothing extra in the store, nothing for a new scan's
// backup rotation to move, and the lock outlives any renaming of the store files.
//
// A taken lock is never waited for: a second writer is refused at once, with the holders' process ids when
// /proc/locks shows them. flock locks belong to the open file description, so two CStoreLock objects in one process
// on the same folder conflict just as two processes do; a child forked while a lock is held shares it until the
// last copy of the descriptor is closed, while /proc/locks still names the process that took it.
//
// Not thread-safe: one object per owner. Errors are return values, with the reason in mfLastError().
class CStoreLock
{
public:
    enum EMode { kShared, kExclusive };

    // The holders of a refused lock are looked up in locksPath: the kernel's table unless a test passes its own.
    explicit CStoreLock(const QString& locksPath = QStringLiteral("/proc/locks"));
    ~CStoreLock();

    CStoreLock(const CStoreLock&) = delete;
    CStoreLock& operator=(const CStoreLock&) = delete;

    // Locks the folder in the given mode without waiting. A lock held already is released first, so this also
    // changes the mode; when the new lock is refused, none is held afterwards.
    bool mfAcquire(const QString& folder, EMode mode);
    void mfRelease();
    bool mfHeld() const { return m_iFd >= 0; }
    // The mode of the lock held; meaningless while none is.
    EMode mfMode() const { return m_eMode; }
    QString mfLastError() const { return m_strLastError; }

private:
    QString mfDescribeHolders(int iFd) const;

    const QString m_strLocksPath;
    int m_iFd = -1;
    EMode m_eMode = kShared;
    QString m_strLastError;
};
