#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>

// Reads one source (a regular file or a block device) at absolute offsets.
//
// Sources are evidence: the descriptor is always opened read-only, whatever access a caller asks for.
// ReadAt is a positioned read, so the scanner, export workers and the player may share one reader.
// Tests derive from this class to inject faults; the virtual operations keep the order callers rely on.
class CIO
{
public:
    explicit CIO(const QByteArray& path);
    virtual ~CIO();

    // Returns 0 on success, -1 on failure with the reason in *pReason when given. Only read access is ever granted.
    virtual int Open(unsigned int uAccess, unsigned int uDisposition, QString* pReason = nullptr);
    virtual void Close();
    // Reads up to iLength bytes at i64Offset; returns the count placed in pBuffer, 0 at the end, -1 on error.
    virtual int ReadAt(void* pBuffer, int iLength, qint64 i64Offset);
    // Origin 0: from the start, 1: from the current position, 2: from the end. Returns the new position or -1.
    virtual qint64 Seek(qint64 i64Offset, int iOrigin);

    QByteArray DevPath() const;
    // The read-only descriptor (for page-cache advice), -1 when not open.
    int descriptor() const { return m_fd; }
    // Size in bytes of the opened source, -1 when unknown.
    qint64 size() const;

    // The flags the descriptor is opened with; exposed so the read-only promise can be checked.
    static int openFlags();

private:
    QByteArray m_path;
    int m_fd = -1;
    qint64 m_size = -1;
    std::atomic<qint64> m_position { 0 };
};

// A new reader owned by the caller, opened read-only; null when the path cannot be served, with the reason in
// *pReason when given (for example "Permission denied").
CIO* MOXfIOFactoryInterface(const char* pPath, QString* pReason = nullptr);
// Size in bytes of a file or block device, -1 when it cannot be determined.
qint64 MOXfIODeviceSizeThroughPath(const char* pPath);
