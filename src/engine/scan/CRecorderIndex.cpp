/*
 * Reads the WFS index on a source and answers which camera's recording given bytes belong to.
 * mfRead runs three steps in order: mfReadSuperblock checks and stores the sizes,
 * mfReadDescriptors loads the descriptors and sizes the per-fragment tables, mfFollowChains links
 * them into recordings and fills those tables. Each step relies on what the one before proved, and
 * a step that fails ends the reading with a note of why. The lookups then work from m_cover and
 * m_next without reading the source again. They depend on two flags: m_bLayout, set once the
 * superblock passes, and m_bUsed, set once the chains are followed.
 */
#include "scan/CRecorderIndex.h"

#include "device/CIO.h"
#include "scan/CFrameRecognizer.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr qint64 kSector = 512;
constexpr qint64 kSuperblockOffset = 0x3000;
constexpr qint64 kSuperblockBytes = 0x4C;
constexpr int kDescriptorBytes = 32;
// With block numbers of 32 bits, this bound keeps every byte offset made from one at or below
// 2^48, far inside a qint64.
constexpr qint64 kMaxBlockSize = 64 * 1024;
constexpr qint64 kMaxFragmentBytes = 1024 * 1024 * 1024;
// A block count shares a quint32 of m_cover with the camera and has its low 24 bits, so a larger
// count would spill into the camera.
constexpr qint64 kMaxCoveredBlocks = (1 << 24) - 1;
// One read holds 1,048,576 / 32 = 32,768 descriptors. The size must stay a multiple of
// kDescriptorBytes, or the loop that steps by whole descriptors would leave part of the buffer
// unused.
constexpr int kReadBytes = 1024 * 1024;

// Descriptor attributes. kFirstA and kFirstB are handled alike and begin a chain, kContinuation is
// a link of one. kFree and kReserved belong to no chain but still count as known, which matters
// for versions that must prove their layout.
constexpr quint8 kFree = 0x00;
constexpr quint8 kContinuation = 0x01;
constexpr quint8 kFirstA = 0x02;
constexpr quint8 kFirstB = 0x03;
constexpr quint8 kReserved = 0xFE;

quint32 le32(const uchar* p)
{
    return qFromLittleEndian<quint32>(p);
}

quint16 le16(const uchar* p)
{
    return qFromLittleEndian<quint16>(p);
}

// 0x02 + 4 x (camera - 1); anything else is no camera.
int cameraOf(quint8 uByte)
{
    return uByte >= 2 && (uByte - 2) % 4 == 0 ? (uByte - 2) / 4 + 1 : 0;
}

// A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 6144 & 6143
// leaves 4096. Zero and negative values are ruled out first, as 0 would pass the bit test.
bool isPowerOfTwo(qint64 i64Value)
{
    return i64Value > 0 && (i64Value & (i64Value - 1)) == 0;
}

// A packed date-time as the frame headers have it; 0 for one whose fields are out of range.
quint32 unpackTime(quint32 uPacked)
{
    const quint32 uSecond = uPacked & 0x3F;
    const quint32 uMinute = (uPacked >> 6) & 0x3F;
    const quint32 uHour = (uPacked >> 12) & 0x1F;
    const quint32 uDay = (uPacked >> 17) & 0x1F;
    const quint32 uMonth = (uPacked >> 22) & 0x0F;
    // Six bits can hold 60 to 63 and five bits 24 to 31, so these fields need an upper bound; the
    // day's five bits end at 31 and need none. Whether the month has that day is not looked at
    // here.
    if (uPacked == 0 || uSecond > 59 || uMinute > 59 || uHour > 23 || uDay < 1 || uMonth < 1 || uMonth > 12)
        return 0;
    return CFrameRecognizer::decodeTime(uPacked);
}

// The strings must match what mfReadSuperblock builds, with a space that the magic on the source
// does not have. A version added here skips both proofs of layout, the one in mfReadDescriptors
// and the one in mfFollowChains.
bool hasKnownLayout(const QString& strVersion)
{
    return strVersion == QLatin1String("WFS 0.4") || strVersion == QLatin1String("WFS 0.5");
}

