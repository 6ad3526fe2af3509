/*
 * Gathers the contents of a recovery report from the store's task records, its journal, its
 * fragment list and the exported files on disk. mfCollect runs the steps in an order they depend
 * on: the recorded files are checked before the export folders are searched, so that m_listedFiles
 * keeps a file from appearing twice, and linking comes last because it stores indexes into the
 * finished file list. What cannot be read or exceeds a budget becomes a note in the report; only
 * task records that yield nothing make the whole collection fail.
 */
#include "report/CRecoveryReport.h"

#include "Save/CSchedule.h"
#include "export/BuildFragmentFileName.h"
#include "export/CSha256.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// The name a file is known by whatever way it was reached: a link or another spelling of its folder.
QString identity(const QString& path)
{
    // The canonical path is empty for a file that does not exist, so a missing file is known by
    // its cleaned path instead.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// What the file at the recorded path is now, against what was written.
void checkNow(SReportFile* pFile)
{
    const QFileInfo info(pFile->strPath);
    if (!info.isFile()) {
        pFile->state = SReportFile::kMissing;
        return;
    }
    pFile->i64SizeNow = info.size();
    // The digest costs a read of the whole file, so it is taken only when the size still matches.
    if (pFile->i64SizeNow == pFile->i64Size)
        pFile->sha256Now = CSha256::mfOfFile(pFile->strPath);
    pFile->state = pFile->sha256Now == pFile->sha256 ? SReportFile::kUnchanged : SReportFile::kChanged;
}

} // namespace

CRecoveryReport::CRecoveryReport(CSchedule* pStore)
    : m_store(pStore)
{
}

bool CRecoveryReport::mfCollect(
    const QStringList& exportFolders, ReportText::ELanguage language, SRecoveryReport* pReport)
{
    // The object can be used again: error, listed files and report contents of an earlier call are
    // dropped first.
    m_strError.clear();
    m_language = language;
    m_listedFiles.clear();
    *pReport = SRecoveryReport();
    pReport->language = language;
    // Clamped because the report holds 32 bits: a clock before 1970 gives 0 and does not wrap to a
    // late date.
    pReport->uGenerated = quint32(qBound<qint64>(0, QDateTime::currentSecsSinceEpoch(), 0xFFFFFFFFll));
    pReport->strStoreFolder = QDir(m_store->mfGetFolder()).absolutePath();
    QVector<SStoredSource> sources;
    if (!m_store->mfGetTaskRecords(&pReport->resume, &sources)) {
        // A failure that still delivered a source or a source count is reported with what there
        // is, and the error goes into a note.
        if (sources.isEmpty() && pReport->resume.iSourceCount == 0) {
            m_strError = m_store->mfLastError();
            return false;
        }
        pReport->notes.append(mfText(ReportText::kNoteTaskIncomplete).arg(m_store->mfLastError()));
    }
    for (const SStoredSource& source : qAsConst(sources))
        pReport->sources.append({ QFile::decodeName(source.path), source.i64Size, source.extents });
    for (const QString& folder : exportFolders)
        pReport->exportFolders.append(QDir(folder).absolutePath());
    SJournalOutputs outputs;
    mfCollectJournal(pReport, &outputs);
    mfCollectFragments(pReport);
    mfCheckRecordedFiles(outputs, pReport);
    mfFindFiles(pReport);
    mfLinkFiles(pReport);
    const auto isMp4 = [](const SReportFile& file) { return file.strFormat == QLatin1String(kMp4FileExtension); };
    if (std::any_of(pReport->files.cbegin(), pReport->files.cend(), isMp4))
        pReport->notes.append(mfText(ReportText::kNoteMp4Audio));
    return true;
}

void CRecoveryReport::mfCollectJournal(SRecoveryReport* pReport, SJournalOutputs* pOutputs)
{
    QString error;
    // A journal that cannot be loaded does not end the report; exported files can still turn up in
    // mfFindFiles.
    if (!CScanJournal(m_store->mfGetFolder()).mfLoad(&pReport->runs, &pReport->unreadable, &error, pOutputs)) {
        pReport->notes.append(mfText(ReportText::kNoteNoJournal).arg(error));
        return;
    }
    if (pOutputs->i64LeftOut > 0)
        pReport->notes.append(mfText(ReportText::kNoteOutputsLeftOut)
                                  .arg(pOutputs->i64LeftOut)
                                  .arg(CScanJournal::kOutputBudget / (1024 * 1024)));
}

