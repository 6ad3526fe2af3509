#pragma once

// Helpers shared by the export tests: a source image of known bytes and a FILE* that records or refuses writes.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

#include <cstdio>

namespace ExportTest {

// Bytes that differ from their neighbours, so any shifted, repeated or missing range shows.
inline QByteArray patternBytes(qint64 i64Size)
{
    QByteArray bytes(int(i64Size), '\0');
    quint32 state = 0x9E3779B9u;
    for (int i = 0; i < bytes.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An output stream (fopencookie) that keeps what is written, logs each write's size and, with a limit, refuses
// every byte past it.
class CSink
{
public:
    explicit CSink(qint64 i64Limit = -1)
        : m_i64Limit(i64Limit)
    {
        cookie_io_functions_t functions {};
        functions.write = &CSink::write;
        m_pFile = fopencookie(this, "w", functions);
        std::setvbuf(m_pFile, nullptr, _IONBF, 0);
    }
    ~CSink() { std::fclose(m_pFile); }
    CSink(const CSink&) = delete;
    CSink& operator=(const CSink&) = delete;

    FILE* file() const { return m_pFile; }
    const QByteArray& data() const { return m_data; }
    const QVector<int>& writes() const { return m_writes; }

private:
    static ssize_t write(void* pCookie, const char* pData, size_t uSize)
    {
        CSink* sink = static_cast<CSink*>(pCookie);
        qint64 i64Allowed = qint64(uSize);
        if (sink->m_i64Limit >= 0)
            i64Allowed = qMin(i64Allowed, sink->m_i64Limit - sink->m_data.size());
        if (i64Allowed <= 0)
            return -1;
        sink->m_data.append(pData, int(i64Allowed));
        sink->m_writes.append(int(i64Allowed));
        return ssize_t(i64Allowed);
    }

    qint64 m_i64Limit;
    FILE* m_pFile = nullptr;
    QByteArray m_data;
    QVector<int> m_writes;
};

} // namespace ExportTest