// Pads to two digits, so 2 becomes 0x02.
QString hex(quint32 uValue)
{
    return QStringLiteral("0x%1").arg(uValue, 2, 16, QLatin1Char('0'));
}

} // namespace

// Assigning a fresh object resets every member by its initializer in the class, so a new field
// needs no line here but does need a default.
void CRecorderIndex::mfReset()
{
    *this = CRecorderIndex();
}

// With a null pIO the index is left empty and no problem is noted. The counts are written into the
// texts only at the end, because mfNote finds a kind by the start of its text and counts it apart
// until then.
void CRecorderIndex::mfRead(CIO* pIO, qint64 i64Size)
{
    mfReset();
    QVector<SDescriptor> descriptors;
    QVector<SFirst> firsts;
    if (pIO && mfReadSuperblock(pIO, i64Size) && mfReadDescriptors(pIO, i64Size, &descriptors, &firsts))
        mfFollowChains(descriptors, firsts);
    for (int i = 0; i < m_problems.size(); ++i) {
        if (m_problemCounts[i] > 1)
            m_problems[i] += QStringLiteral(" (%1 times)").arg(m_problemCounts[i]);
    }
    m_problemCounts.clear();
}

// m_problems and m_problemCounts run in parallel, one entry per kind. Three odd camera bytes thus
// give one text with the first as its example, and mfRead appends "(3 times)". The colon is part
// of the comparison, so a kind whose name merely begins another's is not mistaken for it.
void CRecorderIndex::mfNote(const QString& strKind, const QString& strExample)
{
    const QString prefix = strKind + QStringLiteral(": ");
    for (int i = 0; i < m_problems.size(); ++i) {
        if (m_problems[i].startsWith(prefix)) {
            ++m_problemCounts[i];
            return;
        }
    }
    m_problems.append(prefix + strExample);
    m_problemCounts.append(1);
}

