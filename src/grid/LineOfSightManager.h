#pragma once
// Answers whether a straight line between two world positions passes above the height layer,
// and whether one entity can see another. Answers are cached per pair of cells and 500-unit
// height bands: units standing still ask the same questions tick after tick, so a repeat
// costs one map lookup. The cache is emptied whenever the height layer dispatches a change
// and at game unload, and trimmed every 40 ticks.
//
// The cache key holds the two cells and the two height bands whole (no arithmetic folding),
// so two different lines never share an answer; the map is ordered by the key, so the trim
// walks the entries in the same order on every machine.
//
// Lines that cross raised cells (an entity's stamp) and are not blocked by heights are handed
// to the path finder's line-collision test, set with SetLineCollisionTest.

#include "vision/VisCallback.h"
#include "vision/VisVector.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>

namespace TorvaneBase
{
class GameEntity;

class LineOfSightManager : public IVisCallbackHandler_cl
{
public:
    // Trimming starts above this many cached answers, every TRIM_PERIOD ticks; answers younger
    // than MAX_AGE ticks stay even above the bound, so the cache is bounded only loosely.
    static constexpr size_t TRIM_THRESHOLD = 5000;
    static constexpr uint32_t TRIM_PERIOD = 40;
    static constexpr uint32_t MAX_AGE = 100;
    // Height band of an end point, and the eye height above an entity's position.
    static constexpr float BAND_HEIGHT = 500.0f;
    static constexpr float EYE_HEIGHT = 150.0f;
    // Entities standing on walls (or carried) look from this far towards each other.
    static constexpr float RAISED_EYE_REACH = 1000.0f;
    // Eyes this close see each other without a test.
    static constexpr float NEAR_DISTANCE = 100.0f;

    struct Entry_s
    {
        bool m_bVisible = false;
        uint32_t m_iTick = 0;
    };

    // The cells of both ends (x, y as 16-bit values: from x, from y, to x, to y from the low
    // bits up) and their height bands (from band high, to band low, each trunc(z / 500) as a
    // 32-bit value). Compared cells first, then bands, as unsigned numbers.
    struct LineKey_s
    {
        uint64_t m_iCells = 0;
        uint64_t m_iBands = 0;
        auto operator<=>(const LineKey_s&) const = default;
    };

    // The path finder's answer for a line between two integer positions with the first agent
    // shape: true when the line collides.
    using LineCollisionTest_t = bool (*)(int32_t iFromX, int32_t iFromY, int32_t iToX, int32_t iToY);

    static LineOfSightManager sm_instance;
    static LineOfSightManager& Instance() { return sm_instance; }

    ~LineOfSightManager() override { Clear(); }

    // Joins the framework's simulation-tick, game-loaded and game-unloaded callbacks (key 0).
    void JoinCallbacks();
    // The profiler's group "Line Of Sight".
    static void InitProfiling();
    void LeaveCallbacks();

    void Clear() { m_Cache.clear(); }
    size_t GetCacheSize() const { return m_Cache.size(); }
    const std::map<LineKey_s, Entry_s>& GetCache() const { return m_Cache; }

    static LineKey_s MakeKey(const VisVector_cl& vFrom, const VisVector_cl& vTo);

    // True when the line is not blocked by the height layer (and, over raised cells, the
    // path finder reports no collision). Cached; a non-finite position is blocked, uncached.
    bool TestStraightLine(const VisVector_cl& vFrom, const VisVector_cl& vTo);
    // Whether the looker sees the target, from eye to eye.
    bool TestLineOfSightToEntity(GameEntity* pLooker, GameEntity* pTarget);
    // The eye-to-eye rule by positions: eyes of entities on raised ground (walls) or carried
    // reach 1000 units towards each other and look from the higher of the two heights.
    bool TestLineOfSightBetweenEyes(VisVector_cl vLookerEye, bool bLookerRaised, VisVector_cl vTargetEye,
                                    bool bTargetRaised);

    void SetLineCollisionTest(LineCollisionTest_t pfnTest) { m_pfnLineCollision = pfnTest; }
    // How many lines were walked (not answered from the cache): lets tests see the cache work.
    uint64_t GetWalkCount() const { return m_iWalks; }

    // The trim rule, run by the simulation tick when the tick is a multiple of 40.
    void TrimCache(uint32_t iCurrentTick);

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
    int64_t GetCallbackSortingKey(VisCallback_cl* pCallback) override
    {
        (void)pCallback;
        return 0;
    }

private:
    bool WalkLine(const VisVector_cl& vFrom, const VisVector_cl& vTo);

    std::map<LineKey_s, Entry_s> m_Cache;
    LineCollisionTest_t m_pfnLineCollision = nullptr;
    uint64_t m_iWalks = 0;
};
} // namespace TorvaneBase
