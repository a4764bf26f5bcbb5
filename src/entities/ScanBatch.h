#pragma once
// The scans of a tick, gathered ahead on the worker pool. When the first scanner of a tick is
// about to run its entries, every scan due at that tick is gathered at once, on all the pool's
// threads: its candidates found, its results sorted by GUID, compared with its tracked list, and
// the lists its callbacks will be told sorted by distance (Scan::GatherAhead). Each scan then
// runs in its turn, in the order the tick has always used, and takes what was gathered for it in
// place of gathering: its listeners, its callbacks and every write stay on the simulation thread.
//
// What was gathered holds while the world has not been written since (VWorldWrites): the
// scanners themselves write nothing their gatherings read, but a callback that calls into the
// game, any other handler of the tick and any object freed all count as writes. After one, the
// scans still to run gather in their turns as they always did, or from a new batch when the
// batches of this tick have been worth their cost. So a game plays the same, bit for bit, with
// any number of workers; the workers only change when the work is done.
//
// Not gathered ahead: a scan due more than once in the tick (its second run compares with what
// the first tracked), a scan in a scan group, and whatever Scan::GatherAhead refuses.

#include "entities/Scan.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace TorvaneBase
{
class ScanCandidateIndex;
class ScannerComponent;

// A worker thread's working space for Scan::GatherAhead.
struct Scan::AheadScratch_s
{
    ScanCandidateIndex* m_pIndex = nullptr;
    GameEntityTest m_Test;
    SpatialTestInfo m_Info;
    std::vector<GameEntity*> m_Found;
    std::vector<GameEntity*> m_Previous;
    std::vector<std::pair<uint64_t, GameEntity*>> m_Keyed, m_KeyedScratch, m_ResultKeys, m_PreviousKeys;
    std::vector<uint64_t> m_DistanceKeys;
    std::vector<GameEntity*> m_Entities;
};

class ScanBatch
{
public:
    // Fewer due scans than this are gathered in their turns: waking the workers, and reading here
    // what they gathered on their cores, cost about what gathering a hundred scans does (on an
    // idle 8-core machine a battle of 500 a side, some 75 scans due a tick, took longer with 8
    // workers than with 1; one of 1,000 a side, some 150, less).
    static constexpr size_t DEFAULT_LEAST_BATCH = 128;
    // Batches one tick may make: each after the first means a callback wrote the world.
    static constexpr uint32_t MAX_BATCHES_PER_TICK = 4;

    static ScanBatch& Instance();

    // The scanners on the simulation tick, in the order they joined.
    void Join(ScannerComponent* pScanner);
    void Leave(ScannerComponent* pScanner);

    // Before a scanner runs its entries at tick iNow: gathers ahead when nothing gathered still
    // holds and there are workers to share it.
    void BeforeScanner(uint32_t iNow);
    // What was gathered for the scan's execution for the owner, while it still holds; else null.
    const Scan::Ahead_s* Find(const Scan& scan, const GameEntity* pOwner) const;
    // An execution took what was gathered for it.
    void NoteServed() const;

    // The least number of due scans worth a batch (tests make small skirmishes batch).
    void SetLeastBatch(size_t iLeast) { m_iLeastBatch = iLeast; }

    // Forgets every gathering and the workers' indexes (a world unloaded).
    void Clear();
    // Batches made and executions served from them since the start (for tests and the bench).
    uint64_t GetBatchCount() const { return m_iBatch; }
    uint64_t GetServedCount() const { return m_iServed; }

    ~ScanBatch();

private:
    ScanBatch() = default;

    size_t m_iLeastBatch = DEFAULT_LEAST_BATCH;

    struct Job_s
    {
        Scan* m_pScan;
        GameEntity* m_pOwner;
    };

    // The due scans of the tick that can be gathered apart, in the scanners' order.
    void CollectJobs(uint32_t iNow);
    // Whether this tick may make a batch: not past the cap, and those made so far served most of
    // what they gathered (a script writing the world from each callback makes them waste).
    bool MayBatch(uint32_t iNow);

    std::vector<ScannerComponent*> m_Scanners;
    std::vector<Job_s> m_Jobs;
    std::vector<Scan*> m_Due;
    std::vector<Scan::Ahead_s> m_Aheads;
    std::vector<Scan::AheadScratch_s> m_Scratch;
    // The workers' own candidate indexes (slot 0, the simulation thread, uses the shared one).
    std::vector<std::unique_ptr<ScanCandidateIndex>> m_Indexes;

    // The batch in force: its number (0 none), tick and the world's write count when made.
    uint64_t m_iBatch = 0;
    bool m_bHeld = false;
    uint32_t m_iTick = 0;
    uint64_t m_iWrites = 0;
    // This tick's batches, what they gathered and what was taken.
    uint32_t m_iBatchesThisTick = 0;
    // Set by a tick whose batches were mostly wasted: the ticks after it gather in their turns.
    bool m_bSkipping = false;
    uint64_t m_iGatheredThisTick = 0;
    mutable uint64_t m_iServedThisTick = 0;
    mutable uint64_t m_iServed = 0;
};
} // namespace TorvaneBase