bool CRecorderIndex::mfReadSuperblock(CIO* pIO, qint64 i64Size)
{
    uchar first[kSector] = {};
    if (i64Size < kSector || pIO->ReadAt(first, int(kSector), 0) != int(kSector)) {
        mfNote(QStringLiteral("no index"), QStringLiteral("the source's first sector cannot be read"));
        return false;
    }
    // Any digit is let through here. A version other than 0.4 and 0.5 is judged later by whether
    // its descriptors fit.
    if (std::memcmp(first, "WFS0.", 5) != 0 || first[5] < '0' || first[5] > '9') {
        mfNote(QStringLiteral("no index"), QStringLiteral("the source does not begin with \"WFS0.\""));
        return false;
    }
    // Stored before the remaining checks, so a source refused further down still reports its
    // version.
    m_strVersion = QStringLiteral("WFS 0.%1").arg(QLatin1Char(char(first[5])));
    if (first[0x1FE] != 'X' || first[0x1FF] != 'M') {
        mfNote(QStringLiteral("no index"), QStringLiteral("\"XM\" is missing at 0x1FE"));
        return false;
    }
    uchar block[kSuperblockBytes] = {};
    if (i64Size < kSuperblockOffset + kSuperblockBytes
        || pIO->ReadAt(block, int(kSuperblockBytes), kSuperblockOffset) != int(kSuperblockBytes)) {
        mfNote(QStringLiteral("no index"), QStringLiteral("the superblock at 0x3000 cannot be read"));
        return false;
    }
    // The two sizes stay in locals until they are checked, since other methods divide by the
    // members made from them. The counts and times are stored at once and remain readable after a
    // refusal.
    const qint64 i64BlockSize = le32(block + 0x2C);
    const qint64 i64FragmentBlocks = le32(block + 0x30);
    m_i64Count = le32(block + 0x20);
    m_i64Reserved = le32(block + 0x38);
    m_uFirstTime = unpackTime(le32(block + 0x28));
    m_uLastTime = unpackTime(le32(block + 0x14));
    const auto refuse = [this](const QString& strProblem) {
        mfNote(QStringLiteral("superblock refused"), strProblem);
        return false;
    };
    // Sizes in bytes only once the factors are known to be small enough.
    if (!isPowerOfTwo(i64BlockSize) || i64BlockSize < kSector || i64BlockSize > kMaxBlockSize)
        return refuse(QStringLiteral("its block size, %1, is no power of two from 512 to 65,536").arg(i64BlockSize));
    // The count is bounded before it is multiplied. With blocks of 4,096 bytes, 262,144 blocks
    // make exactly 1 GiB and pass; one block more is refused.
    if (i64FragmentBlocks < 1 || i64FragmentBlocks > kMaxCoveredBlocks
        || i64FragmentBlocks * i64BlockSize > kMaxFragmentBytes)
        return refuse(QStringLiteral("its data fragment of %1 blocks is out of range").arg(i64FragmentBlocks));
    m_i64BlockSize = i64BlockSize;
    m_i64FragmentBytes = i64FragmentBlocks * i64BlockSize;
    m_i64IndexStart = qint64(le32(block + 0x44)) * i64BlockSize;
    m_i64DataStart = qint64(le32(block + 0x48)) * i64BlockSize;
    if (m_i64Count < 1)
        return refuse(QStringLiteral("it counts no data fragments"));
    if (m_i64Reserved > m_i64Count)
        return refuse(QStringLiteral("it reserves %1 of %2 fragments").arg(m_i64Reserved).arg(m_i64Count));
    // The superblock ends at 0x304C. With 4,096-byte blocks an index at block 3 (0x3000) is
    // therefore refused and block 4 (0x4000) is the first that can pass.
    if (m_i64IndexStart < kSuperblockOffset + kSuperblockBytes || m_i64IndexStart >= i64Size)
        return refuse(
            QStringLiteral("its index area at %1 lies outside the source or over the superblock").arg(m_i64IndexStart));
    // This also proves that the data area lies behind the index, since the count is at least 1 by
    // now.
    if (m_i64IndexStart + m_i64Count * kDescriptorBytes > m_i64DataStart)
        return refuse(QStringLiteral("%1 descriptors from %2 do not fit in front of the data area at %3")
                          .arg(m_i64Count)
                          .arg(m_i64IndexStart)
                          .arg(m_i64DataStart));
    // mfReadDescriptors relies on this: at least one byte of the data area is in the source, so at
    // least one fragment begins there.
    if (m_i64DataStart >= i64Size)
        return refuse(QStringLiteral("its data area at %1 lies past the end of the source").arg(m_i64DataStart));
    // Set last, so that true means that the block size and fragment size are not zero and the
    // areas are in order. Lookups that divide by the fragment size test this flag or m_bUsed
    // first.
    m_bLayout = true;
    return true;
}

