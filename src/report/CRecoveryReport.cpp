/*
 * Builds the report from an open store in one pass: mfCollect empties the report, takes the
 * sources from the task record, then fills in the journal's runs and unreadable areas and finally
 * the fragments. The fragment step looks up each record, keeps its extents while they fit the
 * limits, and searches the export folders for files whose names it rebuilds from the fragment's
 * own fields. All steps write into the one SRecoveryReport passed along, and mfFindFiles depends
 * on the export folders already stored there. Trouble along the way is mostly turned into notes.
 */
#include "report/CRecoveryReport.h"

#include "Save/CSchedule.h"
#include "export/BuildFragmentFileName.h"
#include "report/ReportText.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>

CRecoveryReport::CRecoveryReport(CSchedule* pStore)
    : m_store(pStore)
{
}

bool CRecoveryReport::mfCollect(const QStringList& exportFolders, SRecoveryReport* pReport)
{
    m_strError.clear();
    *pReport = SRecoveryReport();
    // Clamped to what 32 bits hold, so a clock set before 1970 gives 0 instead of wrapping to a
    // late date.
    pReport->uGenerated = quint32(qBound<qint64>(0, QDateTime::currentSecsSinceEpoch(), 0xFFFFFFFFll));
    pReport->strStoreFolder = QDir(m_store->mfGetFolder()).absolutePath();
    QVector<SStoredSource> sources;
    if (!m_store->mfGetTaskRecords(&pReport->resume, &sources)) {
        // Gives up only when neither a source nor a source count came back. With a count of 3 but
        // just 2 sources read, the report goes on with those 2 and a note.
        if (sources.isEmpty() && pReport->resume.iSourceCount == 0) {
            m_strError = m_store->mfLastError();
            return false;
        }
        pReport->notes.append(QStringLiteral("The task could not be read completely: %1").arg(m_store->mfLastError()));
    }
    for (const SStoredSource& source : qAsConst(sources))
        pReport->sources.append({ QFile::decodeName(source.path), source.i64Size, source.extents });
    // Must come before mfCollectFragments, which hands this list to mfFindFiles; filled later, no
    // exported file would be found.
    for (const QString& folder : exportFolders)
        pReport->exportFolders.append(QDir(folder).absolutePath());
    mfCollectJournal(pReport);
    mfCollectFragments(pReport);
    const auto holdsMp4 = [](const SReportFragment& fragment) {
        return std::any_of(fragment.files.cbegin(), fragment.files.cend(),
            [](const SReportFile& file) { return file.strFormat == QLatin1String(kMp4FileExtension); });
    };
    // Needs the finished fragment list, since the audio note is added only when at least one MP4
    // file was found.
    if (std::any_of(pReport->fragments.cbegin(), pReport->fragments.cend(), holdsMp4))
        pReport->notes.append(ReportText::mp4AudioNote());
    return true;
}

void CRecoveryReport::mfCollectJournal(SRecoveryReport* pReport)
{
    QString error;
    if (!CScanJournal(m_store->mfGetFolder()).mfLoad(&pReport->runs, &pReport->unreadable, &error)) {
        pReport->notes.append(QStringLiteral("No scan journal: the encoding version, the scan's start and end and the "
                                             "unreadable areas are not known (%1).")
                                  .arg(error));
    }
}

