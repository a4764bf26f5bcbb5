/*
 * Owns the table from GUID to entity and takes entities through creation or restoring,
 * initialisation, queued removal and freeing. Both ways in list the entity before its
 * initialisation runs, and every way out ends in FreeEntity, except for a new entity that got no
 * GUID. The table's key must equal the entity's own unique id, since lookups and freeing go
 * through that id. Each change to the table marks the array copy stale, and GetEntityList rebuilds
 * it on the next request.
 */
#include "nimbral/EntityManager.h"

#include "nimbral/GUIDManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/SharedEntity.h"
#include "vision/VisBaseEntity.h"
#include "vision/VisError.h"
#include "vision/VType.h"

#include <algorithm>

namespace Nimbral
{
EntityManager& EntityManager::Instance()
{
    static EntityManager s_instance;
    return s_instance;
}

VisBaseEntity_cl* EntityManager::CreateEntity(const char* szClassName, const VisVector_cl& vPosition)
{
    if (!szClassName || !*szClassName)
        return nullptr;
    VTypedObject* pObject = Vision::GetTypeManager().CreateObject(szClassName, VisBaseEntity_cl::GetClassTypeId());
    if (!pObject)
        return nullptr;
    VisBaseEntity_cl* pEntity = static_cast<VisBaseEntity_cl*>(pObject);
    const uint64_t iGUID = GUIDManager::Instance().AllocateGUID(0);
    if (iGUID == 0)
    {
        // Not listed or initialised yet, so it is deleted directly instead of going through
        // FreeEntity.
        delete pEntity;
        return nullptr;
    }
    pEntity->SetUniqueIDInternal(iGUID);
    pEntity->SetEngineOwned(true);
    // Listed before the initialisation below, so code run from there can already find the entity
    // by its GUID.
    m_Entities[iGUID] = pEntity;
    m_bEntityListStale = true;
    pEntity->SetPosition(vPosition);
    pEntity->ClearO3DChangeFlags();
    pEntity->InitFunction();
    if (SharedEntity* pShared = dynamic_cast<SharedEntity*>(pEntity))
    {
        if (!pShared->BaseInit())
        {
            FreeEntity(pEntity);
            return nullptr;
        }
        pShared->PostInit();
    }
    return pEntity;
}

VisBaseEntity_cl* EntityManager::CreateLocalEntity(const char* szClassName, const VisVector_cl& vPosition)
{
    GUIDManager& guids = GUIDManager::Instance();
    // The counters are copied before CreateEntity draws a shared id, so that Restore below can put
    // them back, also when creation fails.
    const uint32_t iNextBucket = guids.GetNextBucket();
    std::map<uint32_t, uint64_t> counters = guids.GetNextInBuckets();
    VisBaseEntity_cl* pEntity = CreateEntity(szClassName, vPosition);
    // Freed at once, not queued: a queued removal under a shared id would be saved and compared.
    if (pEntity && !guids.MoveEntityToLocalBucket(pEntity))
    {
        FreeEntity(pEntity);
        pEntity = nullptr;
    }
    guids.Restore(iNextBucket, std::move(counters));
    return pEntity;
}

bool EntityManager::AddRestoredEntity(VisBaseEntity_cl* pEntity)
{
    if (!pEntity || pEntity->GetUniqueID() == 0 || m_Entities.count(pEntity->GetUniqueID()) ||
        pEntity->IsEngineOwned())
        return false;
    pEntity->SetEngineOwned(true);
    m_Entities[pEntity->GetUniqueID()] = pEntity;
    m_bEntityListStale = true;
    if (SharedEntity* pShared = dynamic_cast<SharedEntity*>(pEntity))
        pShared->SetRestored(true);
    return true;
}

bool EntityManager::InitRestoredEntity(VisBaseEntity_cl* pEntity)
{
    // Comparing the pointer, not just the id, turns away an entity that is unlisted while another
    // one holds its GUID.
    if (!pEntity || SearchEntityByGUID(pEntity->GetUniqueID()) != pEntity)
        return false;
    pEntity->InitFunction();
    if (SharedEntity* pShared = dynamic_cast<SharedEntity*>(pEntity))
    {
        if (!pShared->BaseInit())
        {
            FreeEntity(pEntity);
            return false;
        }
        pShared->PostInit();
    }
    return true;
}

std::vector<EntityManager::PendingRemoval_s> EntityManager::GetPendingRemovals() const
{
    std::vector<PendingRemoval_s> removals;
    for (const Removal_s& removal : m_Removed)
        removals.push_back({removal.m_pEntity, removal.m_iFramesLeft});
    return removals;
}

void EntityManager::RestorePendingRemoval(VisBaseEntity_cl* pEntity, int iFramesLeft)
{
    if (!pEntity || SearchEntityByGUID(pEntity->GetUniqueID()) != pEntity)
        return;
    // Goes through RemoveEntity so the entity is marked as well as queued; calling this in the
    // saved order rebuilds the queue in that order.
    RemoveEntity(pEntity, iFramesLeft);
}

const EntityManager::EntityList& EntityManager::GetEntityList() const
{
    if (m_bEntityListStale)
    {
        // The map iterates by ascending key, so the array comes out in GUID order without sorting.
        m_EntityList.assign(m_Entities.begin(), m_Entities.end());
        m_bEntityListStale = false;
    }
    return m_EntityList;
}

VisBaseEntity_cl* EntityManager::SearchEntityByGUID(uint64_t iGUID) const
{
    auto it = m_Entities.find(iGUID);
    return it == m_Entities.end() ? nullptr : it->second;
}

bool EntityManager::SetEntityGUID(VisBaseEntity_cl* pEntity, uint64_t iGUID)
{
    // The entity's own present GUID counts as taken too, so setting it again returns false.
    if (!pEntity || iGUID == 0 || m_Entities.count(iGUID))
        return false;
    auto it = m_Entities.find(pEntity->GetUniqueID());
    if (it == m_Entities.end() || it->second != pEntity)
        return false;
    // The old entry goes while the iterator found under the old id is at hand; the id and the new
    // key then change together, before OnUniqueIDChanged runs.
    m_Entities.erase(it);
    pEntity->SetUniqueIDInternal(iGUID);
    m_Entities[iGUID] = pEntity;
    m_bEntityListStale = true;
    pEntity->OnUniqueIDChanged();
    return true;
}

void EntityManager::RemoveEntity(VisBaseEntity_cl* pEntity, int iDelay)
{
    if (!pEntity || pEntity->IsMarkedForRemoval() || SearchEntityByGUID(pEntity->GetUniqueID()) != pEntity)
        return;
    pEntity->SetMarkedForRemoval(true);
    // A negative delay counts as 0.
    m_Removed.push_back({pEntity, std::max(iDelay, 0)});
}

bool EntityManager::IsPendingRemoval(const VisBaseEntity_cl* pEntity) const
{
    return std::any_of(m_Removed.begin(), m_Removed.end(),
                       [pEntity](const Removal_s& r) { return r.m_pEntity == pEntity; });
}

void EntityManager::FreeRemovedEntities()
{
    // Freeing is the frame step's work, not the tick's that removed the entity.
    const GameManager::ScopedSecondStateFlag freeing;
    // The queue is moved out first because clean-up code may call RemoveEntity, which would
    // otherwise grow the vector being walked.
    std::vector<Removal_s> pending = std::move(m_Removed);
    m_Removed.clear();
    std::vector<Removal_s> waiting;
    for (Removal_s& removal : pending)
    {
        // With delay 2 the first step leaves 1, the second leaves 0, and the third frees the
        // entity.
        if (removal.m_iFramesLeft > 0)
        {
            --removal.m_iFramesLeft;
            waiting.push_back(removal);
            continue;
        }
        FreeEntity(removal.m_pEntity);
    }
    // Removals made while freeing are already in m_Removed; the waiting ones keep their turn first.
    waiting.insert(waiting.end(), m_Removed.begin(), m_Removed.end());
    m_Removed = std::move(waiting);
}

// The one place where an entity leaves the table. Clean-up runs while the entity is still listed,
// so DeInit and DeInitFunction can still look it up by GUID. The engine's ownership is given up
// only after that, and the final Release drops the reference taken at the top, so the pointer must
// not be used after this call unless the caller holds a reference of its own.
void EntityManager::FreeEntity(VisBaseEntity_cl* pEntity)
{
    // Hold the entity while its clean-up releases the references others had.
    pEntity->AddRef();
    if (SharedEntity* pShared = dynamic_cast<SharedEntity*>(pEntity); pShared && pShared->IsInitialized())
        pShared->DeInit();
    pEntity->DeInitFunction();
    auto it = m_Entities.find(pEntity->GetUniqueID());
    // The entry is erased only if it holds this very entity, so another one under the same id
    // stays listed.
    if (it != m_Entities.end() && it->second == pEntity)
    {
        m_Entities.erase(it);
        m_bEntityListStale = true;
    }
    // Only an entity marked for removal can be queued (the mark is never taken back).
    if (pEntity->IsMarkedForRemoval())
        std::erase_if(m_Removed, [pEntity](const Removal_s& r) { return r.m_pEntity == pEntity; });
    pEntity->SetEngineOwned(false);
    pEntity->Release();
}

void EntityManager::Reset()
{
    // The queue is taken out whole, not from its front one by one (which moved the rest of it
    // each time); removals made while these are freed queue anew and go after them, as before.
    while (!m_Removed.empty())
    {
        const std::vector<Removal_s> queued = std::move(m_Removed);
        m_Removed.clear();
        for (const Removal_s& removal : queued)
            FreeEntity(removal.m_pEntity);
    }
    // The first entry is fetched anew each time, since clean-up code may change the table and
    // leave a kept iterator invalid.
    while (!m_Entities.empty())
        FreeEntity(m_Entities.begin()->second);
}
} // namespace Nimbral
