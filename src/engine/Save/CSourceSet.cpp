/*
 * Opens the sources recorded with a task and keeps one reader for each, in an order that makes a
 * source's number its index in m_sources. mfLoad and mfOpen are all or nothing, while
 * mfLoadAvailable keeps an entry with a null reader for a source it cannot use. These paths go
 * through mfOpenOne, which compares what it opened with the record before handing the reader over.
 * The set owns its readers, and fragments and scan nodes merely borrow them until mfClear.
 */
#include "Save/CSourceSet.h"

#include "Save/CSchedule.h"
#include "Save/WriteLogLine.h"
#include "device/CIO.h"
#include "device/SourceIdentity.h"

#include <QFile>

namespace {

// Why the source a reader opened differs from the one the task recorded; empty when it does not.
QString sourceChange(const SStoredSource& stored, const CIO& reader)
{
    if (reader.size() != stored.i64Size)
        return QStringLiteral("it holds %1 bytes, the scanned source %2").arg(reader.size()).arg(stored.i64Size);
    // With no recorded identity, a matching size is enough to count the source as unchanged.
    if (!stored.identity.isEmpty() && BlockDeviceIdentity(stored.path) != stored.identity)
        return QStringLiteral("the device at this path is another disk (model, serial or partition differ)");
    return QString();
}

} // namespace

CSourceSet::~CSourceSet()
{
    mfClear();
}

bool CSourceSet::mfLoad(CSchedule& store, SProgressInfo* pResume, bool bAcceptChanged, QString* pError)
{
    mfClear();
    QVector<SStoredSource> stored;
    if (!store.mfLoadTask(*pResume, &stored)) {
        *pError = store.mfLastError();
        return false;
    }
    return mfOpen(stored, bAcceptChanged, pError);
}

bool CSourceSet::mfOpen(const QVector<SStoredSource>& stored, bool bAcceptChanged, QString* pError)
{
    mfClear();
    for (int i = 0; i < stored.size(); ++i) {
        CIO* reader = mfOpenOne(i, stored.at(i), bAcceptChanged, pError);
        if (!reader) {
            // mfClear resets m_bChanged, so the flag is carried across it; otherwise mfChanged()
            // would not tell a changed source from one that failed to open.
            const bool bChanged = m_bChanged;
            mfClear();
            m_bChanged = bChanged;
            return false;
        }
        m_sources.append(SSourceInfo { reader, stored.at(i).i64Size, stored.at(i).extents });
    }
    return true;
}

bool CSourceSet::mfLoadAvailable(CSchedule& store, SProgressInfo* pResume, bool bAcceptChanged, QString* pError)
{
    mfClear();
    QVector<SStoredSource> stored;
    if (!store.mfLoadTask(*pResume, &stored)) {
        *pError = store.mfLastError();
        return false;
    }
    bool bAll = true;
    for (int i = 0; i < stored.size(); ++i) {
        QString reason;
        CIO* reader = mfOpenOne(i, stored.at(i), bAcceptChanged, &reason);
        // Later failures leave *pError alone, so it names the lowest-numbered source left out.
        if (!reader && bAll) {
            *pError = reason;
            bAll = false;
        }
        // Appended even when reader is null, to keep the numbering: if source 1 of 0, 1 and 2
        // fails, mfReader(1) gives null and mfReader(2) still gives the third source.
        m_sources.append(SSourceInfo { reader, stored.at(i).i64Size, stored.at(i).extents });
    }
    return bAll;
}

CIO* CSourceSet::mfOpenOne(int iIndex, const SStoredSource& source, bool bAcceptChanged, QString* pError)
{
    const QString name = QFile::decodeName(source.path);
    QString reason;
    CIO* reader = m_opener ? m_opener(source.path, &reason) : MOXfIOFactoryInterface(source.path.constData(), &reason);
    if (!reader) {
        *pError = QStringLiteral("Source %1 (%2) cannot be opened: %3").arg(iIndex + 1).arg(name, reason);
        return nullptr;
    }
    const QString change = sourceChange(source, *reader);
    if (!change.isEmpty() && !bAcceptChanged) {
        *pError = QStringLiteral("Source %1 (%2) is not what was scanned: %3. Fragments read from it now would "
                                 "not be the recorded evidence.")
                      .arg(iIndex + 1)
                      .arg(name, change);
        delete reader;
        m_bChanged = true;
        return nullptr;
    }
    if (!change.isEmpty())
        WriteLogLine("source %d (%s) changed, accepted: %s", iIndex + 1, source.path.constData(),
            change.toLocal8Bit().constData());
    return reader;
}

void CSourceSet::mfClear()
{
    for (SSourceInfo& source : m_sources) {
        if (source.pIO)
            source.pIO->Close();
        delete source.pIO;
    }
    m_sources.clear();
    m_bChanged = false;
}

CIO* CSourceSet::mfReader(int iIndex) const
{
    return iIndex >= 0 && iIndex < m_sources.size() ? m_sources.at(iIndex).pIO : nullptr;
}

QList<SSourceInfo*> CSourceSet::mfNewScanNodes() const
{
    // Each node is a separate heap copy, but its pIO is the set's own pointer and dangles after
    // mfClear.
    QList<SSourceInfo*> nodes;
    for (const SSourceInfo& source : m_sources)
        nodes.append(new SSourceInfo(source));
    return nodes;
}

void CSourceSet::mfAttach(SFragmentFileInfo* pFragment) const
{
    if (pFragment)
        pFragment->pIO = mfReader(pFragment->iSourceIndex);
}
