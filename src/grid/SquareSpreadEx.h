#pragma once
// SquareSpread with a choice of where each ring starts and which way it turns (mode 0 to 3,
// only the low two bits count):
//   mode 0: corner (-r, -r), sides +x, +y, -x, -y
//   mode 1: corner (+r, -r), sides +y, -x, -y, +x
//   mode 2: corner (+r, +r), sides -x, -y, +x, +y
//   mode 3: corner (-r, +r), sides -y, +x, +y, -x
// Callers spread their searches in different directions with it, so that ties do not always
// fall to the same side. The walk itself is RingSpread's.

#include "grid/Location.h"
#include "grid/RingSpread.h"

#include <cstdint>

namespace TorvaneBase
{
class SquareSpreadEx : public RingSpread<SquareSpreadEx>
{
public:
    SquareSpreadEx(const Location& centre, int iMaxRadius, uint32_t iMode);

    void Reset(const Location& centre, int iMaxRadius, uint32_t iMode);
    uint32_t GetMode() const { return m_iMode; }

private:
    friend class RingSpread<SquareSpreadEx>;
    uint32_t StartRing();
    void StepAlongRing();

    uint32_t m_iSideLength = 0;
    uint32_t m_iMode;
};
} // namespace TorvaneBase
