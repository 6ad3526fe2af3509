/*
 * Carries three termination signals from signal context into the Qt event loop. The constructor
 * opens a pipe, installs onSignal and attaches a notifier; each signal then travels as one byte to
 * readPipe(), which emits it. The pipe and the earlier handlers are global because a handler
 * receives no object, so one watcher at a time can hold them.
 */
#include "CSignalWatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = { -1, -1 };
volatile sig_atomic_t g_interrupts = 0;
struct sigaction g_previousInt;
struct sigaction g_previousTerm;
struct sigaction g_previousHup;

void onSignal(int signalNumber)
{
    // The count covers all three signals, so Ctrl-C after a SIGTERM also exits here, while a
    // repeated SIGTERM just sends another byte.
    if (signalNumber == SIGINT && g_interrupts > 0)
        _exit(130);
    g_interrupts = g_interrupts + 1;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    const ssize_t ignored = write(g_pipe[1], &byte, 1);
    (void)ignored;
}

} // namespace

CSignalWatcher::CSignalWatcher(QObject* parent)
    : QObject(parent)
{
    // A second watcher finds the pipe open and leaves the handlers alone; isValid() is then false.
    // O_NONBLOCK ends the loop in readPipe() once the pipe is empty.
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_interrupts = 0;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &g_previousInt);
    sigaction(SIGTERM, &action, &g_previousTerm);
    // A closed terminal or a dropped ssh session must stop a scan as cleanly as Ctrl-C.
    sigaction(SIGHUP, &action, &g_previousHup);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CSignalWatcher::readPipe);
}

CSignalWatcher::~CSignalWatcher()
{
    if (!m_notifier)
        return;
    // The handlers go back before the pipe closes, or a late signal would write to a closed
    // descriptor.
    sigaction(SIGINT, &g_previousInt, nullptr);
    sigaction(SIGTERM, &g_previousTerm, nullptr);
    sigaction(SIGHUP, &g_previousHup, nullptr);
    delete m_notifier;
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

bool CSignalWatcher::isValid() const
{
    return m_notifier != nullptr;
}

void CSignalWatcher::readPipe()
{
    unsigned char byte = 0;
    while (read(g_pipe[0], &byte, 1) == 1)
        emit signalInterrupted(int(byte));
}