bool CRecorderIndex::mfReadDescriptors(
    CIO* pIO, qint64 i64Size, QVector<SDescriptor>* pDescriptors, QVector<SFirst>* pFirsts)
{
    // Only fragments that begin inside the source matter; a chain that runs on past them ends there.
    const qint64 i64InSource = (i64Size - m_i64DataStart + m_i64FragmentBytes - 1) / m_i64FragmentBytes;
    // The division above rounds up, so a fragment cut by the source's end still counts: with room
    // for 10.5 fragments and a count of 20, 11 descriptors are wanted.
    qint64 i64Wanted = qMin(m_i64Count, i64InSource);
    // Bounds the memory for descriptors and keeps the casts to int below in range. The layout
    // stays known after this refusal, so mfIsBlockBoundary still recognises fragment starts.
    if (i64Wanted > kMaxFragments) {
        mfNote(QStringLiteral("index not used"),
            QStringLiteral("%1 fragments are more than the %2 this reader follows").arg(i64Wanted).arg(kMaxFragments));
        return false;
    }
    const qint64 i64Readable = (i64Size - m_i64IndexStart) / kDescriptorBytes;
    if (i64Readable < i64Wanted) {
        mfNote(QStringLiteral("index cut short"),
            QStringLiteral("the source ends after %1 of its %2 descriptors").arg(i64Readable).arg(m_i64Count));
        i64Wanted = i64Readable;
    }
    // Sized by the fragments in the source and not by the descriptors that get read: a fragment
    // whose descriptor cannot be read keeps 0 and has no camera.
    m_cover = QVector<quint32>(int(qMin(m_i64Count, i64InSource)), 0);
    m_next = QVector<quint32>(m_cover.size(), 0);
    pDescriptors->resize(int(i64Wanted));
    std::vector<uchar> buffer(static_cast<size_t>(kReadBytes));
    qint64 i64Known = 0;
    for (qint64 i = 0; i < i64Wanted;) {
        const int iCount = int(qMin<qint64>(kReadBytes / kDescriptorBytes, i64Wanted - i));
        const int iBytes = iCount * kDescriptorBytes;
        const int iRead = pIO->ReadAt(buffer.data(), iBytes, m_i64IndexStart + i * kDescriptorBytes);
        // A short read keeps the whole descriptors it delivered, and a negative result counts as
        // none. If the read at descriptor 32,768 gives 100 bytes, three more are kept and the list
        // ends at 32,771. Lowering i64Wanted makes the loop below parse just those three and ends
        // the outer loop after them.
        if (iRead != iBytes) {
            mfNote(QStringLiteral("index cut short"),
                QStringLiteral("descriptors from %1 on cannot be read").arg(i + qMax(iRead, 0) / kDescriptorBytes));
            pDescriptors->resize(int(i + qMax(iRead, 0) / kDescriptorBytes));
            i64Wanted = pDescriptors->size();
            if (i >= i64Wanted)
                break;
        }
        for (int k = 0; k < iCount && i + k < i64Wanted; ++k) {
            const uchar* p = buffer.data() + k * kDescriptorBytes;
            SDescriptor& d = (*pDescriptors)[int(i + k)];
            d.uAttribute = p[0x01];
            d.uOrder = le16(p + 0x02);
            d.uPrev = le32(p + 0x04);
            d.uNext = le32(p + 0x08);
            d.uFirst = le32(p + 0x18);
            d.uCamera = p[0x1F];
            // First descriptors are collected on their own, with the times and used blocks that
            // SDescriptor does not keep. They come out in ascending order of index, which is also
            // the order of m_recordings.
            switch (d.uAttribute) {
            case kFirstA:
            case kFirstB:
                pFirsts->append(SFirst { quint32(i + k), le32(p + 0x0C), le32(p + 0x10), le16(p + 0x16) });
                ++i64Known;
                break;
            case kFree:
                ++m_i64Free;
                ++i64Known;
                break;
            case kContinuation:
            case kReserved:
                ++i64Known;
                break;
            default:
                mfNote(QStringLiteral("unknown descriptor attribute"),
                    QStringLiteral("%1 in descriptor %2").arg(hex(d.uAttribute)).arg(i + k));
            }
        }
        i += iCount;
    }
    // Versions without a known layout of their own must prove they have this one.
    if (!hasKnownLayout(m_strVersion) && i64Known < pDescriptors->size()) {
        // One unknown attribute is enough to get here. The tables are emptied so that no lookup
        // finds a fragment in them, while m_bLayout stays true.
        mfNote(QStringLiteral("index not used"),
            QStringLiteral("%1 has no known layout, and its descriptors do not have the 0.4 one").arg(m_strVersion));
        m_cover.clear();
        m_next.clear();
        return false;
    }
    return true;
}

