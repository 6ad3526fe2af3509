#pragma once

#include <QtGlobal>

// Test hooks of port 0, not part of the C API.
namespace H264PlayTesting {

// Pictures the decoder has put out since the stream was opened.
quint64 decodedPictures();

// Off: pictures are shown as soon as they are decoded, so tests need not wait for the stream's real time.
void setPaced(bool bPaced);

} // namespace H264PlayTesting
