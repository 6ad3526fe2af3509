#include "device/CIO.h"

#include "device/SystemErrorText.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Size of an open descriptor: the kernel's figure for block devices, fstat's for files.
qint64 descriptorSize(int fd, int* pError)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *pError = errno;
        return -1;
    }
    if (S_ISBLK(st.st_mode)) {
        quint64 bytes = 0;
        if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
            *pError = errno;
            return -1;
        }
        return qint64(bytes);
    }
    if (S_ISREG(st.st_mode))
        return st.st_size;
    *pError = ENODEV;
    return -1;
}

// Opens a file or block device for reading. Anything else is refused before it is opened: opening a FIFO waits for a
// writer, and opening some character devices does something (a watchdog starts, a tape rewinds). O_NONBLOCK keeps
// a FIFO put in the path's place meanwhile from blocking the open; it is cleared again for the reads.
int openSource(const char* pPath, int* pError)
{
    struct stat st;
    if (stat(pPath, &st) != 0) {
        *pError = errno;
        return -1;
    }
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        *pError = ENODEV;
        return -1;
    }
    int fd;
    do
        fd = ::open(pPath, CIO::openFlags() | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *pError = errno;
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *pError = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

CIO::CIO(const QByteArray& path)
    : m_path(path)
{
}

CIO::~CIO()
{
    Close();
}

int CIO::openFlags()
{
    return O_RDONLY | O_CLOEXEC | O_NOCTTY;
}

int CIO::Open(unsigned int uAccess, unsigned int uDisposition, QString* pReason)
{
    Q_UNUSED(uAccess)
    Q_UNUSED(uDisposition)
    if (m_fd >= 0)
        return 0;
    int error = 0;
    const int fd = openSource(m_path.constData(), &error);
    if (fd < 0) {
        if (pReason)
            *pReason = SystemErrorText(error);
        return -1;
    }
    const qint64 bytes = descriptorSize(fd, &error);
    if (bytes < 0) {
        if (pReason)
            *pReason = SystemErrorText(error);
        ::close(fd);
        return -1;
    }
    m_fd = fd;
    m_size = bytes;
    return 0;
}

void CIO::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int CIO::ReadAt(void* pBuffer, int iLength, qint64 i64Offset)
{
    if (m_fd < 0 || iLength < 0 || i64Offset < 0)
        return -1;
    char* out = static_cast<char*>(pBuffer);
    int done = 0;
    // A positioned read may return less than asked before the end (signals, device limits): keep going.
    while (done < iLength) {
        const ssize_t n = ::pread(m_fd, out + done, size_t(iLength - done), i64Offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? done : -1;
        if (n == 0)
            break;
        done += int(n);
    }
    return done;
}

qint64 CIO::Seek(qint64 i64Offset, int iOrigin)
{
    qint64 from = 0;
    if (iOrigin == 1)
        from = m_position.load();
    else if (iOrigin == 2)
        from = m_size;
    else if (iOrigin != 0)
        return -1;
    const qint64 target = from + i64Offset;
    if (target < 0)
        return -1;
    m_position.store(target);
    return target;
}

QByteArray CIO::DevPath() const
{
    return m_path;
}

qint64 CIO::size() const
{
    return m_size;
}

CIO* MOXfIOFactoryInterface(const char* pPath, QString* pReason)
{
    if (!pPath || !*pPath) {
        if (pReason)
            *pReason = SystemErrorText(ENOENT);
        return nullptr;
    }
    CIO* reader = new CIO(QByteArray(pPath));
    if (reader->Open(0x80000000u, 3, pReason) != 0) {
        delete reader;
        return nullptr;
    }
    return reader;
}

qint64 MOXfIODeviceSizeThroughPath(const char* pPath)
{
    if (!pPath)
        return -1;
    int error = 0;
    const int fd = openSource(pPath, &error);
    if (fd < 0)
        return -1;
    const qint64 bytes = descriptorSize(fd, &error);
    ::close(fd);
    return bytes;
}
