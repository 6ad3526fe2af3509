/*
 * Maps the C functions onto the one CH264Port object. Calls that can fail go through onPort, which
 * checks the port number and turns the bool result into 1 or 0, while the two queries and the test
 * hooks reach the port directly.
 */
#include "H264Play.h"

#include "CH264Port.h"
#include "H264PlayTesting.h"

namespace {

// Built on the first call from any thread; at program exit its destructor closes a stream that is
// still open.
CH264Port& port0()
{
    static CH264Port port;
    return port;
}

// Runs a call on port 0; any other port fails with H264_PLAY_PARA_OVER.
template <typename Call> int onPort(long nPort, Call call)
{
    if (nPort != 0) {
        // Noted on port 0, so asking port 0 for its last error shows it too.
        port0().setLastError(H264_PLAY_PARA_OVER);
        return 0;
    }
    return call(port0()) ? 1 : 0;
}

} // namespace

extern "C" {

int H264_PLAY_SetStreamOpenMode(long nPort, unsigned int nMode)
{
    return onPort(nPort, [&](CH264Port& port) { return port.setStreamOpenMode(nMode); });
}

int H264_PLAY_OpenStream(long nPort, unsigned char* pFileHeadBuf, unsigned int nSize, unsigned int nBufPoolSize)
{
    return onPort(nPort, [&](CH264Port& port) { return port.openStream(pFileHeadBuf, nSize, nBufPoolSize); });
}

int H264_PLAY_Play(long nPort, unsigned long hWnd)
{
    return onPort(nPort, [&](CH264Port& port) { return port.play(quintptr(hWnd)); });
}

int H264_PLAY_InputData(long nPort, unsigned char* pBuf, unsigned int nSize)
{
    return onPort(nPort, [&](CH264Port& port) { return port.inputData(pBuf, nSize); });
}

int H264_PLAY_Stop(long nPort)
{
    return onPort(nPort, [](CH264Port& port) { return port.stop(); });
}

int H264_PLAY_CloseStream(long nPort)
{
    return onPort(nPort, [](CH264Port& port) { return port.closeStream(); });
}

int H264_PLAY_ReleasePort(long nPort)
{
    return onPort(nPort, [](CH264Port& port) { return port.releasePort(); });
}

unsigned int H264_PLAY_GetLastError(long nPort)
{
    // Another port has no state, so the answer is fixed.
    return nPort == 0 ? port0().lastError() : unsigned(H264_PLAY_PARA_OVER);
}

unsigned int H264_PLAY_GetBufferedBytes(long nPort)
{
    return nPort == 0 ? port0().bufferedBytes() : 0u;
}

} // extern "C"

namespace H264PlayTesting {

quint64 decodedPictures()
{
    return port0().counters().u64Decoded;
}

void setPaced(bool bPaced)
{
    // Read for each picture, so a change applies from the next one; opening a stream does not
    // reset it.
    port0().counters().bPaced = bPaced;
}

} // namespace H264PlayTesting
