#pragma once
// The record lists of the stand-ins (renderer calls, on-screen messages, debug lines, the step
// trace) keep what the game asked for so tests can read it back. A game runs for hours at a
// frame or more per tick, so each list keeps only its newest records: once it holds its cap,
// the older half goes before the next record is added. A test reads everything recent, a long
// run holds a bounded amount, and adding stays amortised constant time.

#include <cstddef>
#include <utility>
#include <vector>

template <class T> void VAppendRecord(std::vector<T>& records, T&& record, size_t iCap)
{
    if (iCap > 0 && records.size() >= iCap)
        records.erase(records.begin(),
                      records.begin() + static_cast<std::ptrdiff_t>(records.size() - iCap / 2));
    records.push_back(std::move(record));
}
