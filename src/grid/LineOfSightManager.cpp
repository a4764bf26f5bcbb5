/*
 * Decides whether the terrain leaves a straight line between two points open, and remembers the
 * answers. Entity queries become eye positions, which are adjusted for raised ground and passed to
 * the straight-line test; that test looks in the cache and walks the height layer only on a miss.
 * Callbacks keep the cache usable: a dispatched height change or a game unload empties it, and
 * simulation ticks trim it when it grows too large. JoinCallbacks has to run before the
 * game-loaded callback fires, since the height layer is joined in that handler.
 */
#include "grid/LineOfSightManager.h"

#include "entities/GameEntity.h"
#include "grid/HeightLayer.h"
#include "grid/LineIterator.h"
#include "grid/Location.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/SimulationManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <cmath>

namespace TorvaneBase
{
LineOfSightManager LineOfSightManager::sm_instance;

namespace
{
// Truncation goes toward zero, so small heights on either side of zero share band 0. The clamp
// keeps the conversion to int32_t defined; its limit is the largest float below 2^31.
uint32_t Band(float fZ)
{
    const float band = std::trunc(fZ / LineOfSightManager::BAND_HEIGHT);
    const float clamped = std::clamp(band, -2147483520.0f, 2147483520.0f);
    return static_cast<uint32_t>(static_cast<int32_t>(clamped));
}

uint64_t Cell16(int16_t iValue)
{
    // Passing through uint16_t stops sign extension: -1 becomes 0xFFFF instead of filling the
    // neighbouring fields of the key with ones.
    return static_cast<uint64_t>(static_cast<uint16_t>(iValue));
}

bool IsFinite(const VisVector_cl& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

uint32_t CurrentTick()
{
    return Nimbral::SimulationManager::Instance().GetCurrentTick();
}

VisVector_cl EyeOf(GameEntity* pEntity)
{
    // The lockstep position is preferred over the entity's own when the component exists. The
    // entity must not be null.
    const Nimbral::LockstepTransformComponent* lockstep = pEntity->GetLockstepTransform();
    VisVector_cl eye = lockstep ? lockstep->GetPosition() : pEntity->GetPosition();
    eye.z += LineOfSightManager::EYE_HEIGHT;
    return eye;
}

// Whether an entity looks from raised ground: an actor standing on a ground entity (a wall)
// or attached to a parent. No entity of this build stands on another or is carried, so none
// is raised yet; the eye rule itself is TestLineOfSightBetweenEyes.
bool IsRaised(GameEntity* pEntity)
{
    (void)pEntity;
    return false;
}
} // namespace

void LineOfSightManager::InitProfiling()
{
    const int iGroup = Vision::Profiling.AddGroup("Line Of Sight");
    Vision::Profiling.AddElement("TestStraightLine", iGroup);
    Vision::Profiling.AddElement("Update", iGroup);
}

void LineOfSightManager::JoinCallbacks()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameLoaded.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameUnloaded.RegisterCallback(this);
}

void LineOfSightManager::LeaveCallbacks()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameLoaded.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameUnloaded.DeregisterCallback(this);
    // The height layer was joined on game load, so it is left separately here for the case that a
    // game is still loaded.
    if (HeightLayer* height = TerrainManager::sm_singleton.GetHeightLayer())
        height->GetChangeCallback().DeregisterCallback(this);
}

LineOfSightManager::LineKey_s LineOfSightManager::MakeKey(const VisVector_cl& vFrom, const VisVector_cl& vTo)
{
    const Location from(vFrom);
    const Location to(vTo);
    LineKey_s key;
    // Each coordinate takes 16 bits: a line from (1,2) to (3,4) gives 0x0004000300020001. The key
    // has a direction, so the reverse line is cached separately.
    key.m_iCells = Cell16(from.x) | (Cell16(from.y) << 16) | (Cell16(to.x) << 32) | (Cell16(to.y) << 48);
    key.m_iBands = (static_cast<uint64_t>(Band(vFrom.z)) << 32) | Band(vTo.z);
    return key;
}

bool LineOfSightManager::TestStraightLine(const VisVector_cl& vFrom, const VisVector_cl& vTo)
{
    // A non-finite end has no cells to walk (and would never finish a walk).
    if (!IsFinite(vFrom) || !IsFinite(vTo))
        return false;
    const LineKey_s key = MakeKey(vFrom, vTo);
    const auto found = m_Cache.find(key);
    // Lines with the same end cells and height bands share the answer of whichever was walked
    // first. A hit leaves the stored tick alone, so an entry's age counts from its walk.
    if (found != m_Cache.end())
        return found->second.m_bVisible;
    const bool visible = WalkLine(vFrom, vTo);
    m_Cache[key] = Entry_s{visible, CurrentTick()};
    return visible;
}