// Builds one recording per valid first descriptor. Each chain is walked completely before its
// fragments are entered in the tables, because how many blocks its last fragment holds depends on
// whether the walk reached the announced end.
void CRecorderIndex::mfFollowChains(const QVector<SDescriptor>& descriptors, const QVector<SFirst>& firsts)
{
    const qint64 i64FragmentBlocks = m_i64FragmentBytes / m_i64BlockSize;
    const quint32 uRead = quint32(descriptors.size());
    // The chain that claimed each fragment (its first descriptor + 1), so that two chains over one fragment, and a
    // chain that comes back to one of its own, are seen.
    std::vector<quint32> owner(size_t(uRead), 0);
    std::vector<bool> conflict(size_t(uRead), false);
    for (const SFirst& first : firsts) {
        const SDescriptor& head = descriptors[int(first.uIndex)];
        const int iCamera = cameraOf(head.uCamera);
        // cameraOf can give 64, for the byte 0xFE, which is outside the range of 1 to 63 that
        // SIndexRecording promises.
        if (iCamera == 0 || iCamera > 63) {
            mfNote(QStringLiteral("odd camera byte"),
                QStringLiteral("%1 in descriptor %2").arg(hex(head.uCamera)).arg(first.uIndex));
            continue;
        }
        if (head.uFirst != first.uIndex) {
            mfNote(QStringLiteral("first descriptor naming another"),
                QStringLiteral("descriptor %1 names %2 as its recording's first").arg(first.uIndex).arg(head.uFirst));
            continue;
        }
        // A bad count does not cost the recording: its chain is still followed, and just its last
        // fragment goes without a camera.
        const bool bUsedKnown = first.uUsedBlocks >= 1 && first.uUsedBlocks <= i64FragmentBlocks;
        if (!bUsedKnown) {
            mfNote(QStringLiteral("used blocks out of range"),
                QStringLiteral("descriptor %1 says %2 blocks of %3")
                    .arg(first.uIndex)
                    .arg(first.uUsedBlocks)
                    .arg(i64FragmentBlocks));
        }
        SIndexRecording recording;
        recording.iCamera = iCamera;
        recording.uStartTime = unpackTime(first.uStart);
        recording.uEndTime = unpackTime(first.uEnd);
        recording.i64FirstOffset = m_i64DataStart + qint64(first.uIndex) * m_i64FragmentBytes;
        // uOrder of a first descriptor counts the continuations, so 0 there means a recording of
        // one fragment.
        recording.iListed = int(head.uOrder) + 1;
        const quint32 uOwner = first.uIndex + 1;
        QVector<quint32> chain { first.uIndex };
        quint32 uCurrent = first.uIndex;
        // k is the place the next link must name. With uOrder 2 the loop asks for places 1 and 2
        // and the chain has three fragments. As uOrder has 16 bits, damaged data cannot keep the
        // loop going past 65,535 links.
        for (int k = 1; k <= int(head.uOrder); ++k) {
            const quint32 uNext = descriptors[int(uCurrent)].uNext;
            if (uNext >= uRead) {
                // Past the descriptors read: a chain running on past the source is whole as far as it goes.
                if (uNext >= quint32(m_i64Count))
                    mfNote(QStringLiteral("chain leaving the index"),
                        QStringLiteral("descriptor %1 continues at %2 of %3").arg(uCurrent).arg(uNext).arg(m_i64Count));
                // A chain that leaves the source stays whole but shorter than iListed; one that
                // points past the index's own count is broken.
                recording.bWhole = uNext < quint32(m_i64Count);
                break;
            }
            // Each link names its own place in the chain, so a chain that comes back to a link ends there.
            const SDescriptor& link = descriptors[int(uNext)];
            if (link.uAttribute != kContinuation || link.uOrder != k || link.uFirst != first.uIndex
                || link.uPrev != uCurrent || link.uCamera != head.uCamera) {
                mfNote(QStringLiteral("damaged descriptor"),
                    QStringLiteral("descriptor %1 is not continuation %2 of the recording at %3")
                        .arg(uNext)
                        .arg(k)
                        .arg(first.uIndex));
                recording.bWhole = false;
                break;
            }
            chain.append(uNext);
            uCurrent = uNext;
        }
        // Both conditions are needed, as a chain cut by the source's end is still whole. When the
        // last link was not reached, each fragment followed lies before the recording's end and so
        // counts in full.
        const bool bLastReached = recording.bWhole && chain.size() == recording.iListed;
        for (int k = 0; k < chain.size(); ++k) {
            const quint32 uFragment = chain[k];
            const bool bLast = bLastReached && k == chain.size() - 1;
            // Without a used count, a recording's last fragment is vouched for by nobody.
            const qint64 i64Blocks = bLast ? (bUsedKnown ? first.uUsedBlocks : 0) : i64FragmentBlocks;
            // For three fragments of 256 blocks of 4,096 bytes, the last using 10, this adds up to
            // (256 + 256 + 10) x 4,096 = 2,138,112 bytes.
            recording.i64Bytes += i64Blocks * m_i64BlockSize;
            if (owner[uFragment] != 0) {
                conflict[uFragment] = true;
                mfNote(QStringLiteral("fragment in two recordings"),
                    QStringLiteral("fragment %1 is in the recordings at %2 and %3")
                        .arg(uFragment)
                        .arg(owner[uFragment] - 1)
                        .arg(first.uIndex));
                continue;
            }
            owner[uFragment] = uOwner;
            // Camera 2 with 256 blocks is stored as 0x02000100. A count of 0 leaves the entry 0,
            // so that a nonzero entry has both a camera and at least one block.
            if (uFragment < quint32(m_cover.size()) && i64Blocks > 0)
                m_cover[int(uFragment)] = quint32(iCamera) << 24 | quint32(i64Blocks);
            // The link is written into the fragment before, so the last one followed keeps 0. The
            // index is stored plus one because fragment 0 would otherwise look like no link.
            if (k > 0 && chain[k - 1] < quint32(m_next.size()))
                m_next[int(chain[k - 1])] = uFragment + 1;
        }
        recording.iFragments = chain.size();
        m_recordings.append(recording);
    }
    for (quint32 i = 0; i < uRead; ++i) {
        if (conflict[i] && i < quint32(m_cover.size())) {
            m_cover[int(i)] = 0;
            m_next[int(i)] = 0;
        }
    }
    // The second proof for a version without a known layout: known attributes alone could come
    // from an area of zeros, which reads as free descriptors.
    if (!hasKnownLayout(m_strVersion) && m_recordings.isEmpty()) {
        mfNote(QStringLiteral("index not used"),
            QStringLiteral("%1 has no known layout, and no recording of the 0.4 one holds").arg(m_strVersion));
        m_cover.clear();
        m_next.clear();
        return;
    }
    // From here on the lookups answer. An index of a known version is used even when it lists no
    // recordings.
    m_bUsed = true;
}

