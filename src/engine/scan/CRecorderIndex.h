#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

class CIO;

// One recording as the index lists it: a chain of data fragments.
struct SIndexRecording
{
    int iCamera = 0; // 1 to 63
    quint32 uStartTime = 0; // seconds since 1970 UTC, 0 unknown
    quint32 uEndTime = 0;
    qint64 i64FirstOffset = 0; // where its first fragment lies in the source
    int iFragments = 0; // fragments of its chain that could be followed
    int iListed = 0; // fragments its first descriptor announces
    qint64 i64Bytes = 0; // what those fragments hold of it: whole ones, and the used blocks of its last
    bool bWhole = true; // the chain could be followed to its last fragment
};

// The recorder's file-system index on a source (the WFS 0.4/0.5 layout): a superblock, then one 32-byte descriptor
// per data fragment, recordings being chains of fragments. Read once before a scan; what it says decides which
// camera a fragment carries and where recorder blocks begin, never whether video is found.
//
// Every field is checked before use: the magic ("WFS0.4" or "WFS0.5" at 0, "XM" at 0x1FE), a block size that is a
// power of two from 512 bytes to 64 KiB, a data fragment of at most 1 GiB, an index area between the superblock and
// the data area that holds the fragment count's descriptors, areas that begin inside the source. A descriptor area
// cut short by the end of the source is read as far as it goes; fragments past the end are not there. A chain is
// followed from its first descriptor (0x02 or 0x03) through the continuations (0x01) it announces, each naming that
// first descriptor, its place in the chain, the previous descriptor and the same camera; the first that does not is
// where the chain ends, and a fragment two chains claim is vouched for by neither. Versions 0.2 and 0.3 have no
// layout of their own that is known: their index is used only when every descriptor read has a known attribute and
// at least one chain holds. Nothing is fatal: an index that cannot be used vouches for nothing and says why.
class CRecorderIndex
{
public:
    // Fragments whose descriptors are kept while chains are followed (16 bytes each).
    static constexpr qint64 kMaxFragments = 8 * 1024 * 1024;

    // Reads the index of the source (i64Size bytes long). Replaces whatever was read before.
    void mfRead(CIO* pIO, qint64 i64Size);

    // A superblock of the layout was found: the data area and the fragment size are known.
    bool mfHasLayout() const { return m_bLayout; }
    // ... and its descriptors are used.
    bool mfIsUsed() const { return m_bUsed; }
    // The camera (1 to 63) of the recording whose chain holds [i64Start, i64End) inside its used blocks; 0 when the
    // index cannot vouch for those bytes.
    int mfCameraAt(qint64 i64Start, qint64 i64End) const;
    // The stretch [*pFrom, *pTo) around i64At in which mfCameraAt gives one answer, returned, for every range inside
    // it: a scan asks once for the frames of a stretch rather than once a frame.
    int mfCameraSpan(qint64 i64At, qint64* pFrom, qint64* pTo) const;
    // Whether a recorder block may begin at i64Offset: the start of a data fragment, or the end of the used blocks
    // in a recording's last fragment, where older data begins.
    bool mfIsBlockBoundary(qint64 i64Offset) const;
    // Whether the bytes at i64After lie where the recording of the bytes at i64Before goes on: in the same data
    // fragment or the next one of its chain, both inside the recording's used blocks.
    bool mfGoesOn(qint64 i64Before, qint64 i64After) const;

    // What the index says, for a summary.
    QString mfVersion() const { return m_strVersion; } // "WFS 0.4"; empty when there is no magic
    qint64 mfBlockSize() const { return m_i64BlockSize; }
    qint64 mfFragmentBytes() const { return m_i64FragmentBytes; }
    qint64 mfIndexStart() const { return m_i64IndexStart; }
    qint64 mfDataStart() const { return m_i64DataStart; }
    qint64 mfFragmentCount() const { return m_i64Count; }
    qint64 mfFragmentsInSource() const { return m_cover.size(); }
    qint64 mfReservedCount() const { return m_i64Reserved; }
    qint64 mfFreeCount() const { return m_i64Free; }
    quint32 mfFirstTime() const { return m_uFirstTime; } // the superblock's first period start, 0 unknown
    quint32 mfLastTime() const { return m_uLastTime; } // its last video recorded
    const QVector<SIndexRecording>& mfRecordings() const { return m_recordings; }
    // Each problem said plainly, similar ones counted together; the first is why an index is not used.
    const QStringList& mfProblems() const { return m_problems; }
    // One line for a log: what was found and what of it is used.
    QString mfSummaryLine() const;

private:
    struct SDescriptor
    {
        quint32 uPrev = 0;
        quint32 uNext = 0;
        quint32 uFirst = 0;
        quint16 uOrder = 0; // continuation: its place; first: how many continuations
        quint8 uAttribute = 0;
        quint8 uCamera = 0;
    };
    // What only a recording's first descriptor is read for.
    struct SFirst
    {
        quint32 uIndex = 0;
        quint32 uStart = 0; // packed times
        quint32 uEnd = 0;
        quint16 uUsedBlocks = 0;
    };

    void mfReset();
    bool mfReadSuperblock(CIO* pIO, qint64 i64Size);
    bool mfReadDescriptors(CIO* pIO, qint64 i64Size, QVector<SDescriptor>* pDescriptors, QVector<SFirst>* pFirsts);
    void mfFollowChains(const QVector<SDescriptor>& descriptors, const QVector<SFirst>& firsts);
    // A problem of a kind: the first one found is the example, later ones are counted.
    void mfNote(const QString& strKind, const QString& strExample);

    bool m_bLayout = false;
    bool m_bUsed = false;
    QString m_strVersion;
    qint64 m_i64BlockSize = 0;
    qint64 m_i64FragmentBytes = 0;
    qint64 m_i64IndexStart = 0;
    qint64 m_i64DataStart = 0;
    qint64 m_i64Count = 0;
    qint64 m_i64Reserved = 0;
    qint64 m_i64Free = 0;
    quint32 m_uFirstTime = 0;
    quint32 m_uLastTime = 0;
    // Per data fragment inside the source: camera << 24 | blocks of it the camera's recording uses; 0 vouches for
    // nothing.
    QVector<quint32> m_cover;
    QVector<quint32> m_next; // per data fragment inside the source: the next one of its chain + 1, 0 none
    QVector<SIndexRecording> m_recordings;
    QStringList m_problems;
    QVector<int> m_problemCounts;
};
