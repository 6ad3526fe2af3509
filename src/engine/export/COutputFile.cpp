#include "export/COutputFile.h"

#include "device/SystemErrorText.h"
#include "export/COutputGuard.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString shown(const QByteArray& path)
{
    return QString::fromLocal8Bit(path);
}

// O_EXCL with O_NOFOLLOW: whatever lies at the name (a symlink planted there included) is not written through.
// Readable too, for a digest that has to be taken from the bytes written.
int createNew(const QByteArray& path)
{
    int fd;
    do
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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
    m_written = SWrittenFile();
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
        return mfFail(QStringLiteral("cannot create %1: %2").arg(shown(partial), SystemErrorText(errno)));
    m_iFd = fd;
    m_i64Position = 0;
    m_i64Hashed = 0;
    m_bInOrder = true;
    m_digest.mfReset();
    cookie_io_functions_t functions {};
    functions.write = &COutputFile::mfStreamWrite;
    functions.seek = &COutputFile::mfStreamSeek;
    functions.close = &COutputFile::mfStreamClose;
    m_pFile = ::fopencookie(this, "w", functions);
    if (!m_pFile) {
        const int error = errno;
        ::close(fd);
        m_iFd = -1;
        ::unlink(partial.constData());
        return mfFail(QStringLiteral("cannot create %1: %2").arg(shown(partial), SystemErrorText(error)));
    }
    // Unbuffered: a failing write shows in the call that made it, before its fragment counts as written.
    std::setvbuf(m_pFile, nullptr, _IONBF, 0);
    return true;
}

qint64 COutputFile::mfSize() const
{
    struct stat status;
    if (m_iFd < 0 || ::fstat(m_iFd, &status) != 0)
        return -1;
    return qint64(status.st_size);
}

bool COutputFile::mfCommit()
{
    m_written = SWrittenFile();
    if (!m_pFile)
        return mfFail(QStringLiteral("no output file is open"));
    const bool bDigest = mfTakeDigest();
    if (!mfClose() || !bDigest || !mfCheck(m_path)) {
        m_bLeftPartial = true;
        m_written = SWrittenFile();
        return false;
    }
    if (std::rename(mfPartialPath().constData(), m_path.constData()) != 0) {
        m_bLeftPartial = true;
        m_written = SWrittenFile();
        return mfFail(QStringLiteral("cannot rename %1 to %2: %3")
                          .arg(shown(mfPartialPath()), shown(m_path), SystemErrorText(errno)));
    }
    m_written.strPath = QFileInfo(QFile::decodeName(m_path)).absoluteFilePath();
    return true;
}

// The digest of the bytes written as they went by when they went in order and make up the whole file; otherwise
// the file's bytes as they are now, read back before anyone else can see the file under its name.
bool COutputFile::mfTakeDigest()
{
    m_written.i64Size = mfSize();
    if (m_written.i64Size < 0)
        return mfFail(
            QStringLiteral("cannot tell the size of %1: %2").arg(shown(mfPartialPath()), SystemErrorText(errno)));
    if (m_bInOrder && m_i64Hashed == m_written.i64Size) {
        m_written.sha256 = m_digest.mfHexResult();
        return true;
    }
    QString reason;
    m_written.sha256 = CSha256::mfOfDescriptor(m_iFd, &reason);
    if (m_written.sha256.isEmpty())
        return mfFail(QStringLiteral("cannot read %1 back for its digest: %2").arg(shown(mfPartialPath()), reason));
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

// As the C library's own files do: short writes are gone on with, so a failure comes with the errno of the write
// that could not go on. What went to the file is hashed when it follows on from what is in the digest.
ssize_t COutputFile::mfStreamWrite(void* pCookie, const char* pData, size_t uSize)
{
    COutputFile* self = static_cast<COutputFile*>(pCookie);
    size_t uDone = 0;
    while (uDone < uSize) {
        const ssize_t iWritten = ::write(self->m_iFd, pData + uDone, uSize - uDone);
        if (iWritten < 0 && errno == EINTR)
            continue;
        if (iWritten <= 0) {
            if (iWritten == 0)
                errno = EIO;
            break;
        }
        if (self->m_bInOrder && self->m_i64Position == self->m_i64Hashed) {
            self->m_digest.mfAdd(pData + uDone, std::size_t(iWritten));
            self->m_i64Hashed += iWritten;
        } else {
            self->m_bInOrder = false;
        }
        self->m_i64Position += iWritten;
        uDone += std::size_t(iWritten);
    }
    return ssize_t(uDone);
}

int COutputFile::mfStreamSeek(void* pCookie, off64_t* pOffset, int iWhence)
{
    COutputFile* self = static_cast<COutputFile*>(pCookie);
    const off64_t result = ::lseek64(self->m_iFd, *pOffset, iWhence);
    if (result < 0)
        return -1;
    *pOffset = result;
    self->m_i64Position = qint64(result);
    return 0;
}

int COutputFile::mfStreamClose(void* pCookie)
{
    COutputFile* self = static_cast<COutputFile*>(pCookie);
    const int iResult = ::close(self->m_iFd);
    self->m_iFd = -1;
    return iResult;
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
        return mfFail(QStringLiteral("cannot close %1: %2").arg(shown(mfPartialPath()), SystemErrorText(error)));
    return true;
}

bool COutputFile::mfFail(const QString& reason)
{
    if (m_strError.isEmpty())
        m_strError = reason;
    return false;
}
