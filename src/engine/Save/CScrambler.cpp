/*
 * Scrambles and unscrambles buffers in place, keeping their length. The constructor derives a byte
 * permutation and its inverse from a fixed seed; afterwards both directions just read these
 * tables. Each splits its buffer into whole blocks and a tail, and unscrambling must undo every
 * scrambling operation in reverse order.
 */
#include "Save/CScrambler.h"

namespace {

constexpr int kBlock = 16;
constexpr int kStep = 8;
constexpr int kStepStarts[] = { 0, 4, 8 };
constexpr quint8 kKey[8] = { 0x5A, 0xC3, 0x1E, 0x97, 0x64, 0xB8, 0x2D, 0xF1 };
// Seed of the generator the substitution table is shuffled with.
constexpr quint32 kTableSeed = 0x7A3C91E5u;

// The state must start non-zero, since zero would yield zero forever.
quint32 nextRandom(quint32& state)
{
    // xorshift32: small, fixed, identical on every platform.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Swaps the two middle half-bytes of the pair: (ah al, bh bl) -> (ah bh, al bl). Its own inverse.
void exchangeHalves(quint8& a, quint8& b)
{
    // For example, 0x12 and 0x34 become 0x13 and 0x24.
    const quint8 na = quint8((a & 0xF0) | (b >> 4));
    const quint8 nb = quint8(((a & 0x0F) << 4) | (b & 0x0F));
    a = na;
    b = nb;
}

} // namespace

CScrambler::CScrambler()
{
    for (int i = 0; i < 256; ++i)
        m_table[i] = quint8(i);
    quint32 state = kTableSeed;
    // Swapping entries keeps the table a permutation, without which no inverse would exist.
    for (int i = 255; i > 0; --i) {
        const int j = int(nextRandom(state) % quint32(i + 1));
        const quint8 t = m_table[i];
        m_table[i] = m_table[j];
        m_table[j] = t;
    }
    for (int i = 0; i < 256; ++i)
        m_inverse[m_table[i]] = quint8(i);
}

void CScrambler::mfScrambleBlock(quint8* pBlock) const
{
    for (int step = 0; step < 3; ++step) {
        quint8* p = pBlock + kStepStarts[step];
        // The sum wraps at 256: 0xF0 + 0x5A gives 0x4A, and the subtraction when unscrambling
        // wraps back to 0xF0.
        for (int i = 0; i < kStep; ++i)
            p[i] = m_table[quint8(p[i] + kKey[(i + step) % kStep])];
        for (int i = 0; i < kStep / 2; ++i)
            exchangeHalves(p[i], p[kStep - 1 - i]);
    }
}

void CScrambler::mfUnscrambleBlock(quint8* pBlock) const
{
    // Last step first, because neighbouring steps share four bytes.
    for (int step = 2; step >= 0; --step) {
        quint8* p = pBlock + kStepStarts[step];
        for (int i = 0; i < kStep / 2; ++i)
            exchangeHalves(p[i], p[kStep - 1 - i]);
        for (int i = 0; i < kStep; ++i)
            p[i] = quint8(m_inverse[p[i]] - kKey[(i + step) % kStep]);
    }
}

void CScrambler::mfScramble(void* pData, qint64 i64Length) const
{
    quint8* p = static_cast<quint8*>(pData);
    // A length of 40 gives 32 bytes in blocks and a tail of 8.
    const qint64 whole = i64Length - i64Length % kBlock;
    for (qint64 i = 0; i < whole; i += kBlock)
        mfScrambleBlock(p + i);
    for (qint64 i = whole; i < i64Length; ++i)
        p[i] = m_table[quint8(p[i] + kKey[i % kStep])];
}

void CScrambler::mfUnscramble(void* pData, qint64 i64Length) const
{
    quint8* p = static_cast<quint8*>(pData);
    const qint64 whole = i64Length - i64Length % kBlock;
    for (qint64 i = 0; i < whole; i += kBlock)
        mfUnscrambleBlock(p + i);
    // The length must end where the scrambled buffer ended, or tail bytes would be taken for part
    // of a block.
    for (qint64 i = whole; i < i64Length; ++i)
        p[i] = quint8(m_inverse[p[i]] - kKey[i % kStep]);
}
