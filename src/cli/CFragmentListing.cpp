/*
 * Lists the fragments of a store as aligned text or as a JSON array. Both writers load the whole
 * list from m_store, own it through a unique_ptr and print row by row; the JSON writer also
 * fetches each row's record and extents by its id.
 */
#include "CFragmentListing.h"

#include "Save/CSchedule.h"
#include "TableView/FormatFragmentTime.h"

#include <memory>

namespace {

QString nameText(const SShowInfo& row)
{
    char name[128];
    FormatFragmentTime(row.uStartTime, row.uEndTime, row.iId, name, sizeof name);
    return QString::fromLatin1(name);
}

} // namespace

CFragmentListing::CFragmentListing(CSchedule* pStore)
    : m_store(pStore)
{
}

void CFragmentListing::writeTable(QTextStream& out)
{
    std::unique_ptr<QList<SShowInfo>> rows(m_store->mfLoadFragmentList());
    out << QString::asprintf("%8s  %-7s  %-40s  %s\n", "id", "channel", "name", "size");
    for (const SShowInfo& row : qAsConst(*rows)) {
        // Sizes are in units of 1048576 bytes, padded with zeros to eight characters: 1572864
        // bytes print as 0001.500MB.
        out << QString::asprintf("%8d  %-7u  %-40s  %08.3fMB\n", row.iId, unsigned(row.uChannel),
            qPrintable(nameText(row)), double(row.i64Size) / 1048576.0);
    }
}

void CFragmentListing::writeJson(QTextStream& out)
{
    std::unique_ptr<QList<SShowInfo>> rows(m_store->mfLoadFragmentList());
    out << '[';
    bool first = true;
    QVector<SExtent> extents;
    for (const SShowInfo& row : qAsConst(*rows)) {
        SFragmentRecord record;
        // A record whose extent list cannot be read is still listed, with no extents and source -1.
        const bool readable = m_store->mfGetFragmentRecord(row.iId, &record, &extents);
        out << (first ? "\n" : ",\n") << "  {\"id\": " << row.iId << ", \"channel\": " << row.uChannel
            << ", \"start\": " << row.uStartTime << ", \"end\": " << row.uEndTime << ", \"size\": " << row.i64Size
            << ", \"source\": " << (readable ? record.iSourceIndex : -1)
            << ", \"indexed\": " << (readable && (record.uFlags & kFragmentIndexed) ? "true" : "false")
            << ", \"name\": \"" << nameText(row) << "\", \"extents\": [";
        // The extents vector is shared by all rows, so an unreadable record must not reach it: it
        // could still hold an earlier row's ranges.
        for (int i = 0; readable && i < extents.size(); ++i)
            out << (i ? ", [" : "[") << extents.at(i).start << ", " << extents.at(i).end << ']';
        out << "]}";
        first = false;
    }
    // An empty store gives [] on one line, since no row has started a new one.
    out << (first ? "]\n" : "\n]\n");
}
