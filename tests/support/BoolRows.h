#pragma once

#include <QTest>

// The data of a test that runs both ways: one bool column, the row for false, then the row for true.
inline void addBoolRows(const char* pColumn, const char* pFalseRow, const char* pTrueRow)
{
    QTest::addColumn<bool>(pColumn);
    QTest::newRow(pFalseRow) << false;
    QTest::newRow(pTrueRow) << true;
}
