/*
 * Replaces the H264_PLAY functions with ones that decode nothing and log their calls for a test to
 * inspect. Apart from the two queries, each function builds an SCall and passes it to record,
 * which decides on success from the failures the test has set up and returns 1 or 0. The log, the
 * planned failures and the planned replies live in one state behind a mutex, so the code under
 * test may call from another thread. A test calls reset first to drop what an earlier one left.
 */
#include "FakeH264Play.h"

#include "H264Play.h"

#include <QSet>

#include <mutex>

namespace FakeH264Play {
namespace {

struct SState
{
    std::mutex lock;
    QVector<SCall> calls;
    // Zero-based positions among the InputData calls since the last reset.
    QSet<int> refusedInputs;
    QSet<int> failing;
    int iInputs = 0;
    unsigned int uLastError = 0;
    QVector<unsigned int> bufferedReplies;
    int iBufferedQueries = 0;
};

SState& state()
{
    // Built on first use, which C++ makes safe even when two threads arrive together.
    static SState s;
    return s;
}

// Logs the call and returns its result.
int record(SCall call)
{
    SState& s = state();
    std::lock_guard<std::mutex> locker(s.lock);
    // Taken under the lock, so the times never run backwards along the log.
    call.time = std::chrono::steady_clock::now();
    call.bSucceeded = !s.failing.contains(call.call);
    // Each input advances the counter, refused or not, so a repeated chunk has a new index. After
    // refuseInput(2) the third call fails and the fourth, with the same data, succeeds.
    if (call.call == kInputData && s.refusedInputs.contains(s.iInputs++))
        call.bSucceeded = false;
    // A later success does not clear the code; it stays until the next failure or reset.
    if (!call.bSucceeded)
        s.uLastError = errorCodeOf(call.call);
    s.calls.append(call);
    return call.bSucceeded ? 1 : 0;
}

SCall make(ECall kind, long iPort, unsigned long ulValue = 0)
{
    SCall call;
    call.call = kind;
    call.iPort = iPort;
    call.ulValue = ulValue;
    return call;
}

const char* nameOf(ECall call)
{
    // Indexed by the ECall value, so the order here must follow the enumeration.
    static const char* const kNames[]
        = { "SetStreamOpenMode", "OpenStream", "Play", "InputData", "Stop", "CloseStream", "ReleasePort", "note" };
    return kNames[call];
}

} // namespace

void reset()
{
    // The mutex keeps the state from being assigned afresh as a whole, so a new field has to be
    // cleared here by hand.
    SState& s = state();
    std::lock_guard<std::mutex> locker(s.lock);
    s.calls.clear();
    s.refusedInputs.clear();
    s.failing.clear();
    s.iInputs = 0;
    s.uLastError = 0;
    s.bufferedReplies.clear();
    s.iBufferedQueries = 0;
}

void setBufferedReplies(const QVector<unsigned int>& replies)
{
    SState& s = state();
    std::lock_guard<std::mutex> locker(s.lock);
    s.bufferedReplies = replies;
}

int bufferedQueries()
{
    SState& s = state();
    std::lock_guard<std::mutex> locker(s.lock);
    return s.iBufferedQueries;
}

QVector<SCall> calls()
{
    SState& s = state();
    std::lock_guard<std::mutex> locker(s.lock);
    // Element by element: a shared copy would be detached later, outside the lock, while the feed appends.
    QVector<SCall> copy;
    copy.reserve(s.calls.size());
    for (const SCall& call : qAsConst(s.calls))
        copy.append(call);
    return copy;
}

void note(const QString& text)
{
    // Logged like a call, so a test can see where its own event falls among the player calls.
    SCall call = make(kNote, 0);
    call.strNote = text;
    record(call);
}

void refuseInput(int iIndex)
{
    SState& s = state();
    std::lock_guard<std::mutex> locker(s.lock);
    s.refusedInputs.insert(iIndex);
}

// Holds for all calls of the kind until switched off, whereas refuseInput hits a single call.
void setFailing(ECall call, bool bFailing)
{
    SState& s = state();
    std::lock_guard<std::mutex> locker(s.lock);
    if (bFailing)
        s.failing.insert(call);
    else
        s.failing.remove(call);
}

int countOf(ECall kind)
{
    int count = 0;
    // Works on the copy from calls(), which takes the lock itself; holding the lock here would
    // deadlock, as the mutex is not recursive. Failed calls count too.
    for (const SCall& call : calls())
        count += call.call == kind ? 1 : 0;
    return count;
}

QVector<QByteArray> chunks()
{
    QVector<QByteArray> result;
    for (const SCall& call : calls()) {
        // Refused chunks are included, so one that is offered again appears twice.
        if (call.call == kInputData)
            result.append(call.data);
    }
    return result;
}

QStringList trace(bool bWithChunks)
{
    QStringList lines;
    for (const SCall& call : calls()) {
        if (call.call == kInputData && !bWithChunks)
            continue;
        // A null header of size 0 with a pool of 921600 gives "OpenStream null 0 921600". The port
        // is added only when it is not 0, and a failed call looks like a successful one.
        QString line = QLatin1String(nameOf(call.call));
        if (call.call == kNote)
            line += QLatin1Char(' ') + call.strNote;
        else if (call.call == kOpenStream)
            line += (call.bNullHeader ? QStringLiteral(" null ") : QStringLiteral(" header "))
                + QString::number(call.uHeaderSize) + QLatin1Char(' ') + QString::number(call.ulValue);
        else if (call.call == kSetStreamOpenMode || call.call == kPlay || call.call == kInputData)
            line += QLatin1Char(' ') + QString::number(call.ulValue);
        if (call.iPort != 0)
            line += QStringLiteral(" port ") + QString::number(call.iPort);
        lines.append(line);
    }
    return lines;
}

} // namespace FakeH264Play

