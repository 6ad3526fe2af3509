#pragma once

// The play SDK: a recorder stream (frames with the recorder's headers around H.264 access units) is pushed in
// chunks on port 0 and drawn into a native window. Every call but H264_PLAY_GetLastError returns nonzero on
// success; after a failure H264_PLAY_GetLastError tells why. Only port 0 exists.
//
// Order of use: SetStreamOpenMode, OpenStream, then Play (window) and InputData (chunks) as often as wanted, Stop
// to end what is playing, CloseStream, ReleasePort. InputData takes a chunk whole or refuses it when the stream
// buffer cannot hold it; the caller decides whether to offer it again.

#ifdef __cplusplus
extern "C" {
#endif

enum {
    H264_PLAY_NOERROR = 0,
    H264_PLAY_PARA_OVER = 1, // bad argument: port other than 0, null data, bad size or mode
    H264_PLAY_ORDER_ERROR = 2, // call not allowed in the port's state (stream not open, or already open)
    H264_PLAY_BUF_OVER = 3, // the chunk does not fit into the stream buffer now
    H264_PLAY_NO_WINDOW = 4, // no widget of this application has that native window id
    H264_PLAY_DECODER_ERROR = 5 // the H.264 decoder could not be set up
};

int H264_PLAY_SetStreamOpenMode(long nPort, unsigned int nMode);
int H264_PLAY_OpenStream(long nPort, unsigned char* pFileHeadBuf, unsigned int nSize, unsigned int nBufPoolSize);
int H264_PLAY_Play(long nPort, unsigned long hWnd);
int H264_PLAY_InputData(long nPort, unsigned char* pBuf, unsigned int nSize);
int H264_PLAY_Stop(long nPort);
int H264_PLAY_CloseStream(long nPort);
int H264_PLAY_ReleasePort(long nPort);
unsigned int H264_PLAY_GetLastError(long nPort);
// Bytes taken by InputData that the decoder has not consumed yet; 0 on another port or without a stream. A feed
// waits for this to reach 0 before its final Stop, which would drop them.
unsigned int H264_PLAY_GetBufferedBytes(long nPort);

#ifdef __cplusplus
}
#endif
