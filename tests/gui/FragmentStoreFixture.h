#pragma once

// A scan store in a temporary working directory holding fragments cut from a real H.264 stream, for the tests of
// the export and merge windows.

#include "Global.h"
#include "Save/CSchedule.h"
#include "Save/StoreRecords.h"
#include "device/CIO.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

class CFragmentStoreFixture
{
public:
    // Points g_pSchedule at the store while the fixture lives.
    bool setUp()
    {
        QFile fixture(QStringLiteral(VISTREL_FIXTURE_DIR "/testsrc2_352x288_25fps.h264"));
        if (!m_dir.isValid() || !QDir::setCurrent(m_dir.path()) || !QDir().mkpath(QStringLiteral("Save"))
            || !fixture.open(QIODevice::ReadOnly))
            return false;
        m_image = fixture.readAll();
        QFile image(m_dir.filePath(QStringLiteral("image.bin")));
        if (m_image.size() < 4096 || !image.open(QIODevice::WriteOnly) || image.write(m_image) != m_image.size())
            return false;
        image.close();
        // Prepared as the source page does; the task loaded back gives the readers the store maps fragments to.
        std::unique_ptr<CIO> pagesReader(MOXfIOFactoryInterface(QFile::encodeName(image.fileName()).constData()));
        if (!pagesReader || !m_store.mfOpen("", true))
            return false;
        SSourceInfo source { pagesReader.get(), m_image.size(), {} };
        SProgressInfo progress;
        progress.iSourceCount = 1;
        if (!m_store.mfSaveProgress(progress) || !m_store.mfSaveTask({ &source }))
            return false;
        SProgressInfo loaded;
        std::unique_ptr<QList<SShowInfo>> rows(m_store.mfLoadFragmentList());
        if (!m_store.mfLoadTask(loaded, m_sources) || m_sources.isEmpty())
            return false;
        m_pOldStore = g_pSchedule;
        g_pSchedule = &m_store;
        return true;
    }

    ~CFragmentStoreFixture()
    {
        if (g_pSchedule == &m_store)
            g_pSchedule = m_pOldStore;
        m_store.mfClose();
        for (SSourceInfo* pSource : qAsConst(m_sources))
            delete pSource->pIO;
        qDeleteAll(m_sources);
    }

    // Saves the image's bytes [start, end) as the next fragment; returns its id, or -1.
    qint32 add(qint64 i64Start, qint64 i64End, quint32 uStartTime = 0, quint32 uEndTime = 0)
    {
        SFragmentFileInfo fragment;
        fragment.pIO = m_sources.first()->pIO;
        fragment.uStartTime = uStartTime;
        fragment.uEndTime = uEndTime;
        fragment.i64Size = i64End - i64Start;
        fragment.pExtents = new QVector<SExtent>({ { i64Start, i64End } });
        SFragmentFileInfo* items[] = { &fragment };
        return m_store.mfSaveFragments(items, 1) ? ++m_iCount : -1;
    }

    QByteArray bytes(qint64 i64Start, qint64 i64End) const
    {
        return m_image.mid(int(i64Start), int(i64End - i64Start));
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    CSchedule& store() { return m_store; }

private:
    QTemporaryDir m_dir;
    QByteArray m_image;
    QList<SSourceInfo*> m_sources;
    CSchedule m_store;
    CSchedule* m_pOldStore = nullptr;
    qint32 m_iCount = 0;
};