using namespace FakeH264Play;

extern "C" {

int H264_PLAY_SetStreamOpenMode(long nPort, unsigned int nMode)
{
    return record(make(kSetStreamOpenMode, nPort, nMode));
}

int H264_PLAY_OpenStream(long nPort, unsigned char* pFileHeadBuf, unsigned int nSize, unsigned int nBufPoolSize)
{
    SCall call = make(kOpenStream, nPort, nBufPoolSize);
    call.bNullHeader = pFileHeadBuf == nullptr;
    call.uHeaderSize = nSize;
    return record(call);
}

int H264_PLAY_Play(long nPort, unsigned long hWnd)
{
    return record(make(kPlay, nPort, hWnd));
}

int H264_PLAY_InputData(long nPort, unsigned char* pBuf, unsigned int nSize)
{
    SCall call = make(kInputData, nPort, nSize);
    // Copies the bytes, so the log stays valid when the caller reuses its buffer.
    call.data = QByteArray(reinterpret_cast<const char*>(pBuf), int(nSize));
    return record(call);
}

int H264_PLAY_Stop(long nPort)
{
    return record(make(kStop, nPort));
}

int H264_PLAY_CloseStream(long nPort)
{
    return record(make(kCloseStream, nPort));
}

int H264_PLAY_ReleasePort(long nPort)
{
    return record(make(kReleasePort, nPort));
}

unsigned int H264_PLAY_GetBufferedBytes(long)
{
    SState& s = state();
    std::lock_guard<std::mutex> locker(s.lock);
    ++s.iBufferedQueries;
    // Replies are used up in order whatever the port: 40 and 0 give 40, then 0, and 0 from then
    // on.
    return s.bufferedReplies.isEmpty() ? 0u : s.bufferedReplies.takeFirst();
}

unsigned int H264_PLAY_GetLastError(long)
{
    SState& s = state();
    std::lock_guard<std::mutex> locker(s.lock);
    return s.uLastError;
}

} // extern "C"
