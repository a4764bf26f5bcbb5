/*
 * Owns the list of estates and answers lookups by index, ID, map position and player. A lookup by
 * position reads an ID from the terrain's estate layer and then searches the list for it. Removal,
 * reset and loading share one path, RemoveEstate, so an estate is deinitialised before the list
 * lets go of it. Saving writes the estates in list order and loading appends them in that order,
 * so indices survive a save.
 */
#include "players/EstateManager.h"

#include "grid/Layer.h"
#include "grid/Location.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"

#include <algorithm>

namespace TorvaneBase
{
EstateManager EstateManager::sm_instance;

uint32_t EstateManager::GetFreeEstateID() const
{
    // Sorting lets one pass find the lowest gap. With IDs 3, 0, 1 the candidate goes 0, 1, 2; the
    // 3 does not match it, so 2 is the answer. An empty list gives 0.
    std::vector<uint32_t> ids;
    ids.reserve(m_Estates.size());
    for (const VSmartPtr<Estate>& estate : m_Estates)
        ids.push_back(estate->GetID());
    std::sort(ids.begin(), ids.end());
    uint32_t candidate = 0;
    for (uint32_t id : ids)
        if (id == candidate)
            candidate = id + 1;
    return candidate;
}

Estate* EstateManager::CreateEstate()
{
    Estate* estate = new Estate(GetFreeEstateID());
    m_Estates.push_back(estate);
    return estate;
}

void EstateManager::RemoveEstate(Estate* pEstate)
{
    auto it = std::find_if(m_Estates.begin(), m_Estates.end(),
                           [pEstate](const VSmartPtr<Estate>& e) { return e.GetPtr() == pEstate; });
    if (!pEstate || it == m_Estates.end())
        return;
    // This reference keeps the estate alive through DeInit and the erase. The position is searched
    // again afterwards because a change to the list during DeInit would invalidate the first
    // iterator.
    VSmartPtr<Estate> keep = *it;
    pEstate->DeInit();
    m_Estates.erase(std::find_if(m_Estates.begin(), m_Estates.end(),
                                 [pEstate](const VSmartPtr<Estate>& e) { return e.GetPtr() == pEstate; }));
}

void EstateManager::OnBeforeGameUnloaded()
{
    for (const VSmartPtr<Estate>& estate : m_Estates)
        estate->GetJobBoard().Clear();
}

void EstateManager::Reset()
{
    // Takes the front anew each time, since every removal shifts the vector.
    while (!m_Estates.empty())
        RemoveEstate(m_Estates.front());
}

Estate* EstateManager::GetEstateByIndex(uint32_t iIndex) const
{
    return iIndex < m_Estates.size() ? m_Estates[iIndex].GetPtr() : nullptr;
}

Estate* EstateManager::GetEstateFromID(uint32_t iID) const
{
    for (const VSmartPtr<Estate>& estate : m_Estates)
        if (estate->GetID() == iID)
            return estate;
    return nullptr;
}

uint32_t EstateManager::GetEstateIDAtPos(const VisVector_cl& vPosition) const
{
    const Layer* layer =
        static_cast<const Layer*>(TerrainManager::sm_singleton.GetLayer(TerrainManager::LAYER_ESTATE));
    // 0 is also the first ID handed out, so callers cannot tell a missing layer from estate 0.
    if (!layer)
        return 0;
    Location cell(vPosition);
    cell.Clamp();
    return static_cast<uint32_t>(layer->Get(cell));
}

Estate* EstateManager::GetEstateAtPos(const VisVector_cl& vPosition) const
{
    return GetEstateFromID(GetEstateIDAtPos(vPosition));
}

namespace
{
Estate* PrimaryOf(const Player* pPlayer)
{
    // The count is checked first, so a player without estates is not asked for a primary one.
    return pPlayer && pPlayer->GetNumEstates() > 0 ? pPlayer->GetPrimaryEstate() : nullptr;
}
} // namespace

Estate* EstateManager::GetLocalPrimaryEstate() const
{
    return PrimaryOf(PlayerManager::sm_singleton.GetLocalPlayer());
}

Estate* EstateManager::GetNeutralPrimaryEstate() const
{
    return PrimaryOf(PlayerManager::sm_singleton.GetNeutralPlayer());
}

Estate* EstateManager::GetHostilePrimaryEstate() const
{
    return PrimaryOf(PlayerManager::sm_singleton.GetHostilePlayer());
}

void EstateManager::OnSerialize(VArchive& ar)
{
    if (ar.IsLoading())
    {
        // The old estates go before the version is read, so a rejected record leaves the list
        // empty.
        Reset();
        int32_t version = 0;
        ar >> version;
        if (ar.IsFailed())
            return;
        if (version <= 0 || version > ARCHIVE_VERSION)
        {
            ar.Fail("estate list record of an unknown version");
            return;
        }
        uint16_t count = 0;
        ar >> count;
        for (uint16_t i = 0; i < count && !ar.IsFailed(); ++i)
        {
            Estate* estate = ar.ReadObject<Estate>();
            if (!estate)
            {
                ar.Fail("estate list with a missing estate");
                return;
            }
            m_Estates.push_back(estate);
        }
    }
    else
    {
        ar << ARCHIVE_VERSION << static_cast<uint16_t>(m_Estates.size());
        for (const VSmartPtr<Estate>& estate : m_Estates)
            ar.WriteObject(estate);
    }
}
} // namespace TorvaneBase
