#pragma once

#include <QtGlobal>

// The reversible byte scrambler of the two fragment files.
//
// It works on 16-byte blocks, each on its own, so a chunk read back from any multiple of 16 unscrambles exactly like
// the buffers that were written there, whatever their sizes. A block passes three overlapping 8-byte steps (bytes
// 0-7, 4-11, 8-15): each byte gets a key byte added and goes through a substitution table, then half-bytes are
// exchanged between the pairs of bytes mirrored in the step. A tail shorter than 16 bytes only gets the keyed
// substitution, byte by byte, so it stays invertible on its own.
//
// The tables and the key are part of the store's file format: changing them makes stored scans unreadable.
class CScrambler
{
public:
    CScrambler();

    void mfScramble(void* pData, qint64 i64Length) const;
    void mfUnscramble(void* pData, qint64 i64Length) const;

    const quint8* mfTable() const { return m_table; }
    const quint8* mfInverse() const { return m_inverse; }

private:
    void mfScrambleBlock(quint8* pBlock) const;
    void mfUnscrambleBlock(quint8* pBlock) const;

    quint8 m_table[256];
    quint8 m_inverse[256];
};
