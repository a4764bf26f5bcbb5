/*
 * Gathers a summary of the estates from the running game's managers, and reads or writes that
 * summary as a record. The constructor takes the terrain size, estates and keeps from their
 * managers, so these must be filled before it runs. Reading takes its values from the archive and
 * links an entry to a loaded estate when the ID is found. Entries refer to estates by plain
 * pointers, which do not keep them alive.
 */
#include "scenario/EstateMapInfo.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "framework/LibraryStartup.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "terrain/TerrainManager.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(EstateMapInfo, VisTypedEngineObject_cl, &g_TorvaneModule)

EstateMapInfo::EstateMapInfo(const EstateManager& estates)
{
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    const float width = terrain.GetMax().x - terrain.GetMin().x;
    // All three axes use the x extent, which keeps proportions: with a width of 2000 a keep at
    // (500, 1000, 100) is stored as (0.25, 0.5, 0.05). The terrain's minimum is not subtracted. A
    // width of 0 gives scale 0 instead of a division by zero.
    const float scale = width != 0.0f ? 1.0f / width : 0.0f;
    for (uint32_t i = 0; i < estates.GetCount(); ++i)
    {
        Estate* estate = estates.GetEstateByIndex(i);
        // A skipped slot leaves no entry, so an entry's index can be lower than its estate's index
        // in the manager.
        if (!estate)
            continue;
        EstateMapEntry_s entry;
        entry.m_pEstate = estate;
        entry.m_iEstateID = estate->GetID();
        std::vector<GameEntity*> found;
        GameEntityTest test;
        const std::string expression = "Keep&" + estate->GetName();
        if (GameEntity* keep = GameEntityManager::sm_singleton.GetEntities(found, expression.c_str(), test,
                                                                           GameEntityManager::ALL))
        {
            entry.m_bHasKeep = true;
            const VisVector_cl& p = keep->GetPosition();
            entry.m_vKeepPosition = VisVector_cl(p.x * scale, p.y * scale, p.z * scale);
        }
        entry.m_Triangles = EstateTriangleSet(EstateVectorOutline(estate));
        // Player IDs start at 1, so 0 stands for an estate without an owner.
        entry.m_iDefaultOwner = estate->GetPlayer() ? estate->GetPlayer()->GetID() : 0;
        m_Entries.push_back(std::move(entry));
    }
}

void EstateMapInfo::Serialize(VArchive& ar)
{
    if (ar.IsLoading())
    {
        int32_t version = 0;
        int32_t count = 0;
        ar >> version >> count;
        // An entry is at least an ID, a flag, an owner and an empty triangle record.
        const uint32_t entries = count > 0 && static_cast<size_t>(count) <= ar.GetBytesLeft() / 17
                                     ? static_cast<uint32_t>(count)
                                     : 0;
        // A count of 0 or less is an empty list, not an error. With 100 bytes left, 100 / 17 gives
        // 5, so a count of 5 is tried and 6 fails the archive.
        if (count > 0 && entries == 0)
            ar.Fail("estate map info: more entries than the data holds");
        // Entries collect here and join m_Entries only when the whole read succeeded, so a damaged
        // record adds none. Entries already present stay in front.
        std::vector<EstateMapEntry_s> read;
        for (uint32_t i = 0; i < entries && !ar.IsFailed(); ++i)
        {
            EstateMapEntry_s entry;
            ar >> entry.m_iEstateID >> entry.m_bHasKeep;
            if (entry.m_bHasKeep)
                ar >> entry.m_vKeepPosition;
            ar >> entry.m_iDefaultOwner;
            entry.m_Triangles.Serialize(ar);
            entry.m_pEstate = EstateManager::sm_instance.GetEstateFromID(entry.m_iEstateID);
            read.push_back(std::move(entry));
        }
        if (!ar.IsFailed())
            m_Entries.insert(m_Entries.end(), std::make_move_iterator(read.begin()),
                             std::make_move_iterator(read.end()));
    }
    else
    {
        ar << ARCHIVE_VERSION << static_cast<int32_t>(m_Entries.size());
        for (EstateMapEntry_s& entry : m_Entries)
        {
            // Without a linked estate the ID that was read is written back, so loading and saving
            // again keeps it.
            ar << (entry.m_pEstate ? entry.m_pEstate->GetID() : entry.m_iEstateID) << entry.m_bHasKeep;
            if (entry.m_bHasKeep)
                ar << entry.m_vKeepPosition;
            ar << entry.m_iDefaultOwner;
            entry.m_Triangles.Serialize(ar);
        }
    }
}
} // namespace TorvaneBase
