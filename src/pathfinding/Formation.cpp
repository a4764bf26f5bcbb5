/*
 * Lays out a grid of slots around a common centre, hands them out to units and turns a slot into a
 * world position the unit can take. Setup builds the slots in model space, and the caller supplies
 * the placement matrix on each query, so moving the formation changes no slot. Slot numbers are
 * 1-based everywhere outside the array, with 0 meaning no slot. GetNearestFreeSlot marks its
 * result as taken, and it stays so until FreeSlot or a new Setup.
 */
#include "pathfinding/Formation.h"

#include "entities/MathUtils.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "pathfinding/PathFindingManager.h"

#include <cmath>

namespace TorvaneBase
{
// The record names the plain typed object as parent; the class keeps the engine object's base,
// whose record (its components) a formation's save record still begins with.
V_IMPLEMENT_DYNCREATE(Formation, VTypedObject, &g_TorvaneModule)

void Formation::Setup(uint32_t iCount, const FormationDefinition_s& definition)
{
    // Drops the previous layout along with its taken marks, so slot numbers handed out earlier no
    // longer hold a reservation.
    m_Slots.assign(iCount, Slot_s{});
    if (iCount == 0)
        return;
    // With both bounds zero no random number is drawn, so such a formation leaves the gameplay
    // generator's sequence untouched.
    const bool bJitter = definition.m_fJitterMin != 0.0f || definition.m_fJitterMax != 0.0f;
    auto jitter = [&]() -> float
    {
        return bJitter ? GameFramework::Instance().GetGameplayRNG().GetRandomFloat(definition.m_fJitterMin,
                                                                                   definition.m_fJitterMax)
                       : 0.0f;
    };
    // Refused at registration; a definition that still names 0 columns lays out one column
    // rather than dividing by zero.
    const uint32_t columns = definition.m_iColumns == 0 ? 1 : definition.m_iColumns;
    const float spacing = definition.m_fSpacing;
    const uint32_t rows = iCount / columns;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c)
        {
            // Drawn into locals to fix the order, x before y: inside the constructor call the
            // compiler could evaluate the two draws either way round.
            const float jx = jitter();
            const float jy = jitter();
            m_Slots[r * columns + c].m_vPosition = VisVector_cl(static_cast<float>(c) * spacing + jx,
                                                                static_cast<float>(r) * spacing + jy, 0.0f);
        }
    const uint32_t remainder = iCount - rows * columns;
    if (remainder != 0)
    {
        // Centres the last, partial row, rounding half a column upwards: 7 slots in 5 columns
        // leave a remainder of 2, start is (5 - 2 + 1) / 2 = 2, and columns 2 and 3 are filled.
        const uint32_t start = (columns - remainder + 1) / 2;
        for (uint32_t k = 0; k < remainder; ++k)
        {
            const float jx = jitter();
            const float jy = jitter();
            m_Slots[rows * columns + k].m_vPosition =
                VisVector_cl(static_cast<float>(start) * spacing + static_cast<float>(k) * spacing + jx,
                             static_cast<float>(rows) * spacing + jy, 0.0f);
        }
    }
    // Shifts the slots so that their mean, jitter included, is the origin: two slots at x 0 and
    // 100 become -50 and 50. The placement's translation is therefore the middle of the formation.
    VisVector_cl sum;
    for (const Slot_s& slot : m_Slots)
        sum += slot.m_vPosition;
    const float n = static_cast<float>(iCount);
    const VisVector_cl mean(sum.x / n, sum.y / n, sum.z / n);
    for (Slot_s& slot : m_Slots)
    {
        slot.m_vPosition -= mean;
        slot.m_bTaken = false;
    }
}

