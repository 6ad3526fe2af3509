#pragma once

// A scan store in a temporary working directory holding fragments cut from a real H.264 stream, for the tests of
// the export and merge windows.

#include "CImageStore.h"
#include "Global.h"

#include <QFile>

#include <memory>

class CFragmentStoreFixture
{
public:
    // Points g_pSchedule at the store while the fixture lives.
    bool setUp()
    {
        QFile fixture(QStringLiteral(VISTREL_FIXTURE_DIR "/testsrc2_352x288_25fps.h264"));
        if (!fixture.open(QIODevice::ReadOnly))
            return false;
        const QByteArray image = fixture.readAll();
        if (image.size() < 4096)
            return false;
        m_pStore = std::make_unique<CImageStore>(image);
        if (!m_pStore->isValid())
            return false;
        m_pOldStore = g_pSchedule;
        g_pSchedule = &m_pStore->store();
        return true;
    }

    ~CFragmentStoreFixture()
    {
        if (m_pStore && g_pSchedule == &m_pStore->store())
            g_pSchedule = m_pOldStore;
    }

    // Saves the image's bytes [start, end) as the next fragment; returns its id, or -1.
    qint32 add(qint64 i64Start, qint64 i64End, quint32 uStartTime = 0, quint32 uEndTime = 0)
    {
        return m_pStore->add({ { i64Start, i64End } }, uStartTime, uEndTime);
    }

    QByteArray bytes(qint64 i64Start, qint64 i64End) const { return m_pStore->bytes(i64Start, i64End); }
    QString path(const QString& name) const { return m_pStore->path(name); }
    CSchedule& store() { return m_pStore->store(); }
    const CSourceSet* sources() const { return &m_pStore->sources(); }

private:
    std::unique_ptr<CImageStore> m_pStore;
    CSchedule* m_pOldStore = nullptr;
};