bool CRecorderIndex::mfGoesOn(qint64 i64Before, qint64 i64After) const
{
    // The two mfCameraAt calls do more than ask for a camera: a nonzero answer proves that the
    // offset lies in a fragment the tables cover, which keeps the index into m_next below in
    // range. An offset behind i64Before in the source is refused even if the chain leads back
    // there.
    if (!m_bUsed || i64Before < m_i64DataStart || i64After < i64Before || mfCameraAt(i64Before, i64Before + 1) == 0
        || mfCameraAt(i64After, i64After + 1) == 0)
        return false;
    const qint64 i64First = (i64Before - m_i64DataStart) / m_i64FragmentBytes;
    const qint64 i64Second = (i64After - m_i64DataStart) / m_i64FragmentBytes;
    // One step of the chain is accepted, not several. If fragment 5 is followed by 9, m_next[5] is
    // 10, and bytes in 5 go on in 5 or in 9.
    return i64First == i64Second || m_next[int(i64First)] == quint32(i64Second + 1);
}

int CRecorderIndex::mfCameraAt(qint64 i64Start, qint64 i64End) const
{
    if (!m_bUsed || i64Start < m_i64DataStart || i64End <= i64Start)
        return 0;
    const qint64 i64First = (i64Start - m_i64DataStart) / m_i64FragmentBytes;
    // The end is exclusive, so its last byte decides: a range that stops exactly at a fragment's
    // edge does not touch the next fragment.
    const qint64 i64Last = (i64End - 1 - m_i64DataStart) / m_i64FragmentBytes;
    if (i64Last >= m_cover.size())
        return 0;
    int iCamera = 0;
    for (qint64 i = i64First; i <= i64Last; ++i) {
        const quint32 uCover = m_cover[int(i)];
        const int iHere = int(uCover >> 24);
        const qint64 i64UsedEnd = m_i64DataStart + i * m_i64FragmentBytes + qint64(uCover & 0xFFFFFF) * m_i64BlockSize;
        // One fragment without a camera, or with another than those before it, makes the answer 0
        // for the whole range.
        if (iHere == 0 || (iCamera != 0 && iHere != iCamera) || (i == i64Last && i64End > i64UsedEnd))
            return 0;
        iCamera = iHere;
    }
    return iCamera;
}