uint32_t Formation::GetNearestFreeSlot(const VisVector_cl& vPosition, const VisMatrix4x4_cl& matrix)
{
    uint32_t best = 0;
    float fBest = 0.0f;
    for (uint32_t i = 0; i < m_Slots.size(); ++i)
    {
        if (m_Slots[i].m_bTaken)
            continue;
        const float d2 = SquaredDistance(matrix.TransformPoint(m_Slots[i].m_vPosition), vPosition);
        // While best is 0 the first free slot is accepted whatever its distance; after that, equal
        // distances keep the lower slot number.
        if (best == 0 || d2 < fBest)
        {
            best = i + 1;
            fBest = d2;
        }
    }
    if (best != 0)
        m_Slots[best - 1].m_bTaken = true;
    return best;
}

// Falls back to the anchor for slot 0 or a number past the end. Otherwise the line from anchor to
// slot is tested, and a blocked slot is pulled back to just before the hit point.
VisVector_cl Formation::GetSlotPosition(uint32_t iSlot, const VisMatrix4x4_cl& matrix,
                                        int32_t iAgentIndex) const
{
    const VisVector_cl anchor = matrix.GetTranslation();
    if (iSlot == 0 || iSlot > m_Slots.size())
        return anchor;
    const VisVector_cl p = matrix.TransformPoint(m_Slots[iSlot - 1].m_vPosition);
    VisVector_cl d = p - anchor;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A slot exactly on the anchor keeps a zero direction, which avoids a division by zero.
    if (length > 0.0f)
        d = d * (1.0f / length);
    PathFindingManager& finder = PathFindingManager::sm_singleton;
    if (!finder.IsNavMeshLoaded())
        return p;
    // The hit point is written only for a blocking edge: a sentinel tells "blocked, no hit"
    // (the anchor lies off the mesh), which keeps the unit at the anchor.
    constexpr float NO_HIT = 3.0e38f;
    VisVector_cl hit(NO_HIT, NO_HIT, NO_HIT);
    const int32_t agent = iAgentIndex;
    if (!finder.TestLineCollision(hit, agent, PathFindingManager::TruncateToInt32(anchor.x),
                                  PathFindingManager::TruncateToInt32(anchor.y),
                                  PathFindingManager::TruncateToInt32(p.x),
                                  PathFindingManager::TruncateToInt32(p.y)))
        return p;
    if (hit.x == NO_HIT)
        return anchor;
    return hit - d * BACK_OFF;
}

const Formation::Slot_s* Formation::GetSlot(uint32_t iSlot) const
{
    return iSlot >= 1 && iSlot <= m_Slots.size() ? &m_Slots[iSlot - 1] : nullptr;
}

// Numbers out of range, 0 included, are ignored, so a unit without a slot may pass its number
// unchecked.
void Formation::FreeSlot(uint32_t iSlot)
{
    if (iSlot >= 1 && iSlot <= m_Slots.size())
        m_Slots[iSlot - 1].m_bTaken = false;
}

// Writes only the x and y rotation terms and the translation; the remaining elements keep what the
// default constructor gave them.
VisMatrix4x4_cl Formation::MakePlacement(float fDegrees, const VisVector_cl& vTranslation)
{
    const float radians = fDegrees * 0.017453292f;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    VisMatrix4x4_cl matrix;
    matrix.At(0, 0) = c;
    matrix.At(0, 1) = -s;
    matrix.At(1, 0) = s;
    matrix.At(1, 1) = c;
    matrix.SetTranslation(vTranslation);
    return matrix;
}

void Formation::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        // Leaves the existing slots as they were.
        if (ar.IsFailed() || version < 1)
            return;
        // Each slot takes 13 bytes: three floats and a bool.
        const uint32_t count = ar.ReadCount(13);
        m_Slots.assign(count, Slot_s{});
        for (Slot_s& slot : m_Slots)
            ar >> slot.m_vPosition >> slot.m_bTaken;
    }
    else
    {
        // The order here must match the loading branch: version, count, then position and taken
        // mark for each slot.
        ar << ARCHIVE_VERSION;
        ar.WriteCount(static_cast<uint32_t>(m_Slots.size()));
        for (const Slot_s& slot : m_Slots)
            ar << slot.m_vPosition << slot.m_bTaken;
    }
}
} // namespace TorvaneBase
