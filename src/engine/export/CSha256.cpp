/*
 * Computes SHA-256 with the processor's SHA instructions where they exist and with Qt's hash
 * elsewhere; each object settles on one of the two when it is built. Data may come in pieces of
 * any size: whole 64-byte blocks are compressed straight from the caller's memory and the rest
 * waits in m_block. Taking the result also resets the object for the next message. The descriptor
 * and file helpers feed the same object and give an empty array on failure.
 */
#include "export/CSha256.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VISTREL_SHA_X86 1
#endif

namespace {

constexpr std::uint32_t kInitial[8]
    = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };

// Serves both as the read buffer's size and as the bound that keeps lengths passed to Qt within an
// int.
constexpr std::size_t kReadSize = 1 << 20;

#ifdef VISTREL_SHA_X86

// The alignment is required by _mm_load_si128, which faults on an address that is not a multiple
// of 16.
alignas(16) constexpr std::uint32_t kRound[64] = { 0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b,
    0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc,
    0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1,
    0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08,
    0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814,
    0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2 };

// All three features have to be present, because the compression function is built for them and
// would die on an illegal instruction otherwise. A CPUID leaf the processor lacks counts as no
// support.
bool haveShaInstructions()
{
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const bool bSse41 = (c & bit_SSE4_1) != 0 && (c & bit_SSSE3) != 0;
    if (!bSse41 || !__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return (b & bit_SHA) != 0;
}

// The instructions keep the state as the words A,B,E,F in one register and C,D,G,H in another; each SHA256RNDS2
// does two rounds, each message-schedule pair four words. W[g] below is the g-th group of four schedule words.
__attribute__((target("sha,sse4.1"))) void compressWithShaInstructions(
    std::uint32_t* pState, const unsigned char* pBlocks, std::size_t uBlocks)
{
    // SHA-256 reads its words big-endian: the bytes 00 01 02 03 load as 0x03020100 and are turned
    // into 0x00010203.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pState));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pState + 4));
    dcba = _mm_shuffle_epi32(dcba, 0xB1); // C D A B
    hgfe = _mm_shuffle_epi32(hgfe, 0x1B); // E F G H
    // Words are named from the highest lane down: the low half of C D A B placed above the high
    // half of E F G H gives A B E F.
    __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xF0);
    for (; uBlocks > 0; --uBlocks, pBlocks += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i w[4];
#pragma GCC unroll 16
        // Sixteen groups of four make the 64 rounds, with w as a ring. For g = 5, current is w[1],
        // still holding W[1], while w[2], w[3] and w[0] hold W[2], W[3] and W[4].
        for (int g = 0; g < 16; ++g) {
            // Before the update w[g % 4] holds W[g-4], the next ones W[g-3], W[g-2] and W[g-1].
            __m128i& current = w[g & 3];
            if (g < 4) {
                current
                    = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pBlocks + 16 * g)), byteSwap);
            } else {
                const __m128i& previous = w[(g + 3) & 3];
                // The schedule term from seven words back. For g = 4 the new words are 16 to 19,
                // and this picks words 9 to 12 out of the groups 8 to 11 and 12 to 15.
                const __m128i carried = _mm_alignr_epi8(previous, w[(g + 2) & 3], 4);
                current = _mm_sha256msg2_epu32(
                    _mm_add_epi32(_mm_sha256msg1_epu32(current, w[(g + 1) & 3]), carried), previous);
            }
            __m128i message = _mm_add_epi32(current, _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g)));
            // Two rounds turn the old A B E F into the new C D G H, so only the other half is
            // computed and the registers swap roles; the second call swaps them back.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            // SHA256RNDS2 uses only the two low words, so the upper two are moved down for the
            // next two rounds.
            message = _mm_shuffle_epi32(message, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    // Undoes the packing, so that pState again holds A to H in memory order between calls.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pState), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pState + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Until this has been initialised it reads as false, so an object built earlier during startup
// takes Qt's hash and gives the same digest.
const bool s_bShaInstructions = haveShaInstructions();

#else

const bool s_bShaInstructions = false;

// Only lets mfCompress build: with the flag false every object has m_pPortable, and mfAdd returns
// before compressing.
void compressWithShaInstructions(std::uint32_t*, const unsigned char*, std::size_t)
{
}

#endif

QByteArray hex(const std::uint32_t* pState)
{
    QByteArray digest(32, '\0');
    for (int i = 0; i < 8; ++i) {
        // Shifting writes the high byte first on any host: 0x6a09e667 becomes 6a 09 e6 67.
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = char(pState[i] >> (24 - 8 * j));
    }
    return digest.toHex();
}

} // namespace

