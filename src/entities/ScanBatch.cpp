/*
 * Gathers a tick's due scans in parallel and hands each result over when that scan's turn comes.
 * BeforeScanner asks MayBatch for leave, lets CollectJobs pick the scans, stamps each with a batch
 * number and slot, and has the pool fill one result per slot. Find follows the stamp back to the
 * slot and checks that tick, write count and owner still match. NoteServed counts the results
 * taken, and MayBatch weighs that count against what was gathered to decide on further batches.
 */
#include "entities/ScanBatch.h"

#include "entities/GameEntity.h"
#include "entities/ScanCandidateIndex.h"
#include "entities/ScanGroup.h"
#include "entities/ScannerComponent.h"
#include "framework/WorkerPool.h"
#include "nimbral/SimulationManager.h"
#include "vision/VWorldWrites.h"

#include <algorithm>

namespace TorvaneBase
{
namespace
{
// A tick whose batches served less than a quarter of what they gathered makes the next ticks
// gather in their turns, trying again on every tick that is a multiple of this.
constexpr uint32_t RETRY_PERIOD = 16;
} // namespace

ScanBatch& ScanBatch::Instance()
{
    static ScanBatch s_instance;
    return s_instance;
}

ScanBatch::~ScanBatch() = default;

void ScanBatch::Join(ScannerComponent* pScanner)
{
    // The index kept in the scanner doubles as its joined mark: negative means not in the list, so
    // joining twice adds nothing and Leave needs no search.
    if (pScanner->m_iBatchIndex >= 0)
        return;
    pScanner->m_iBatchIndex = static_cast<int32_t>(m_Scanners.size());
    m_Scanners.push_back(pScanner);
}

void ScanBatch::Leave(ScannerComponent* pScanner)
{
    const int32_t iIndex = pScanner->m_iBatchIndex;
    if (iIndex < 0)
        return;
    // The last takes its place: the order only says which thread gathers what.
    ScannerComponent* pLast = m_Scanners.back();
    m_Scanners[static_cast<size_t>(iIndex)] = pLast;
    pLast->m_iBatchIndex = iIndex;
    m_Scanners.pop_back();
    // Must come last: when the scanner is itself the last entry, the line that renumbers pLast has
    // just written its old index back.
    pScanner->m_iBatchIndex = -1;
}

// The joined scanners stay listed. m_Scratch goes together with m_Indexes because its slots point
// into them; the next batch finds the size differing and builds both again.
void ScanBatch::Clear()
{
    m_bHeld = false;
    m_Jobs.clear();
    m_Due.clear();
    m_Aheads.clear();
    m_Scratch.clear();
    m_Indexes.clear();
}

bool ScanBatch::MayBatch(uint32_t iNow)
{
    if (m_iTick != iNow)
    {
        // Still the previous tick's counts, so this is read before they are reset: with 400
        // gathered, 99 served is a waste (396 < 400) and 100 is not.
        const bool bWasted = m_iBatchesThisTick > 0 && m_iServedThisTick * 4 < m_iGatheredThisTick;
        m_bSkipping = bWasted || (m_bSkipping && iNow % RETRY_PERIOD != 0);
        m_iTick = iNow;
        m_iBatchesThisTick = 0;
        m_iGatheredThisTick = 0;
        m_iServedThisTick = 0;
    }
    if (m_bSkipping || m_iBatchesThisTick >= MAX_BATCHES_PER_TICK)
        return false;
    // The first batch needs no proof; a later one needs half of the tick's gatherings taken, so
    // after 300 gathered, 150 served allows another and 149 does not.
    return m_iBatchesThisTick == 0 || m_iServedThisTick * 2 >= m_iGatheredThisTick;
}

void ScanBatch::CollectJobs(uint32_t iNow)
{
    m_Jobs.clear();
    m_Due.clear();
    // Last run at 100 with frequency 5 is due from tick 105 on; an entry with a negative last run
    // is never gathered ahead.
    const auto due = [iNow](const ScannerComponent::Entry& entry)
    { return entry.m_iLastRun >= 0 && static_cast<uint32_t>(entry.m_iLastRun) + entry.m_iFrequency <= iNow; };
    for (ScannerComponent* pScanner : m_Scanners)
    {
        if (pScanner->m_bAsleep && iNow < pScanner->m_iWakeTick)
            continue;
        VisTypedEngineObject_cl* pObject = pScanner->GetOwner();
        if (!pObject || !pObject->IsOfType(GameEntity::GetClassTypeId()))
            continue;
        auto* pOwner = static_cast<GameEntity*>(pObject);
        for (const std::unique_ptr<ScannerComponent::Entry>& pEntry : pScanner->m_ScanEntries)
            if (pEntry && pEntry->m_spScan->IsEnabled() && due(*pEntry))
            {
                m_Due.push_back(pEntry->m_spScan);
                m_Jobs.push_back({pEntry->m_spScan, pOwner});
            }
        for (const std::unique_ptr<ScannerComponent::Entry>& pEntry : pScanner->m_ScanGroupEntries)
            if (pEntry && pEntry->m_spGroup->IsEnabled() && due(*pEntry))
                for (const auto& [iKey, spScan] : pEntry->m_spGroup->GetScans())
                    m_Due.push_back(spScan);
    }
    // A scan due twice, or in a group, runs its second time against what its first tracked.
    std::sort(m_Due.begin(), m_Due.end());
    size_t iKept = 0;
    // Compacts the sorted list in place to the scans that occur more than once: A A B C C becomes
    // A C, still sorted for the binary search.
    for (size_t i = 0; i < m_Due.size();)
    {
        size_t iEnd = i + 1;
        while (iEnd < m_Due.size() && m_Due[iEnd] == m_Due[i])
            ++iEnd;
        if (iEnd - i > 1)
            m_Due[iKept++] = m_Due[i];
        i = iEnd;
    }
    m_Due.resize(iKept);
    std::erase_if(m_Jobs, [this](const Job_s& job)
                  { return std::binary_search(m_Due.begin(), m_Due.end(), job.m_pScan); });
}

void ScanBatch::BeforeScanner(uint32_t iNow)
{
    WorkerPool& pool = WorkerPool::Instance();
    if (pool.GetWorkerCount() <= 1 || m_Scanners.size() < m_iLeastBatch)
        return;
    if (m_bHeld && m_iTick == iNow && m_iWrites == VWorldWrites::Get())
        return;
    m_bHeld = false;
    if (!MayBatch(iNow))
        return;
    ++m_iBatchesThisTick;
    ++m_iBatch;
    // Held even if too few jobs turn up, so later scanners of the tick don't collect again until
    // the world is written; the new batch number already outdates older stamps.
    m_bHeld = true;
    m_iWrites = VWorldWrites::Get();
    CollectJobs(iNow);
    if (m_Jobs.size() < m_iLeastBatch)
    {
        m_Jobs.clear();
        return;
    }
    const size_t iSlots = static_cast<size_t>(pool.GetWorkerCount());
    // Rebuilt when the number of slots changes, as each thread needs an index and buffers of its
    // own.
    if (m_Scratch.size() != iSlots)
    {
        m_Scratch.resize(iSlots);
        m_Indexes.clear();
        m_Scratch[0].m_pIndex = &ScanCandidateIndex::Instance();
        for (size_t i = 1; i < iSlots; ++i)
        {
            m_Indexes.push_back(std::make_unique<ScanCandidateIndex>());
            m_Scratch[i].m_pIndex = m_Indexes.back().get();
        }
    }
    // Sized before the pool starts, since each worker fills its element by reference.
    m_Aheads.resize(m_Jobs.size());
    for (size_t i = 0; i < m_Jobs.size(); ++i)
    {
        m_Jobs[i].m_pScan->m_iAheadBatch = m_iBatch;
        m_Jobs[i].m_pScan->m_iAheadSlot = static_cast<uint32_t>(i);
    }
    pool.Run(m_Jobs.size(),
             [this](size_t i, int iSlot)
             { m_Jobs[i].m_pScan->GatherAhead(m_Jobs[i].m_pOwner, m_Aheads[i], m_Scratch[static_cast<size_t>(iSlot)]); });
    m_iGatheredThisTick += m_Jobs.size();
}

const Scan::Ahead_s* ScanBatch::Find(const Scan& scan, const GameEntity* pOwner) const
{
    if (!m_bHeld || scan.m_iAheadBatch != m_iBatch || scan.m_iAheadSlot >= m_Aheads.size() ||
        m_iWrites != VWorldWrites::Get() || m_iTick != Nimbral::SimulationManager::Instance().GetCurrentTick())
        return nullptr;
    const Scan::Ahead_s& ahead = m_Aheads[scan.m_iAheadSlot];
    return ahead.m_bReady && ahead.m_pOwner == pOwner ? &ahead : nullptr;
}

void ScanBatch::NoteServed() const
{
    ++m_iServedThisTick;
    ++m_iServed;
}
} // namespace TorvaneBase
