#pragma once
// Small integer slots handed out and taken back: a freed slot is the first reused (last freed,
// first out), otherwise the next never-used one. Slot numbers are ids other code keeps, so the
// order is part of the game state and never depends on anything but the calls.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class SlotFreeList
{
public:
    int32_t Allocate();
    // Nothing for a slot that is not in use.
    void Release(int32_t iSlot);
    bool IsInUse(int32_t iSlot) const
    {
        return iSlot >= 0 && uint32_t(iSlot) < m_iHighWater && m_Next[size_t(iSlot)] == IN_USE;
    }
    uint32_t GetHighWaterCount() const { return m_iHighWater; }
    int32_t GetUsedCount() const { return m_iUsed; }

private:
    static constexpr int32_t IN_USE = -2;
    uint32_t m_iHighWater = 0;
    int32_t m_iUsed = 0;
    int32_t m_iFreeHead = -1;
    std::vector<int32_t> m_Next;
};
} // namespace TorvaneBase
