/*
 * Reads and raises the process's limit on open files, and checks a number of sources against it.
 * Nothing is stored: the raise, the getter and the check each ask the kernel again through one
 * helper, so a check made after a raise already sees the new limit. Limits are clamped to int
 * before they are compared or shown, which makes "no limit" an ordinary large number.
 */
#include "device/OpenFileLimit.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/resource.h>

namespace {

// getrlimit fails only for a bad resource or address, neither of which can happen here.
struct rlimit currentLimit()
{
    struct rlimit limit;
    // A failed query counts as unlimited, so the source check would pass instead of refusing work.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        limit.rlim_cur = limit.rlim_max = RLIM_INFINITY;
    return limit;
}

int clampedLimit(rlim_t limit)
{
    // Tested before the cast, since a larger value would not survive the conversion to int.
    return limit == RLIM_INFINITY || limit > rlim_t(INT_MAX) ? INT_MAX : int(limit);
}

// A round figure with room to spare, so that adding a few sources later does not bring the user back here.
qint64 suggestedLimit(qint64 needed)
{
    // Doubles from 4096: 1064 needed gives 4096, 5064 gives 8192.
    qint64 suggestion = 4096;
    while (suggestion < needed)
        suggestion *= 2;
    return suggestion;
}

} // namespace

bool RaiseOpenFileLimit(QString* pReason)
{
    struct rlimit limit = currentLimit();
    if (limit.rlim_cur == limit.rlim_max)
        return true;
    // Only the soft limit moves; going up to the hard limit needs no privilege.
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        if (pReason)
            *pReason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

int OpenFileLimit()
{
    return clampedLimit(currentLimit().rlim_cur);
}

bool CheckSourceCount(int iSources, QString* pReason)
{
    // Widened before the addition, so a count near INT_MAX cannot overflow. 1000 sources need 1064
    // descriptors, which a soft limit of 1024 refuses.
    const qint64 needed = qint64(iSources) + kReservedDescriptors;
    const struct rlimit limit = currentLimit();
    if (needed <= clampedLimit(limit.rlim_cur))
        return true;
    if (!pReason)
        return false;
    const QString shortage = QStringLiteral("%1 sources need %2 open files, but this process may open only %3")
                                 .arg(iSources)
                                 .arg(needed)
                                 .arg(clampedLimit(limit.rlim_cur));
    const qint64 suggestion = suggestedLimit(needed);
    if (needed <= clampedLimit(limit.rlim_max)) {
        *pReason = shortage
            + QStringLiteral("; raise the limit (ulimit -n %1, or LimitNOFILE= / limits.conf for services) and try "
                             "again")
                  .arg(suggestion);
    } else {
        *pReason = shortage
            + QStringLiteral(", and no more than %1 without root; as root, raise the hard limit (ulimit -Hn %2, or "
                             "LimitNOFILE= / limits.conf for services) and try again")
                  .arg(clampedLimit(limit.rlim_max))
                  .arg(suggestion);
    }
    return false;
}
