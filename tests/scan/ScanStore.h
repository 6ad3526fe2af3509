#pragma once

#include "Global.h"
#include "Save/CSchedule.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

class CScanFragment;

// A fragment as the store gives it back.
struct SStoredFragment
{
    qint32 iId = 0;
    quint32 uStartTime = 0;
    quint32 uEndTime = 0;
    qint64 i64Size = 0;
    QVector<SExtent> extents;
};

bool operator==(const SStoredFragment& a, const SStoredFragment& b);
char* toString(const SStoredFragment& fragment); // for QCOMPARE

// A scan store in a temporary working directory of its own, as the source page prepares it for a new scan.
class ScanStore
{
public:
    ScanStore();
    // A stored scan copied from another store's folder (every file in Save/), as a crash would have left it there.
    explicit ScanStore(const QString& copyOf);
    ~ScanStore();

    bool isValid() const { return m_bValid; }
    QString path() const { return m_dir.path(); }
    CSchedule& store() { return m_store; }

    // Every stored fragment with its extents, in id order; ids are not compared by operator==.
    QVector<SStoredFragment> fragments();
    // Closes the store files and opens them again as a stored scan, as the results page finds them on reload.
    bool reopen();

private:
    QTemporaryDir m_dir;
    CSchedule m_store;
    bool m_bValid = false;
};

// One source per reader, each as long as the reader's data.
QList<SSourceInfo*> sourcesOf(const QList<QPair<CIO*, qint64>>& readers);
// Starts the scanner and waits for its run to end.
bool runScan(CScanFragment& scanner);