int CRecorderIndex::mfCameraSpan(qint64 i64At, qint64* pFrom, qint64* pTo) const
{
    *pFrom = 0;
    *pTo = std::numeric_limits<qint64>::max();
    // An unused index gives 0 everywhere, so the stretch is left at the whole range of offsets and
    // a caller need not ask again.
    if (!m_bUsed)
        return 0;
    if (i64At < m_i64DataStart) {
        *pTo = m_i64DataStart;
        return 0;
    }
    const qint64 i64Fragment = (i64At - m_i64DataStart) / m_i64FragmentBytes;
    const qint64 i64FragmentStart = m_i64DataStart + i64Fragment * m_i64FragmentBytes;
    // Behind the last covered fragment the answer stays 0, so *pTo keeps its maximum.
    if (i64Fragment >= m_cover.size()) {
        *pFrom = m_i64DataStart + qint64(m_cover.size()) * m_i64FragmentBytes;
        return 0;
    }
    const quint32 uCover = m_cover[int(i64Fragment)];
    const qint64 i64UsedEnd = i64FragmentStart + qint64(uCover & 0xFFFFFF) * m_i64BlockSize;
    *pFrom = i64FragmentStart;
    *pTo = i64FragmentStart + m_i64FragmentBytes;
    if (uCover >> 24 == 0)
        return 0;
    // Bytes past the recording's used blocks are older content: none of its camera.
    if (i64At >= i64UsedEnd) {
        *pFrom = i64UsedEnd;
        // *pTo is still the fragment's end here. In a 1 MiB fragment with 10 used blocks of 4,096
        // bytes, the camera holds the first 40,960 bytes and this stretch is the rest.
        return 0;
    }
    *pTo = i64UsedEnd;
    return int(uCover >> 24);
}

// Needs the layout but not the descriptors, so fragment starts are recognised even when the index
// is not used.
bool CRecorderIndex::mfIsBlockBoundary(qint64 i64Offset) const
{
    if (!m_bLayout || i64Offset < m_i64DataStart)
        return false;
    const qint64 i64Fragment = (i64Offset - m_i64DataStart) / m_i64FragmentBytes;
    const qint64 i64Within = (i64Offset - m_i64DataStart) % m_i64FragmentBytes;
    // Tested before the table is consulted, so the start of a fragment the table does not cover
    // counts too. It also answers for a completely used fragment, whose end is the start of the
    // next and gives a remainder of 0.
    if (i64Within == 0)
        return true;
    if (i64Fragment >= m_cover.size())
        return false;
    const quint32 uCover = m_cover[int(i64Fragment)];
    return uCover != 0 && i64Within == qint64(uCover & 0xFFFFFF) * m_i64BlockSize;
}

QString CRecorderIndex::mfSummaryLine() const
{
    // The first problem is given as the reason; value(0) yields an empty text when there is none,
    // as after a read with a null pIO.
    if (!m_bLayout)
        return QStringLiteral("no recorder index (%1)").arg(m_problems.value(0));
    if (!m_bUsed)
        return QStringLiteral("%1 index not used (%2)").arg(m_strVersion, m_problems.value(0));
    // Counts fragments that have a camera against those that begin in the source, not against the
    // superblock's count, which can be larger.
    QString line = QStringLiteral("%1 index: %2 recordings over %3 of %4 fragments in the source")
                       .arg(m_strVersion)
                       .arg(m_recordings.size())
                       .arg(std::count_if(m_cover.cbegin(), m_cover.cend(), [](quint32 u) { return u != 0; }))
                       .arg(m_cover.size());
    if (!m_problems.isEmpty())
        line += QStringLiteral("; ") + m_problems.join(QStringLiteral("; "));
    return line;
}