bool LineOfSightManager::WalkLine(const VisVector_cl& vFrom, const VisVector_cl& vTo)
{
    ++m_iWalks;
    const HeightLayer* height = TerrainManager::sm_singleton.GetHeightLayer();
    const float dz = vTo.z - vFrom.z;
    int raised = 0;
    if (height)
    {
        for (LineIterator it(vFrom, vTo); !it.IsFinished(); it.Next())
        {
            const Location& cell = it.GetCurrentLocation();
            // A line may leave the map and come back, so an off-map cell is passed over rather
            // than ending the walk.
            if (!cell.IsValidMapLocation())
                continue;
            const float f = it.GetFractionTravelled();
            const float lineHeight = f * dz + vFrom.z;
            const int64_t value = height->Get(cell);
            if (value & HeightLayer::RAISED_FLAG)
                ++raised;
            // The comparison is strict: a line rising from 100 to 200 is at 150 halfway, where a
            // cell of height 150 lets it pass and a higher one blocks it.
            if (HeightLayer::GetHeightOfValue(value) > lineHeight)
                return false;
        }
    }
    // The collision function is asked only when the terrain left the line open and at least one
    // visited cell was flagged as raised; a hit makes the line blocked. Without a height layer no
    // cell is counted, so the answer is visible.
    if (raised > 0 && m_pfnLineCollision)
        return !m_pfnLineCollision(static_cast<int32_t>(vFrom.x), static_cast<int32_t>(vFrom.y),
                                   static_cast<int32_t>(vTo.x), static_cast<int32_t>(vTo.y));
    return true;
}

bool LineOfSightManager::TestLineOfSightToEntity(GameEntity* pLooker, GameEntity* pTarget)
{
    if (!pLooker || !pTarget)
        return false;
    return TestLineOfSightBetweenEyes(EyeOf(pLooker), IsRaised(pLooker), EyeOf(pTarget), IsRaised(pTarget));
}

// The eyes are taken by value because raised ones are moved. Distance is measured in the ground
// plane only.
bool LineOfSightManager::TestLineOfSightBetweenEyes(VisVector_cl vLookerEye, bool bLookerRaised,
                                                    VisVector_cl vTargetEye, bool bTargetRaised)
{
    const double dx = static_cast<double>(vTargetEye.x) - vLookerEye.x;
    const double dy = static_cast<double>(vTargetEye.y) - vLookerEye.y;
    float distance = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    VisVector_cl u;
    if (distance > 0.0f)
        u = VisVector_cl(static_cast<float>(dx) / distance, static_cast<float>(dy) / distance, 0.0f);
    if (bLookerRaised)
    {
        // A raised eye moves toward the other one, and the distance shrinks by the same reach, so
        // the near test below sees the gap between the moved eyes.
        vLookerEye += u * RAISED_EYE_REACH;
        distance -= RAISED_EYE_REACH;
    }
    if (bTargetRaised)
    {
        vTargetEye -= u * RAISED_EYE_REACH;
        distance -= RAISED_EYE_REACH;
    }
    if (bLookerRaised || bTargetRaised)
    {
        // One raised eye is enough to level the line at the higher eye: heights 300 and 120 both
        // become 300.
        const float top = std::max(vLookerEye.z, vTargetEye.z);
        vLookerEye.z = top;
        vTargetEye.z = top;
    }
    // Near pairs see each other whatever the terrain, without touching the cache. A NaN distance
    // fails this comparison and is then refused by the finite check in TestStraightLine.
    if (distance <= NEAR_DISTANCE)
        return true;
    return TestStraightLine(vLookerEye, vTargetEye);
}

void LineOfSightManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData)
        return;
    // Framework callbacks are told apart by the sender's address, a layer change by the type of
    // its data.
    VisCallback_cl* sender = pData->m_pSender;
    if (sender == &Nimbral::FrameworkCallbacks::OnSimulationTick)
    {
        const uint32_t iTick = CurrentTick();
        if (iTick % TRIM_PERIOD == 0 && m_Cache.size() > TRIM_THRESHOLD)
            TrimCache(iTick);
    }
    else if (sender == &Nimbral::FrameworkCallbacks::OnGameLoaded)
    {
        if (HeightLayer* height = TerrainManager::sm_singleton.GetHeightLayer())
            height->GetChangeCallback().RegisterCallback(this);
    }
    else if (sender == &Nimbral::FrameworkCallbacks::OnGameUnloaded)
    {
        if (HeightLayer* height = TerrainManager::sm_singleton.GetHeightLayer())
            height->GetChangeCallback().DeregisterCallback(this);
        Clear();
    }
    else if (dynamic_cast<Layer::LayerDispatchChangesCallbackData*>(pData))
    {
        // The height layer dispatched changes: every cached answer may be stale.
        Clear();
    }
}

void LineOfSightManager::TrimCache(uint32_t iCurrentTick)
{
    // Trimming stops once the size is down to the threshold, so some old entries may stay; which
    // ones go first follows map order, not age. When all entries are recent, the cache remains
    // above the threshold.
    for (auto it = m_Cache.begin(); it != m_Cache.end() && m_Cache.size() > TRIM_THRESHOLD;)
    {
        // The age is added to the stored tick because subtracting it from a small unsigned current
        // tick would wrap. An entry exactly MAX_AGE old is kept.
        if (it->second.m_iTick + MAX_AGE < iCurrentTick)
            it = m_Cache.erase(it);
        else
            ++it;
    }
}
} // namespace TorvaneBase
