/*
 * Saves and loads one opaque block of scanner state. The file is a 32-byte header (4 bytes of
 * magic, the length as 8 little-endian bytes, a 20-byte SHA-1 of the state) followed by the state.
 * mfLoad() checks all of these before it returns anything, so a caller gets the whole state or an
 * empty array.
 */
#include "Save/CScanCheckpoint.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>

namespace {

const char kMagic[4] = { 'V', 'S', 'C', 'P' };
constexpr int kDigestBytes = 20; // SHA-1
constexpr int kHeaderBytes = 4 + 8 + kDigestBytes;

} // namespace

bool CScanCheckpoint::mfSave(const QString& folder, const QByteArray& state, QString* pError)
{
    QByteArray header(kMagic, 4);
    char length[8];
    qToLittleEndian<qint64>(state.size(), length);
    header.append(length, 8);
    header.append(QCryptographicHash::hash(state, QCryptographicHash::Sha1));
    // QSaveFile writes to a temporary file and replaces the target at commit(), so a failed save
    // leaves the previous state in place. The folder must end with a separator, as the name is
    // simply appended.
    QSaveFile file(folder + QLatin1String(kFileName));
    if (file.open(QIODevice::WriteOnly) && file.write(header) == header.size() && file.write(state) == state.size()
        && file.commit())
        return true;
    *pError = QStringLiteral("cannot write the open fragments %1: %2").arg(file.fileName(), file.errorString());
    return false;
}

QByteArray CScanCheckpoint::mfLoad(const QString& folder, QString* pNote)
{
    QFile file(folder + QLatin1String(kFileName));
    // A file that is absent or cannot be opened gives an empty state without a note.
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray header = file.read(kHeaderBytes);
    const qint64 i64Length = header.size() == kHeaderBytes ? qFromLittleEndian<qint64>(header.constData() + 4) : -1;
    // The length is checked against the limit and the real file size before it decides how much is
    // read.
    if (header.size() != kHeaderBytes || !header.startsWith(QByteArray(kMagic, 4)) || i64Length < 0
        || i64Length > kMaxStateBytes || file.size() != kHeaderBytes + i64Length) {
        *pNote = QStringLiteral("%1 is not a whole file of open fragments").arg(file.fileName());
        return QByteArray();
    }
    const QByteArray state = file.read(i64Length);
    // The digest starts at byte 12, after the magic and the length.
    if (state.size() != i64Length
        || QCryptographicHash::hash(state, QCryptographicHash::Sha1) != header.mid(12, kDigestBytes)) {
        *pNote = QStringLiteral("%1 does not match its digest").arg(file.fileName());
        return QByteArray();
    }
    return state;
}
