#include "export/COutputFile.h"

#include "export/COutputGuard.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString shown(const QByteArray& path)
{
    return QString::fromLocal8Bit(path);
}

// O_EXCL with O_NOFOLLOW: whatever lies at the name (a symlink planted there included) is not written through.
int createNew(const QByteArray& path)
{
    int fd;
    do
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

COutputFile::COutputFile(const COutputGuard* pGuard)
    : m_pGuard(pGuard)
{
}

COutputFile::~COutputFile()
{
    if (m_pFile)
        mfAbandon();
}

bool COutputFile::mfOpen(const QByteArray& path)
{
    if (m_pFile)
        mfAbandon();
    m_strError.clear();
    m_bLeftPartial = false;
    m_path = path;
    const QByteArray partial = mfPartialPath();
    if (!mfCheck(path) || !mfCheck(partial))
        return false;
    int fd = createNew(partial);
    // A ".partial" left by an earlier attempt is superseded by this one; the name itself was checked above, so
    // what is unlinked is only that directory entry, never a source or a store file.
    if (fd < 0 && errno == EEXIST && ::unlink(partial.constData()) == 0)
        fd = createNew(partial);
    if (fd < 0)
        return mfFail(QStringLiteral("cannot create %1: %2").arg(shown(partial), systemError(errno)));
    m_pFile = ::fdopen(fd, "wb");
    if (!m_pFile) {
        const int error = errno;
        ::close(fd);
        ::unlink(partial.constData());
        return mfFail(QStringLiteral("cannot create %1: %2").arg(shown(partial), systemError(error)));
    }
    // Unbuffered: a failing write shows in the call that made it, before its fragment counts as written.
    std::setvbuf(m_pFile, nullptr, _IONBF, 0);
    return true;
}

bool COutputFile::mfCommit()
{
    if (!m_pFile)
        return mfFail(QStringLiteral("no output file is open"));
    if (!mfClose() || !mfCheck(m_path)) {
        m_bLeftPartial = true;
        return false;
    }
    if (std::rename(mfPartialPath().constData(), m_path.constData()) != 0) {
        m_bLeftPartial = true;
        return mfFail(QStringLiteral("cannot rename %1 to %2: %3")
                          .arg(shown(mfPartialPath()), shown(m_path), systemError(errno)));
    }
    return true;
}

void COutputFile::mfAbandon()
{
    if (!m_pFile)
        return;
    const bool bHasBytes = std::ftell(m_pFile) > 0;
    mfClose();
    m_bLeftPartial = bHasBytes;
    if (!bHasBytes)
        ::unlink(mfPartialPath().constData());
}

void COutputFile::mfDiscard()
{
    if (!m_pFile)
        return;
    mfClose();
    m_bLeftPartial = false;
    ::unlink(mfPartialPath().constData());
}

bool COutputFile::mfCheck(const QByteArray& path)
{
    QString reason;
    if (!m_pGuard || m_pGuard->mfCheckFile(path, &reason))
        return true;
    return mfFail(QStringLiteral("refused to write %1: %2").arg(shown(path), reason));
}

bool COutputFile::mfClose()
{
    const bool bClosed = std::fclose(m_pFile) == 0;
    const int error = errno;
    m_pFile = nullptr;
    if (!bClosed)
        return mfFail(QStringLiteral("cannot close %1: %2").arg(shown(mfPartialPath()), systemError(error)));
    return true;
}

bool COutputFile::mfFail(const QString& reason)
{
    if (m_strError.isEmpty())
        m_strError = reason;
    return false;
}
