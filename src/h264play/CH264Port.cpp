/*
 * Builds, feeds and takes down one stream: openStream makes the buffer and surface, play attaches
 * the window and starts the decoder thread, and closeLocked undoes it all. The calls defined here
 * hold m_mutex throughout, and closeLocked and deleteSurface count on their caller holding it. A
 * refused call stores its code through fail; a successful one leaves the previous code in place.
 */
#include "CH264Port.h"

#include "CStreamBuffer.h"
#include "CVideoSurface.h"
#include "H264Play.h"

#include <QApplication>
#include <QThread>

namespace {

constexpr unsigned int kMaxOpenMode = 1; // 0: live stream, 1: file stream; both are pushed the same way
// 67108864 bytes, which fits the int that openStream casts the size to.
constexpr unsigned int kMaxBufferSize = 64 * 1024 * 1024;

// Also false without an application or with one that has no widgets; play then queues the window
// lookup.
bool inInterfaceThread()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

CH264Port::CH264Port() = default;

CH264Port::~CH264Port()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    closeLocked();
}

bool CH264Port::fail(unsigned int uError)
{
    m_uLastError = uError;
    return false;
}

bool CH264Port::setStreamOpenMode(unsigned int uMode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bOpen)
        return fail(H264_PLAY_ORDER_ERROR);
    if (uMode > kMaxOpenMode)
        return fail(H264_PLAY_PARA_OVER);
    m_uMode = uMode;
    return true;
}

bool CH264Port::openStream(const unsigned char* pHeader, unsigned int uHeaderSize, unsigned int uBufferSize)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bOpen)
        return fail(H264_PLAY_ORDER_ERROR);
    // Recorder streams carry no file header: a header, if given, must be empty.
    if ((pHeader != nullptr && uHeaderSize > 0) || uBufferSize == 0 || uBufferSize > kMaxBufferSize)
        return fail(H264_PLAY_PARA_OVER);
    m_pBuffer = std::make_unique<CStreamBuffer>(int(uBufferSize));
    // Starts in the buffer's epoch, otherwise present() would drop the first pictures.
    m_pSurface = new CVideoSurface(m_pBuffer->epoch());
    if (QCoreApplication::instance() != nullptr)
        m_pSurface->moveToThread(QCoreApplication::instance()->thread());
    m_counters.u64Decoded = 0;
    m_bOpen = true;
    return true;
}

bool CH264Port::play(quintptr wid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bOpen)
        return fail(H264_PLAY_ORDER_ERROR);
    if (!inInterfaceThread()) {
        // Widgets are the interface thread's: the window is looked up there, later.
        CVideoSurface* pSurface = m_pSurface;
        // The surface is the context object, so Qt drops the call if the surface is deleted first.
        // The lookup's result is not known here and cannot fail this path.
        QMetaObject::invokeMethod(
            pSurface, [pSurface, wid] { pSurface->setWindow(wid); }, Qt::QueuedConnection);
    } else if (!m_pSurface->setWindow(wid))
        return fail(H264_PLAY_NO_WINDOW);
    // A later play only changes the window; the running decoder carries on.
    if (m_pThread == nullptr) {
        // Held locally until the decoder opens, so a failure leaves m_pThread null and the next
        // play tries again.
        auto pThread = std::make_unique<CDecodeThread>(m_pBuffer.get(), m_pSurface, &m_counters);
        if (!pThread->openDecoder())
            return fail(H264_PLAY_DECODER_ERROR);
        m_pThread = std::move(pThread);
        m_pThread->mfStartRun();
    }
    return true;
}

bool CH264Port::inputData(const unsigned char* pData, unsigned int uLength)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bOpen)
        return fail(H264_PLAY_ORDER_ERROR);
    // A chunk above the whole capacity could never fit, so it is a bad argument and not a full
    // buffer that is worth retrying.
    if (pData == nullptr || uLength == 0 || uLength > unsigned(m_pBuffer->capacity()))
        return fail(H264_PLAY_PARA_OVER);
    if (!m_pBuffer->push(pData, int(uLength)))
        return fail(H264_PLAY_BUF_OVER);
    return true;
}

bool CH264Port::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bOpen)
        return fail(H264_PLAY_ORDER_ERROR);
    // clear() runs first and its new epoch goes to blank(): a picture still being decoded from the
    // old bytes then no longer matches and is dropped.
    m_pSurface->blank(m_pBuffer->clear());
    return true;
}

unsigned int CH264Port::bufferedBytes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bOpen ? unsigned(m_pBuffer->used()) : 0u;
}

bool CH264Port::closeStream()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bOpen)
        return fail(H264_PLAY_ORDER_ERROR);
    closeLocked();
    return true;
}

bool CH264Port::releasePort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    closeLocked();
    m_uMode = 0;
    return true;
}

void CH264Port::closeLocked()
{
    if (!m_bOpen)
        return;
    // Closing wakes the decoder thread from take or sleepUntil. The thread holds plain pointers to
    // buffer and surface, so it must end before either is deleted.
    m_pBuffer->close();
    if (m_pThread != nullptr)
        m_pThread->mfWaitForRunEnd();
    m_pThread.reset();
    deleteSurface();
    m_pBuffer.reset();
    m_bOpen = false;
}

void CH264Port::deleteSurface()
{
    // The surface deletes its overlay, a widget, so its destructor has to run in the thread it
    // lives in.
    if (QThread::currentThread() == m_pSurface->thread())
        delete m_pSurface;
    else
        m_pSurface->deleteLater();
    m_pSurface = nullptr;
}
