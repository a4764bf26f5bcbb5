#include "actors/ActorTicker.h"

#include "actors/Actor.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/SimulationManager.h"

#include <algorithm>
#include <cstdint>

namespace TorvaneBase
{
namespace
{
// Asks for the memory of the unit's reference count, about to be written.
void PrefetchCount(const Actor* pActor)
{
    const char* pCounter = reinterpret_cast<const char*>(static_cast<const VRefCounter*>(pActor));
    __builtin_prefetch(pCounter, 1);
    __builtin_prefetch(pCounter + sizeof(VRefCounter) - 1, 1);
}
} // namespace

ActorTicker& ActorTicker::Instance()
{
    static ActorTicker s_instance;
    return s_instance;
}

namespace
{
// Looked up by name only after the frequencies changed: the units tick several times a frame.
Nimbral::SimulationFrequency* FindUpdateFrequency()
{
    static uint64_t s_iRevision = UINT64_MAX;
    static Nimbral::SimulationFrequency* s_pFound = nullptr;
    const Nimbral::SimulationManager& simulation = Nimbral::SimulationManager::Instance();
    if (s_iRevision != simulation.GetFrequencyRevision())
    {
        s_pFound = simulation.GetSimulationFrequency("GameUpdateTick");
        s_iRevision = simulation.GetFrequencyRevision();
    }
    return s_pFound;
}
} // namespace

VisCallback_cl* ActorTicker::GameUpdateTickCallback()
{
    Nimbral::SimulationFrequency* frequency = FindUpdateFrequency();
    return frequency ? &frequency->m_Callback : nullptr;
}

uint32_t ActorTicker::UpdatePeriod()
{
    const Nimbral::SimulationFrequency* frequency = Instance().m_pUpdateFrequency;
    if (!frequency)
        frequency = FindUpdateFrequency();
    return frequency ? frequency->GetPeriod() : 1;
}

void ActorTicker::Register()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
    if (VisCallback_cl* update = GameUpdateTickCallback())
        update->RegisterCallback(this);
}

void ActorTicker::Join(Actor* pActor)
{
    if (!pActor->m_bTicking)
    {
        m_Actors.push_back(pActor);
        m_bOrderKnown = false;
    }
    pActor->m_bTicking = true;
    Register();
}

void ActorTicker::Leave(Actor* pActor)
{
    if (!pActor->m_bTicking)
        return;
    std::erase(m_Actors, pActor);
    m_bOrderKnown = false;
    pActor->m_bTicking = false;
}

std::vector<Actor*> ActorTicker::GetActorsInOrder() const
{
    return SortedActors();
}

const std::vector<Actor*>& ActorTicker::SortedActors() const
{
    const auto before = [](const Actor* a, const Actor* b) { return a->GetUniqueID() < b->GetUniqueID(); };
    // While nobody joined or left and no entity's GUID was written since, the last order is the
    // one sorting the same list by the same keys gives again, without a look at any unit: a
    // battle's units lie all over memory.
    const uint64_t iIDWrites = VisBaseEntity_cl::GetUniqueIDWriteCount();
    if (m_bOrderKnown && m_iOrderIDWrites == iIDWrites)
        return m_InOrder;
    m_iOrderIDWrites = iIDWrites;
    // The last order stands while nobody joined or left and the GUIDs still rise strictly along
    // it (a GUID may change, on a load): unique keys have one sorted order, the one sorting
    // the list again would give. Equal GUIDs sort the list afresh, as before.
    if (m_bOrderKnown && std::adjacent_find(m_InOrder.begin(), m_InOrder.end(),
                                            [](const Actor* a, const Actor* b) {
                                                return !(a->GetUniqueID() < b->GetUniqueID());
                                            }) == m_InOrder.end())
        return m_InOrder;
    m_InOrder = m_Actors;
    std::sort(m_InOrder.begin(), m_InOrder.end(), before);
    m_bOrderKnown = true;
    return m_InOrder;
}

