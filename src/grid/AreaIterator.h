#pragma once
// Walks the cells of an Area row by row: y ascending, each row with x ascending. An Area
// narrower or lower than one cell yields nothing.

#include "grid/Area.h"
#include "grid/Location.h"

namespace TorvaneBase
{
class AreaIterator
{
public:
    // All corners (0, 0): at its end at once.
    AreaIterator() = default;
    explicit AreaIterator(const Area& area);

    bool IsEnd() const { return m_Current.y == m_Max.y; }
    void Next()
    {
        if (IsEnd())
            return;
        if (m_Current.x < m_Max.x - 1)
        {
            ++m_Current.x;
        }
        else
        {
            m_Current.x = m_Min.x;
            ++m_Current.y;
        }
    }
    const Location& GetLocation() const { return m_Current; }

private:
    Location m_Current;
    Location m_Min;
    Location m_Max;
};
} // namespace TorvaneBase
