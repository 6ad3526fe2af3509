#pragma once

#include "export/CStreamDigest.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <sys/types.h>

class COutputGuard;

// What a completed output holds, as it was written.
struct SWrittenFile
{
    QString strPath; // absolute; empty when nothing was completed
    qint64 i64Size = 0;
    QByteArray sha256; // 64 hex digits
};

// One output file that is complete or absent under its name: written as "<name>.partial", created new (never
// through a symlink or over a file in the way), and renamed to its name only once everything is in it. What was
// not completed keeps the visible ".partial" suffix, or goes when it holds nothing; a crash leaves the same mark.
// With a guard, both names are checked before the file is created and again before the rename.
//
// The bytes written through mfFile() are hashed with SHA-256 on their way to the file (beside the writing, on the
// digest's thread), so a completed file's digest costs no second read. One object serves one file after another,
// and keeps that thread for all of them. Only when a writer went back over bytes already written (the MP4 muxer fills
// in its header's sizes last) is the digest taken by reading the file once more, through the still open descriptor,
// before it gets its name.
class COutputFile
{
public:
    static constexpr const char* kPartialSuffix = ".partial";

    explicit COutputFile(const COutputGuard* pGuard = nullptr);
    // An open file is abandoned as by mfAbandon().
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    void mfSetGuard(const COutputGuard* pGuard) { m_pGuard = pGuard; }

    // Creates "<path>.partial" for writing (unbuffered). False with the reason; nothing is created then.
    bool mfOpen(const QByteArray& path);
    // The open file's stream: writes and seeks through it are what the digest follows.
    FILE* mfFile() const { return m_pFile; }
    bool mfIsOpen() const { return m_pFile != nullptr; }
    // The size of the open file; -1 when it cannot be told.
    qint64 mfSize() const;
    // Closes the file and renames it to its name, replacing a file there. False when the digest cannot be taken,
    // or the close or the rename fails (the ".partial" file stays).
    bool mfCommit();
    // The file the last mfCommit completed; empty path after any other outcome.
    const SWrittenFile& mfWritten() const { return m_written; }
    // Closes an incomplete file: it stays as "<path>.partial" when it holds bytes, and is removed when empty.
    void mfAbandon();
    // Closes and removes the file, whatever it holds.
    void mfDiscard();

    QByteArray mfPath() const { return m_path; }
    QByteArray mfPartialPath() const { return m_path + kPartialSuffix; }
    // Whether the last mfAbandon left a ".partial" file.
    bool mfLeftPartial() const { return m_bLeftPartial; }
    QString mfLastError() const { return m_strError; }

private:
    static ssize_t mfStreamWrite(void* pCookie, const char* pData, size_t uSize);
    static int mfStreamSeek(void* pCookie, off64_t* pOffset, int iWhence);
    static int mfStreamClose(void* pCookie);

    bool mfCheck(const QByteArray& path);
    bool mfTakeDigest();
    bool mfClose();
    bool mfFail(const QString& reason);

    const COutputGuard* m_pGuard;
    FILE* m_pFile = nullptr;
    int m_iFd = -1;
    qint64 m_i64Position = 0; // of the descriptor, as the stream moved it
    qint64 m_i64Hashed = 0; // bytes from the start that are in m_digest
    bool m_bInOrder = true; // every write went on from the last one: m_digest is the file's
    CStreamDigest m_digest;
    SWrittenFile m_written;
    QByteArray m_path;
    bool m_bLeftPartial = false;
    QString m_strError;
};
