#pragma once

#include <QByteArray>
#include <QString>

// The scanner's open state beside the store: a side file "scanopen" (replaced whole, with a digest of its content)
// that the scanner writes with its position every few seconds, when it stops and when a source ends. The resume
// record alone cannot say which open fragment each camera's next frame continues; with this file a resume goes on
// at the position saved with every open fragment as it was. What the state holds is the scanner's
// (CScanFragment); this class only keeps it whole. A new scan rotates it to "scanopenold" with the store files.
class CScanCheckpoint
{
public:
    static constexpr const char* kFileName = "scanopen";
    // 1,000 open fragments of 8,192 extents each, and the rest.
    static constexpr qint64 kMaxStateBytes = 160 * 1024 * 1024;

    static bool mfSave(const QString& folder, const QByteArray& state, QString* pError);
    // The state last saved; empty when there is none, and when the file is damaged (*pNote then says how).
    static QByteArray mfLoad(const QString& folder, QString* pNote);
};
