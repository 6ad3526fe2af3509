#pragma once

// Helpers of the reliability tests: recorder images, the command-line tool run as its own process, and a stored
// scan read back whole and compared by extents.

#include "Global.h"
#include "Save/StoreRecords.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

class ImageTruth;

namespace Reliability {

constexpr qint64 kMiB = 1024 * 1024;
// Fragments this big are kept whatever the growing minimum size was, so they are the ones every scan must agree on.
constexpr qint64 kComparedSize = 102400;

struct SFragment
{
    qint32 iId = 0;
    quint32 uStartTime = 0;
    quint32 uEndTime = 0;
    qint64 i64Size = 0;
    qint32 iSource = 0;
    QVector<SExtent> extents;
};

// A stored scan as read back through the store.
struct SStoredScan
{
    bool bOpened = false; // the three files opened and the list loaded
    int iUnreadable = 0; // records listed that did not read back by id
    QVector<SFragment> fragments; // in id order
    SProgressInfo resume;
    bool bResumeValid = false;
};

// "start-end,start-end,...": two fragments with the same key cover the same bytes.
QString extentKey(const QVector<SExtent>& extents);
// Opens the store in dir (its Save/ folder) read as a stored scan, reads everything back, closes it. Keeps the
// working directory.
SStoredScan readStore(const QString& dir);

// How the fragments found compare with the fragments expected (keyed by extents).
struct SComparison
{
    int iExpected = 0;
    int iFound = 0; // expected ones present
    int iDuplicated = 0; // extra copies of any fragment
    int iLost = 0; // expected ones missing
    QStringList lost;
};
// Every expected fragment of at least kComparedSize bytes must be among the found ones exactly once.
SComparison compare(const QVector<SFragment>& expected, const QVector<SFragment>& found);

struct SCliRun
{
    int iExitCode = -1;
    bool bCrashed = false; // ended by a signal
    QByteArray out;
    QByteArray err;
};
QString cliPath();
// Runs vistrel-cli with -C dir and the arguments; waits up to the timeout.
SCliRun runCli(const QString& dir, const QStringList& arguments, int iTimeoutMs = 600000);

// A recorder image of the image builder (version 7 unless given), written to path.
// iMaxRecordingSeconds: shorter recordings give more fragments, stored one after the other as the scan goes on.
bool buildImage(const QString& path, qint64 i64Size, quint64 uSeed, ImageTruth* pTruth = nullptr, int iVersion = 7,
    int iMaxRecordingSeconds = 600);

QByteArray sha256(const QString& path);
QByteArray fileBytes(const QString& path);

// A seed from VISTREL_<name>, or the time; printed so that a run can be repeated.
quint64 seedFromEnvironment(const char* pName);
int intFromEnvironment(const char* pName, int iDefault);

} // namespace Reliability
