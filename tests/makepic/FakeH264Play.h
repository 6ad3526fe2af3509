#pragma once

// A recording stand-in for the play SDK's C API, linked into a test in place of the h264play library.
//
// Every call is logged with its arguments (chunks with their bytes) and the time it was made; tests can add notes
// of their own (a signal that came) so the log shows the order of everything. InputData can be told to refuse
// chosen calls, and any kind of call can be made to fail.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <chrono>

namespace FakeH264Play {

enum ECall { kSetStreamOpenMode, kOpenStream, kPlay, kInputData, kStop, kCloseStream, kReleasePort, kNote };

struct SCall
{
    ECall call = kNote;
    long iPort = 0;
    unsigned long ulValue = 0; // open mode, window id, stream buffer size or chunk length
    bool bNullHeader = false; // OpenStream
    unsigned int uHeaderSize = 0; // OpenStream
    QByteArray data; // InputData: the chunk's bytes
    QString strNote;
    bool bSucceeded = true;
    std::chrono::steady_clock::time_point time;
};

// The error code GetLastError reports after a failed call of that kind.
constexpr unsigned int errorCodeOf(ECall call)
{
    return 100u + unsigned(call);
}

// Clears the log, the refusals and the failures.
void reset();
QVector<SCall> calls();
void note(const QString& text);
// The iIndex-th InputData call since the last reset (from 0) returns 0.
void refuseInput(int iIndex);
// Every call of that kind fails from now on.
void setFailing(ECall call, bool bFailing);

// GetBufferedBytes answers these values in turn, then 0. It is not logged (a feed polls it); its calls are counted.
void setBufferedReplies(const QVector<unsigned int>& replies);
int bufferedQueries();

// Convenience views of the log.
int countOf(ECall call);
QVector<QByteArray> chunks();
// One line per entry: "SetStreamOpenMode 0", "OpenStream null 0 921600", "Play 4660", "InputData 4096", "Stop",
// "note signalPlayIsOver", ...; InputData calls are left out when bWithChunks is false.
QStringList trace(bool bWithChunks = true);

} // namespace FakeH264Play
