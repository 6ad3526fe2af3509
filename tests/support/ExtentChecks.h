#pragma once

#include "Global.h"

#include <QVector>

#include <algorithm>

// True when no source byte lies in two of the fragments' extents: nothing was listed or stored twice.
template <typename Fragment> bool extentsDisjoint(const QVector<Fragment>& fragments)
{
    QVector<SExtent> all;
    for (const Fragment& fragment : fragments)
        all += fragment.extents;
    std::sort(all.begin(), all.end(), [](const SExtent& a, const SExtent& b) { return a.start < b.start; });
    for (int i = 1; i < all.size(); ++i) {
        if (all[i].start < all[i - 1].end)
            return false;
    }
    return true;
}
