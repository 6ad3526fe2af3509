#pragma once

// The exit statuses of vistrel-cli, as its help and manual page state them.
enum EExitStatus : int {
    kExitSuccess = 0,
    kExitUsage = 1,
    // A source that cannot be opened, no store, a store in use, fragments that could not be written.
    kExitFailure = 2,
};

// As a shell reports a process that a signal ended: 128 + the signal (130 for Ctrl-C, 143 for SIGTERM).
constexpr int ExitStatusForSignal(int iSignal)
{
    return 128 + iSignal;
}
