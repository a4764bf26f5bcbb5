#pragma once
// Hands out the 64-bit unique ids (GUIDs) of entities in buckets of BUCKET_SIZE consecutive
// ids: bucket b holds the ids b * BUCKET_SIZE to (b + 1) * BUCKET_SIZE - 1. Each estate owns a
// bucket, so the ids of an estate's entities are alike on every machine however the entities
// of other estates were made. Ids are given out in ascending order inside a bucket; 0 is
// never given (it means "no id").
//
// One bucket, LOCAL_BUCKET, is no estate's: it holds the ids of what one machine shows for
// itself alone (the build tools' previews). Its ids are counted apart from the shared counters
// (a save keeps those, and a peer that never showed a preview must hand out the same ids), and
// a save game and the state hash leave its entities out.

#include <cstdint>
#include <map>
#include <utility>

class VisBaseEntity_cl;

namespace Nimbral
{
class GUIDManager
{
public:
    static constexpr uint64_t BUCKET_SIZE = 1048576;

    static GUIDManager& Instance();

    // The last bucket a 64-bit id can name with 20 bits to spare, far beyond the buckets handed
    // to estates one by one.
    static constexpr uint32_t LOCAL_BUCKET = 0xFFFFFu;

    static uint32_t GetBucket(uint64_t iGUID) { return static_cast<uint32_t>(iGUID / BUCKET_SIZE); }
    static bool IsLocalGUID(uint64_t iGUID) { return GetBucket(iGUID) == LOCAL_BUCKET; }

    // Moves an entity listed by the entity manager to a free id of the local bucket, leaving the
    // shared counters as they were. False when the entity is not listed or the bucket is full.
    bool MoveEntityToLocalBucket(VisBaseEntity_cl* pEntity);

    // The next free id of the bucket, marked as used; 0 with a warning when the bucket is full.
    uint64_t AllocateGUID(uint32_t iBucket);
    // Gives an entity listed by the entity manager a new id from the bucket. Nothing when the
    // entity's id lies in that bucket already. False when the bucket is full or the entity is
    // not listed.
    bool AddEntityToBucket(uint32_t iBucket, VisBaseEntity_cl* pEntity);

    // A bucket of its own for a new owner of entities (an estate): 1, 2, 3, ... in order of
    // request; bucket 0 holds the entities of no estate.
    uint32_t AddBucket() { return m_iNextBucket++; }

    // The state a save game carries, so that a loaded game hands out the ids the saved one
    // would have: the next bucket, and the next offset to try in each bucket used.
    uint32_t GetNextBucket() const { return m_iNextBucket; }
    const std::map<uint32_t, uint64_t>& GetNextInBuckets() const { return m_NextInBucket; }
    void Restore(uint32_t iNextBucket, std::map<uint32_t, uint64_t> nextInBuckets)
    {
        m_iNextBucket = iNextBucket;
        m_NextInBucket = std::move(nextInBuckets);
    }

    // Back to no ids given and no buckets handed out.
    void Reset()
    {
        m_NextInBucket.clear();
        m_iNextBucket = 1;
        m_iNextLocal = 0;
    }

private:
    uint32_t m_iNextBucket = 1;
    std::map<uint32_t, uint64_t> m_NextInBucket; // offset of the next id to try
    uint64_t m_iNextLocal = 0;                   // offset in LOCAL_BUCKET; never saved
};
} // namespace Nimbral
