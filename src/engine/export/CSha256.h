#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

// SHA-256 of a byte stream fed in pieces of any size. Every exported file is hashed as it is written, so the
// digest must keep up with the copy: with the processor's SHA instructions (x86 SHA extensions) it runs at well
// over 1 GB/s, where Qt's portable code manages about 150 MB/s, which it falls back to on processors without them.
class CSha256
{
public:
    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    // Starts a new digest.
    void mfReset();
    void mfAdd(const char* pData, std::size_t uLength);
    // The digest of everything added since the start, in 64 lowercase hex digits; the digest starts anew after.
    QByteArray mfHexResult();

    // The digest of a file's bytes, read from its beginning through an open descriptor (pread: its position stays
    // as it is); empty, with the reason, when a read fails.
    static QByteArray mfOfDescriptor(int iFd, QString* pError);
    // The same of the regular file at path; empty when it cannot be opened or read, or is no regular file.
    static QByteArray mfOfFile(const QString& path);

private:
    void mfCompress(const unsigned char* pBlocks, std::size_t uBlocks);

    std::unique_ptr<QCryptographicHash> m_pPortable; // without the SHA instructions
    std::uint32_t m_state[8];
    unsigned char m_block[64];
    std::size_t m_uBuffered = 0;
    std::uint64_t m_u64Length = 0; // bytes added
};
