/*
 * Finds free ids by asking the entity manager which are taken, and assigns them through its
 * SetEntityGUID. Shared buckets each keep an offset that climbs until the bucket is full, while
 * the local bucket has a separate counter that wraps round.
 */
#include "nimbral/GUIDManager.h"

#include "nimbral/EntityManager.h"
#include "vision/VisBaseEntity.h"
#include "vision/VisError.h"

namespace Nimbral
{
GUIDManager& GUIDManager::Instance()
{
    static GUIDManager s_instance;
    return s_instance;
}

uint64_t GUIDManager::AllocateGUID(uint32_t iBucket)
{
    uint64_t& iNext = m_NextInBucket[iBucket];
    const uint64_t iBase = static_cast<uint64_t>(iBucket) * BUCKET_SIZE;
    // The map starts a new bucket at offset 0, which in bucket 0 would give id 0, meaning no id.
    if (iBase == 0 && iNext == 0)
        iNext = 1;
    const EntityManager& entities = EntityManager::Instance();
    // Ids set by hand (tests, loaded games) may already sit in the bucket: skip them.
    while (iNext < BUCKET_SIZE && entities.SearchEntityByGUID(iBase + iNext))
        ++iNext;
    if (iNext >= BUCKET_SIZE)
    {
        Vision::Error.Warning("GUIDManager::AllocateGUID : Bucket %u is full", iBucket);
        return 0;
    }
    // Bucket 2 at offset 5 gives 2 * 1048576 + 5 = 2097157 and stores 6 for the next call.
    return iBase + iNext++;
}

bool GUIDManager::AddEntityToBucket(uint32_t iBucket, VisBaseEntity_cl* pEntity)
{
    EntityManager& entities = EntityManager::Instance();
    if (!pEntity || entities.SearchEntityByGUID(pEntity->GetUniqueID()) != pEntity)
        return false;
    // Returning before AllocateGUID keeps a repeated call from using up an offset.
    if (GetBucket(pEntity->GetUniqueID()) == iBucket)
        return true;
    const uint64_t iGUID = AllocateGUID(iBucket);
    return iGUID != 0 && entities.SetEntityGUID(pEntity, iGUID);
}
bool GUIDManager::MoveEntityToLocalBucket(VisBaseEntity_cl* pEntity)
{
    EntityManager& entities = EntityManager::Instance();
    if (!pEntity || entities.SearchEntityByGUID(pEntity->GetUniqueID()) != pEntity)
        return false;
    if (IsLocalGUID(pEntity->GetUniqueID()))
        return true;
    const uint64_t iBase = static_cast<uint64_t>(LOCAL_BUCKET) * BUCKET_SIZE;
    // Previews come and go: the offset wraps round, skipping the ids still in use.
    for (uint64_t i = 0; i < BUCKET_SIZE; ++i)
    {
        // Only the remainder wraps: a counter of 1048577 gives offset 1, so the loop tries each
        // offset once.
        const uint64_t iGUID = iBase + (m_iNextLocal++ % BUCKET_SIZE);
        if (!entities.SearchEntityByGUID(iGUID))
            return entities.SetEntityGUID(pEntity, iGUID);
    }
    Vision::Error.Warning("GUIDManager::MoveEntityToLocalBucket : Bucket %u is full", LOCAL_BUCKET);
    return false;
}
} // namespace Nimbral
