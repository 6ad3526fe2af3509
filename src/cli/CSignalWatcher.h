#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal on the thread that owns the watcher.
//
// The handler only writes a byte into a pipe (async-signal-safe); the notifier reads it in the event loop.
// A second SIGINT while the first is being handled ends the process at once with status 130.
class CSignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit CSignalWatcher(QObject* parent = nullptr);
    ~CSignalWatcher() override;

    bool isValid() const;

signals:
    void signalInterrupted(int iSignal);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
};