void CRecoveryReport::mfCollectFragments(SRecoveryReport* pReport)
{
    // The list is owned here and freed on return; a null one leaves the report without fragments.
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
        fragment.bIndexed = row.bIndexed;
        fragment.uStartTime = row.uStartTime;
        // An undated fragment's end is the time window's start that the scan put there, not a recorded time.
        fragment.uEndTime = row.uStartTime == 0 ? 0 : row.uEndTime;
        fragment.i64Size = row.i64Size;
        // The record first: a list that will not be kept is not read at all.
        SFragmentRecord record;
        if (m_store->mfGetFragmentRecord(row.iId, &record, nullptr)) {
            const int iCount = record.iExtentBytes / int(sizeof(SExtent));
            fragment.iSource = record.iSourceIndex;
            fragment.iExtentCount = iCount;
            // The first limit holds for one fragment, the second for the extents kept from all of
            // them. With a budget of 100 and 90 kept, a fragment of 20 is left out, but a later
            // one of 10 still fits. Fragments left out keep their source and extent count.
            if (iCount > kMaxFragmentExtents) {
                ++iTooLong;
            } else if (i64Kept + iCount > m_i64ExtentBudget) {
                ++iOverBudget;
            } else if (m_store->mfGetFragmentRecord(row.iId, &record, &fragment.extents)) {
                i64Kept += iCount;
            } else {
                // Source and count came from the first read; they are withdrawn because the
                // extents could not be read.
                fragment.iSource = -1;
                fragment.iExtentCount = -1;
                ++iUnreadable;
            }
        } else {
            ++iUnreadable;
        }
        // The relative path is looked up from the process's working directory, so the report keeps
        // the absolute one.
        const QFileInfo thumbnail(QStringLiteral("thumb/%1.jpg").arg(row.iId));
        if (thumbnail.isFile())
            fragment.strThumbnail = thumbnail.absoluteFilePath();
        pReport->fragments.append(fragment);
    }
    if (iUnreadable > 0)
        pReport->notes.append(mfText(ReportText::kNoteUnreadableRecords).arg(iUnreadable));
    if (iTooLong > 0)
        pReport->notes.append(mfText(ReportText::kNoteTooLong).arg(iTooLong).arg(kMaxFragmentExtents));
    if (iOverBudget > 0)
        pReport->notes.append(mfText(ReportText::kNoteOverBudget).arg(iOverBudget).arg(m_i64ExtentBudget));
}

void CRecoveryReport::mfCheckRecordedFiles(const SJournalOutputs& outputs, SRecoveryReport* pReport)
{
    pReport->files.reserve(outputs.records.size());
    for (const SOutputRecord& record : outputs.records) {
        SReportFile file;
        file.strPath = record.strPath;
        file.strFormat = record.strFormat;
        file.i64Size = record.i64Size;
        file.sha256 = record.sha256;
        file.uWritten = record.uWritten;
        file.fragments = record.fragments;
        checkNow(&file);
        // Missing files are entered too, under the path they were recorded with.
        m_listedFiles.insert(identity(file.strPath));
        pReport->files.append(file);
    }
}

// Files of earlier versions, or exported from a store that could not be written to, are only where an export puts
// them.
void CRecoveryReport::mfFindFiles(SRecoveryReport* pReport)
{
    for (const SReportFragment& fragment : qAsConst(pReport->fragments)) {
        for (const QString& folder : qAsConst(pReport->exportFolders)) {
            for (const char* pExtension : { kRawFileExtension, kMp4FileExtension }) {
                // Names are rebuilt from channel, times and id instead of listing the folder, so a
                // renamed file is not found here.
                char name[kFragmentFileNameSize];
                if (!BuildFragmentFileName(QFile::encodeName(folder).constData(), fragment.uChannel,
                        fragment.uStartTime, fragment.uEndTime, fragment.iId, name, sizeof name, pExtension))
                    continue;
                const QFileInfo found(QFile::decodeName(name));
                if (!found.isFile() || m_listedFiles.contains(identity(found.absoluteFilePath())))
                    continue;
                SReportFile file;
                file.strPath = found.absoluteFilePath();
                file.strFormat = QLatin1String(pExtension);
                file.i64Size = found.size();
                file.sha256 = CSha256::mfOfFile(file.strPath);
                file.fragments = { { fragment.iId, fragment.iId } };
                // No earlier size or digest is recorded for a found file, so the values read now
                // fill both sides.
                file.i64SizeNow = file.i64Size;
                file.sha256Now = file.sha256;
                // Two export folders that lead to the same place, by a link for instance, thus
                // list the file once.
                m_listedFiles.insert(identity(file.strPath));
                pReport->files.append(file);
            }
        }
    }
}

void CRecoveryReport::mfLinkFiles(SRecoveryReport* pReport)
{
    // Sorted by id, so that each id range of a file is found by binary search instead of a pass
    // over all fragments.
    QVector<std::pair<qint32, int>> byId; // fragment id, index
    byId.reserve(pReport->fragments.size());
    for (int i = 0; i < pReport->fragments.size(); ++i)
        byId.append({ pReport->fragments.at(i).iId, i });
    std::sort(byId.begin(), byId.end());
    qint64 i64Linked = 0;
    qint64 i64LeftOut = 0;
    for (int iFile = 0; iFile < pReport->files.size(); ++iFile) {
        for (const SFragmentIdRange& range : qAsConst(pReport->files.at(iFile).fragments)) {
            // Index -1 sorts before every real index and the fragment count after every one, so
            // all entries of the boundary ids are included. For the ids 3, 5, 5, 9 and the range 4
            // to 5, first is at position 1 and end at 3, which holds both fives. Searching for end
            // from first on gives an empty span when a range runs backwards.
            const auto first = std::lower_bound(byId.cbegin(), byId.cend(), std::make_pair(range.iFirst, -1));
            const auto end
                = std::upper_bound(first, byId.cend(), std::make_pair(range.iLast, pReport->fragments.size()));
            const qint64 i64Held = end - first;
            // The budget covers the links of all files together and may cut a range short: with a
            // budget of 100 and 98 used, a range holding 5 fragments links 2 and counts 3 as left
            // out.
            const qint64 i64Taken = std::min(i64Held, std::max<qint64>(0, kFileLinkBudget - i64Linked));
            for (auto it = first; it != first + i64Taken; ++it)
                pReport->fragments[it->second].files.append(iFile);
            i64Linked += i64Taken;
            i64LeftOut += i64Held - i64Taken;
        }
    }
    if (i64LeftOut > 0)
        pReport->notes.append(mfText(ReportText::kNoteLinksLeftOut).arg(i64LeftOut).arg(kFileLinkBudget));
}