CSha256::CSha256()
{
    if (!s_bShaInstructions)
        m_pPortable = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    mfReset();
}

CSha256::~CSha256() = default;

void CSha256::mfReset()
{
    if (m_pPortable)
        m_pPortable->reset();
    std::memcpy(m_state, kInitial, sizeof m_state);
    m_uBuffered = 0;
    m_u64Length = 0;
}

void CSha256::mfAdd(const char* pData, std::size_t uLength)
{
    if (m_pPortable) {
        // Qt takes an int length.
        for (std::size_t uDone = 0; uDone < uLength; uDone += kReadSize)
            m_pPortable->addData(pData + uDone, int(std::min(kReadSize, uLength - uDone)));
        return;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pData);
    m_u64Length += uLength;
    if (m_uBuffered > 0) {
        const std::size_t uTaken = std::min(uLength, sizeof m_block - m_uBuffered);
        std::memcpy(m_block + m_uBuffered, p, uTaken);
        m_uBuffered += uTaken;
        p += uTaken;
        uLength -= uTaken;
        if (m_uBuffered < sizeof m_block)
            return;
        mfCompress(m_block, 1);
        m_uBuffered = 0;
    }
    // With 10 bytes buffered and 200 added, 54 complete the waiting block, and the other 146 give
    // two whole blocks and 18 bytes to keep.
    const std::size_t uBlocks = uLength / 64;
    mfCompress(p, uBlocks);
    m_uBuffered = uLength - uBlocks * 64;
    std::memcpy(m_block, p + uBlocks * 64, m_uBuffered);
}

QByteArray CSha256::mfHexResult()
{
    if (m_pPortable) {
        const QByteArray digest = m_pPortable->result().toHex();
        mfReset();
        return digest;
    }
    // The padding: a one bit, zeros up to 56 bytes of the last block, the length in bits big-endian.
    const std::uint64_t u64Bits = m_u64Length * 8;
    unsigned char padding[72] = { 0x80 };
    // Counts the 0x80 byte as well. With 55 bytes buffered it is 1 and the length still fits the
    // block; with 56 it is 64 and a second block is needed, which with the 8 length bytes fills
    // all 72 of the array.
    const std::size_t uZeros = (m_uBuffered < 56 ? 56 : 120) - m_uBuffered;
    for (int i = 0; i < 8; ++i)
        padding[uZeros + i] = static_cast<unsigned char>(u64Bits >> (56 - 8 * i));
    // This raises m_u64Length too, which is why the bit count is taken beforehand. The message now
    // ends on a block boundary, so m_state is final.
    mfAdd(reinterpret_cast<const char*>(padding), uZeros + 8);
    const QByteArray digest = hex(m_state);
    mfReset();
    return digest;
}

void CSha256::mfCompress(const unsigned char* pBlocks, std::size_t uBlocks)
{
    if (uBlocks > 0)
        compressWithShaInstructions(m_state, pBlocks, uBlocks);
}

QByteArray CSha256::mfOfDescriptor(int iFd, QString* pError)
{
    CSha256 digest;
    const std::unique_ptr<char[]> buffer(new char[kReadSize]);
    for (off_t offset = 0;;) {
        // Reads from offset 0 whatever the descriptor's position, and leaves that position alone
        // for a stream still using it.
        const ssize_t iRead = ::pread(iFd, buffer.get(), kReadSize, offset);
        if (iRead < 0 && errno == EINTR)
            continue;
        if (iRead < 0) {
            *pError = QString::fromLocal8Bit(std::strerror(errno));
            return QByteArray();
        }
        // An empty file still gives the 64 digits of the empty message, so an empty array means
        // failure.
        if (iRead == 0)
            return digest.mfHexResult();
        digest.mfAdd(buffer.get(), std::size_t(iRead));
        offset += iRead;
    }
}

QByteArray CSha256::mfOfFile(const QString& path)
{
    // Without blocking on a FIFO put at the name, and only a regular file's bytes.
    const int iFd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (iFd < 0)
        return QByteArray();
    struct stat status;
    QString error;
    const QByteArray digest
        = ::fstat(iFd, &status) == 0 && S_ISREG(status.st_mode) ? mfOfDescriptor(iFd, &error) : QByteArray();
    ::close(iFd);
    return digest;
}
