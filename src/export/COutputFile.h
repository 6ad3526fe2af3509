#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

class COutputGuard;

// One output file that is complete or absent under its name: written as "<name>.partial", created new (never
// through a symlink or over a file in the way), and renamed to its name only once everything is in it. What was
// not completed keeps the visible ".partial" suffix, or goes when it holds nothing; a crash leaves the same mark.
// With a guard, both names are checked before the file is created and again before the rename.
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
    FILE* mfFile() const { return m_pFile; }
    bool mfIsOpen() const { return m_pFile != nullptr; }
    // Closes the file and renames it to its name, replacing a file there. False when the close or the rename fails
    // (the ".partial" file stays).
    bool mfCommit();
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
    bool mfCheck(const QByteArray& path);
    bool mfClose();
    bool mfFail(const QString& reason);

    const COutputGuard* m_pGuard;
    FILE* m_pFile = nullptr;
    QByteArray m_path;
    bool m_bLeftPartial = false;
    QString m_strError;
};
