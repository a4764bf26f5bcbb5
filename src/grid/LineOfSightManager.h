#pragma once
// Answers whether a straight line between two world positions passes above the height layer,
// caching answers per pair of cells and 500-unit height bands. So far it keeps the cache and
// its upkeep on the three framework callbacks; the line tests arrive with the height layer.

#include "vision/VisCallback.h"

#include <cstddef>
#include <cstdint>
#include <map>

namespace TorvaneBase
{
class LineOfSightManager : public IVisCallbackHandler_cl
{
public:
    // Trimming starts above this many cached answers, every TRIM_PERIOD ticks; answers younger
    // than MAX_AGE ticks stay even above the bound, so the cache is bounded only loosely.
    static constexpr size_t TRIM_THRESHOLD = 5000;
    static constexpr uint32_t TRIM_PERIOD = 40;
    static constexpr uint32_t MAX_AGE = 100;

    struct Entry_s
    {
        bool m_bVisible = false;
        uint32_t m_iTick = 0;
    };

    static LineOfSightManager sm_instance;
    static LineOfSightManager& Instance() { return sm_instance; }

    ~LineOfSightManager() override { Clear(); }

    // Joins the framework's simulation-tick, game-loaded and game-unloaded callbacks (key 0).
    void JoinCallbacks();
    void LeaveCallbacks();

    void Clear() { m_Cache.clear(); }
    size_t GetCacheSize() const { return m_Cache.size(); }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    void TrimCache(uint32_t iCurrentTick);

    // Ordered by key so the trim walks the same entries on every machine.
    std::map<uint32_t, Entry_s> m_Cache;
};
} // namespace TorvaneBase
