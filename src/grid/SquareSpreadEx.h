#pragma once
// SquareSpread with a choice of where each ring starts and which way it turns (mode 0 to 3,
// only the low two bits count):
//   mode 0: corner (-r, -r), sides +x, +y, -x, -y
//   mode 1: corner (+r, -r), sides +y, -x, -y, +x
//   mode 2: corner (+r, +r), sides -x, -y, +x, +y
//   mode 3: corner (-r, +r), sides -y, +x, +y, -x
// Callers spread their searches in different directions with it, so that ties do not always
// fall to the same side.

#include "grid/Location.h"

#include <cstdint>

namespace TorvaneBase
{
class SquareSpreadEx
{
public:
    SquareSpreadEx(const Location& centre, int iMaxRadius, uint32_t iMode);

    void Reset(const Location& centre, int iMaxRadius, uint32_t iMode);
    void Next();
    bool IsEnd() const { return m_bFinished; }
    const Location& GetLocation() const { return m_Current; }
    uint32_t GetCurrentRadius() const { return m_iRadius; }
    uint32_t GetMode() const { return m_iMode; }

private:
    Location m_Centre;
    Location m_Current;
    int32_t m_iMaxRadius;
    uint32_t m_iRadius = 0;
    uint32_t m_iStep = 0;
    uint32_t m_iRingLength = 1;
    uint32_t m_iSideLength = 0;
    bool m_bFinished = false;
    uint32_t m_iMode;
};
} // namespace TorvaneBase