void ActorTicker::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    // The frequency may have been made after the units joined.
    Register();
    // Held while they tick: a unit's chore may let go of another unit.
    // A tick run from inside a unit's tick finds the member empty and fills its own.
    // Taking and letting go of a hold is a locked write to each unit's count, which waits for
    // the unit's memory before the next may start: the counts are asked for ahead.
    constexpr size_t COUNT_AHEAD = 16;
    std::vector<VSmartPtr<Actor>> actors;
    actors.swap(m_Holding);
    const std::vector<Actor*>& sorted = SortedActors();
    for (size_t i = 0; i < sorted.size(); ++i)
    {
        if (i + COUNT_AHEAD < sorted.size())
            PrefetchCount(sorted[i + COUNT_AHEAD]);
        actors.emplace_back(sorted[i]);
    }
    // Each unit's memory is asked for a few turns ahead, in stages (see Actor::PrefetchForTick),
    // each stage a turn or two after the one whose memory it reads.
    constexpr size_t PREFETCH_FROM_UNITS = 64;
    constexpr size_t OBJECT_AHEAD = 12, LINKS_AHEAD = 9, SLOT_AHEAD = 7, CHORE_AHEAD = 5,
                     CHORE_LINKS_AHEAD = 3, CHORE_DATA_AHEAD = 1;
    const size_t iCount = actors.size();
    // A hand-out from inside another (a unit's tick running a tick) finds the same frequency.
    const Nimbral::SimulationFrequency* pOuterFrequency = m_pUpdateFrequency;
    Nimbral::SimulationFrequency* pFrequency = FindUpdateFrequency();
    m_pUpdateFrequency = pFrequency;
    const VisCallback_cl* pUpdateTick = pFrequency ? &pFrequency->m_Callback : nullptr;
    // Only the game-update tick runs chores.
    const bool bChores = pData && pUpdateTick && pData->m_pSender == pUpdateTick;
    // Asked for only when there are more units than the caches keep from tick to tick: the
    // memory of a few stays in them, and asking for it would be work for nothing.
    const bool bAhead = iCount >= PREFETCH_FROM_UNITS;
    for (size_t i = 0; i < iCount; ++i)
    {
        if (bAhead && i + OBJECT_AHEAD < iCount)
            actors[i + OBJECT_AHEAD]->PrefetchForTick(Actor::PREFETCH_OBJECT, bChores);
        if (bAhead && i + LINKS_AHEAD < iCount)
            actors[i + LINKS_AHEAD]->PrefetchForTick(Actor::PREFETCH_LINKS, bChores);
        if (bAhead && bChores)
        {
            if (i + SLOT_AHEAD < iCount)
                actors[i + SLOT_AHEAD]->PrefetchForTick(Actor::PREFETCH_SLOT, true);
            if (i + CHORE_AHEAD < iCount)
                actors[i + CHORE_AHEAD]->PrefetchForTick(Actor::PREFETCH_CHORE, true);
            if (i + CHORE_LINKS_AHEAD < iCount)
                actors[i + CHORE_LINKS_AHEAD]->PrefetchForTick(Actor::PREFETCH_CHORE_LINKS, true);
            if (i + CHORE_DATA_AHEAD < iCount)
                actors[i + CHORE_DATA_AHEAD]->PrefetchForTick(Actor::PREFETCH_CHORE_DATA, true);
        }
        // A unit that left while the others ticked (its flag says so) is not handed the callback.
        if (actors[i]->m_bTicking)
            actors[i]->HandleCallback(pData, pUpdateTick);
    }
    m_pUpdateFrequency = pOuterFrequency;
    // Let go of the units in order, then keep the buffer for the next tick.
    for (size_t i = 0; i < iCount; ++i)
    {
        if (i + COUNT_AHEAD < iCount)
            PrefetchCount(actors[i + COUNT_AHEAD]);
        actors[i] = nullptr;
    }
    actors.clear();
    m_Holding.swap(actors);
}
} // namespace TorvaneBase
