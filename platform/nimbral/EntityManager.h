#pragma once
// The framework's entity factory and index: creates entities by class name, gives each a GUID
// (GUIDManager, bucket 0), runs their initialisation, finds them by GUID, and frees removed
// entities at the frame step (Vision::FreeRemovedEntities), never in the middle of the
// game code that removed them.
//
// Removal delay: an entity removed with delay n is freed at the (n + 1)-th frame step after
// the removal; 0 frees it at the next one. Freeing runs the entity's DeInit, drops it from the
// index, and deletes it unless something still holds a reference (it then dies with the last
// one). Entities are freed in the order they were removed.

#include "vision/VisVector.h"

#include <cstdint>
#include <map>
#include <vector>

class VisBaseEntity_cl;

namespace Nimbral
{
class EntityManager
{
public:
    static EntityManager& Instance();

    // A new entity of the class (which must be VisBaseEntity_cl or derived from it), listed
    // under a new GUID, placed at the position and initialised (BaseInit, then PostInit, for
    // framework entities). Null for an unknown class, one of another kind, a full GUID bucket,
    // or an entity whose BaseInit refuses.
    VisBaseEntity_cl* CreateEntity(const char* szClassName, const VisVector_cl& vPosition);
    // The same for what one machine shows for itself alone (a marker, a preview): the entity is
    // listed under an id of GUIDManager's local bucket and the shared counters are left as they
    // were, so the next shared id is the one every peer hands out, and saves and the state hash
    // leave the entity out. Null as above, or when the local bucket is full.
    VisBaseEntity_cl* CreateLocalEntity(const char* szClassName, const VisVector_cl& vPosition);

    // Lists an entity read from a save game under the GUID its record carries, owned by the
    // engine and marked restored (framework entities); it is not initialised here, the loader
    // runs InitRestoredEntity once the whole save was read. False when the GUID is 0 or taken
    // or the entity is listed already.
    bool AddRestoredEntity(VisBaseEntity_cl* pEntity);
    // BaseInit and PostInit of a restored entity; one that refuses is freed (false).
    bool InitRestoredEntity(VisBaseEntity_cl* pEntity);

    VisBaseEntity_cl* SearchEntityByGUID(uint64_t iGUID) const;
    // Re-lists an entity under another GUID; false when the entity is not listed or the GUID
    // is 0 or taken.
    bool SetEntityGUID(VisBaseEntity_cl* pEntity, uint64_t iGUID);

    // Queues a listed entity for freeing (see above). A second removal keeps the first.
    void RemoveEntity(VisBaseEntity_cl* pEntity, int iDelay);
    // The frame step: frees what is due. Entities removed while this runs wait for the next.
    void FreeRemovedEntities();
    bool IsPendingRemoval(const VisBaseEntity_cl* pEntity) const;

    int GetEntityCount() const { return static_cast<int>(m_Entities.size()); }
    // Listed entities in ascending GUID order.
    const std::map<uint64_t, VisBaseEntity_cl*>& GetEntities() const { return m_Entities; }
    // The same in one array, made again after a change: a save walks every entity, and an array
    // lets it fetch the entities ahead instead of waiting on the map's nodes one by one.
    using EntityList = std::vector<std::pair<uint64_t, VisBaseEntity_cl*>>;
    const EntityList& GetEntityList() const;

    // Frees every entity at once (queued ones first, then the rest in GUID order).
    void Reset();

    // The removal queue in its order, and its restoration from a save game (the entities must
    // be listed; others are skipped).
    struct PendingRemoval_s
    {
        VisBaseEntity_cl* m_pEntity;
        int m_iFramesLeft;
    };
    std::vector<PendingRemoval_s> GetPendingRemovals() const;
    void RestorePendingRemoval(VisBaseEntity_cl* pEntity, int iFramesLeft);

private:
    void FreeEntity(VisBaseEntity_cl* pEntity);

    struct Removal_s
    {
        VisBaseEntity_cl* m_pEntity;
        int m_iFramesLeft;
    };
    std::map<uint64_t, VisBaseEntity_cl*> m_Entities;
    mutable EntityList m_EntityList;
    mutable bool m_bEntityListStale = true;
    std::vector<Removal_s> m_Removed;
};
} // namespace Nimbral
