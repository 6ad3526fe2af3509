#pragma once

#include "device/CIO.h"

#include <QMutex>
#include <QPair>
#include <QVector>

#include <functional>

// A reader over a real file that logs every ReadAt (offset, length) and fails on chosen offsets.
//
// A fault applies to the first read whose range holds its offset: Zero returns 0, Error returns -1, Short reads the
// real bytes up to the fault offset and returns their count. The hook runs before every read with its 0-based
// number, on the reading thread.
class CFaultReader : public CIO
{
public:
    enum EFault { Zero, Error, Short };
    using SRead = QPair<qint64, int>;

    explicit CFaultReader(const QByteArray& path);

    void addFault(qint64 i64Offset, EFault kind);
    void setHook(std::function<void(int)> hook);
    QVector<SRead> reads() const;

    int ReadAt(void* pBuffer, int iLength, qint64 i64Offset) override;

private:
    struct SFault
    {
        qint64 i64Offset;
        EFault kind;
    };

    mutable QMutex m_mutex;
    QVector<SFault> m_faults;
    QVector<SRead> m_reads;
    std::function<void(int)> m_hook;
};
