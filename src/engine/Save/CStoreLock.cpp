#include "Save/CStoreLock.h"

#include "device/SystemErrorText.h"

#include <QFile>
#include <QList>
#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// "fd:01:1234567": device major and minor in hex, as the kernel prints them, then the inode in decimal.
bool parseFileId(const QByteArray& field, quint32& uMajor, quint32& uMinor, quint64& u64Inode)
{
    const QList<QByteArray> parts = field.split(':');
    if (parts.size() != 3)
        return false;
    bool bMajor = false;
    bool bMinor = false;
    bool bInode = false;
    uMajor = parts.at(0).toUInt(&bMajor, 16);
    uMinor = parts.at(1).toUInt(&bMinor, 16);
    u64Inode = parts.at(2).toULongLong(&bInode, 10);
    return bMajor && bMinor && bInode;
}

} // namespace

CStoreLock::CStoreLock(const QString& locksPath)
    : m_strLocksPath(locksPath)
{
}

CStoreLock::~CStoreLock()
{
    mfRelease();
}

bool CStoreLock::mfAcquire(const QString& folder, EMode mode)
{
    mfRelease();
    m_strLastError.clear();

    const QByteArray path = QFile::encodeName(folder);
    const int iFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iFd < 0) {
        m_strLastError = QStringLiteral("cannot open the scan store folder %1: %2").arg(folder, SystemErrorText(errno));
        return false;
    }

    int iResult;
    do
        iResult = ::flock(iFd, (mode == kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (iResult != 0 && errno == EINTR);
    if (iResult != 0) {
        const int iError = errno;
        m_strLastError = iError == EWOULDBLOCK
            ? mfDescribeHolders(iFd)
            : QStringLiteral("cannot lock the scan store folder %1: %2").arg(folder, SystemErrorText(iError));
        ::close(iFd);
        return false;
    }
    m_iFd = iFd;
    m_eMode = mode;
    return true;
}

void CStoreLock::mfRelease()
{
    if (m_iFd < 0)
        return;
    // Unlocking before the close drops the lock even where a forked child still holds a copy of the descriptor.
    ::flock(m_iFd, LOCK_UN);
    ::close(m_iFd);
    m_iFd = -1;
}

// The processes that hold a flock on the folder behind iFd, from the kernel's lock table. Waiters ("->") hold
// nothing; a pid of 0 or -1 is one this process cannot see (another pid namespace) or an open file description lock.
QString CStoreLock::mfDescribeHolders(int iFd) const
{
    const QString unknown = QStringLiteral("this scan store is in use by another process");
    struct stat info;
    if (::fstat(iFd, &info) != 0)
        return unknown;
    QFile table(m_strLocksPath);
    if (!table.open(QIODevice::ReadOnly))
        return unknown;

    const qint64 i64OwnPid = ::getpid();
    QStringList holders;
    for (const QByteArray& line : table.readAll().split('\n')) {
        // "1: FLOCK  ADVISORY  WRITE 12345 fd:01:1234567 0 EOF"
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) != "FLOCK")
            continue;
        bool bPid = false;
        const qint64 i64Pid = fields.at(4).toLongLong(&bPid);
        quint32 uMajor = 0;
        quint32 uMinor = 0;
        quint64 u64Inode = 0;
        if (!bPid || i64Pid <= 0 || i64Pid == i64OwnPid || !parseFileId(fields.at(5), uMajor, uMinor, u64Inode))
            continue;
        if (uMajor != major(info.st_dev) || uMinor != minor(info.st_dev) || u64Inode != quint64(info.st_ino))
            continue;
        const QString pid = QString::number(i64Pid);
        if (!holders.contains(pid))
            holders.append(pid);
    }
    if (holders.isEmpty())
        return unknown;
    return QStringLiteral("this scan store is in use by process %1").arg(holders.join(QStringLiteral(", ")));
}