void CRecoveryReport::mfCollectFragments(SRecoveryReport* pReport)
{
    // The list comes back as a raw pointer that this function owns; the unique_ptr frees it on
    // every return.
    std::unique_ptr<QList<SShowInfo>> rows(m_store->mfLoadFragmentList());
    if (!rows)
        return;
    pReport->fragments.reserve(rows->size());
    int iUnreadable = 0;
    int iTooLong = 0;
    int iOverBudget = 0;
    qint64 i64Kept = 0;
    for (const SShowInfo& row : qAsConst(*rows)) {
        SReportFragment fragment;
        fragment.iId = row.iId;
        fragment.uChannel = row.uChannel;
        fragment.uStartTime = row.uStartTime;
        // An undated fragment's end is the time window's start that the scan put there, not a recorded time.
        fragment.uEndTime = row.uStartTime == 0 ? 0 : row.uEndTime;
        fragment.i64Size = row.i64Size;
        // The record first: a list that will not be kept is not read at all.
        SFragmentRecord record;
        if (m_store->mfGetFragmentRecord(row.iId, &record, nullptr)) {
            // The length comes from the record's byte count alone, so both limits are tested
            // before any extent is loaded. At 16 bytes an extent, 48 bytes make 3.
            const int iCount = record.iExtentBytes / int(sizeof(SExtent));
            fragment.iSource = record.iSourceIndex;
            fragment.iExtentCount = iCount;
            // The branches exclude each other, so a fragment is counted in one note at most. A
            // refused list uses up no budget and shorter ones after it may still fit: with a
            // budget of 10 and lists of 6, 5 and 4, the 5 is left out (11 > 10) and the 4 is kept.
            if (iCount > kMaxFragmentExtents) {
                ++iTooLong;
            } else if (i64Kept + iCount > m_i64ExtentBudget) {
                ++iOverBudget;
            } else if (m_store->mfGetFragmentRecord(row.iId, &record, &fragment.extents)) {
                i64Kept += iCount;
            } else {
                // The record was readable but its extents were not, so source and count are taken
                // back, in line with the note that such fragments are listed without either.
                fragment.iSource = -1;
                fragment.iExtentCount = -1;
                ++iUnreadable;
            }
        } else {
            ++iUnreadable;
        }
        mfFindFiles(&fragment, pReport->exportFolders);
        const QFileInfo thumbnail(QStringLiteral("thumb/%1.jpg").arg(row.iId));
        if (thumbnail.isFile())
            fragment.strThumbnail = thumbnail.absoluteFilePath();
        pReport->fragments.append(fragment);
    }
    if (iUnreadable > 0)
        pReport->notes.append(
            QStringLiteral("%1 fragment records could not be read: they are listed without source and extents.")
                .arg(iUnreadable));
    if (iTooLong > 0)
        pReport->notes.append(QStringLiteral("%1 fragments have more than %2 extents, more than a scan puts in one "
                                             "fragment (a store written by an earlier version can hold such lists): "
                                             "they are listed with their extent count but without their extents.")
                                  .arg(iTooLong)
                                  .arg(kMaxFragmentExtents));
    if (iOverBudget > 0)
        pReport->notes.append(QStringLiteral("%1 fragments are listed with their extent count but without their "
                                             "extents: a report holds at most %2 extents in all.")
                                  .arg(iOverBudget)
                                  .arg(m_i64ExtentBudget));
}

void CRecoveryReport::mfFindFiles(SReportFragment* pFragment, const QStringList& folders)
{
    for (const QString& folder : folders) {
        // The name depends on channel, both times and id, so these must be set before the call. A
        // fragment can gain several files: folder by folder, the raw one ahead of the MP4.
        for (const char* pExtension : { kRawFileExtension, kMp4FileExtension }) {
            char name[kFragmentFileNameSize];
            if (!BuildFragmentFileName(QFile::encodeName(folder).constData(), pFragment->uChannel,
                    pFragment->uStartTime, pFragment->uEndTime, pFragment->iId, name, sizeof name, pExtension))
                continue;
            const QFileInfo file(QFile::decodeName(name));
            if (!file.isFile())
                continue;
            pFragment->files.append(
                { file.absoluteFilePath(), QLatin1String(pExtension), file.size(), mfSha256(file.absoluteFilePath()) });
        }
    }
}

QByteArray CRecoveryReport::mfSha256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the open file to its end in pieces, so a large export is not loaded whole. It
    // returns false on a read error, and no digest of a partial file is given out.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}
