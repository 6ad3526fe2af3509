#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <mutex>

class CVideoOverlay;

// Where decoded pictures meet the interface thread. Lives in the interface thread.
//
// The decoder thread hands in pictures with present(); only the latest is kept and at most one delivery is queued
// at a time, so a slow interface cannot pile pictures up. Pictures carry the stream epoch they were decoded in;
// blank() moves the surface to a new epoch and drops whatever an older one still sends.
class CVideoSurface : public QObject
{
    Q_OBJECT

public:
    explicit CVideoSurface(quint64 uEpoch);
    ~CVideoSurface() override;

    // Interface thread: draws from now on into the widget with this native window id; false when there is none.
    bool setWindow(quintptr wid);
    // Any thread.
    void present(const QImage& picture, quint64 uEpoch);
    void blank(quint64 uEpoch);

private slots:
    void deliver();

private:
    void scheduleDelivery();

    std::mutex m_mutex;
    QImage m_latest; // null: black
    quint64 m_uEpoch = 0;
    std::atomic<bool> m_bDeliveryQueued { false };
    QPointer<CVideoOverlay> m_pOverlay;
};
