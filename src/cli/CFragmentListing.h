#pragma once

#include <QTextStream>

class CSchedule;

// Prints the fragments of an opened store: as the results table shows them, or as a JSON array.
class CFragmentListing
{
public:
    explicit CFragmentListing(CSchedule* pStore);

    void writeTable(QTextStream& out);
    // [{"id", "channel", "start", "end", "size", "source", "name", "extents": [[start, end], ...]}, ...]
    void writeJson(QTextStream& out);

private:
    CSchedule* m_store;
};
