#pragma once
// Drives the units' ticks in ascending GUID order. Each unit joins at construction and leaves
// at destruction; the ticker holds one registration on the "GameUpdateTick" frequency and one
// on the framework's simulation-tick callback (both at sorting key 0, after the framework's
// own handlers), and on each it hands the callback to every unit in GUID order. Registering
// every unit on its own would run them in creation order, which differs between a game and
// the same game loaded from a save.

#include "vision/VRefCounter.h"
#include "vision/VisCallback.h"

#include <cstdint>
#include <vector>

namespace Nimbral
{
class SimulationFrequency;
}

namespace TorvaneBase
{
class Actor;

class ActorTicker : public IVisCallbackHandler_cl
{
public:
    static ActorTicker& Instance();

    void Join(Actor* pActor);
    void Leave(Actor* pActor);
    int GetActorCount() const { return static_cast<int>(m_Actors.size()); }
    // The units in GUID order (the order they tick in).
    std::vector<Actor*> GetActorsInOrder() const;

    // The callback of the "GameUpdateTick" frequency, none before it is made.
    static VisCallback_cl* GameUpdateTickCallback();
    // The period of the "GameUpdateTick" frequency in ticks (1 without one): found once per
    // hand-out while the units tick, by name otherwise.
    static uint32_t UpdatePeriod();

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    // Joins both callbacks when not yet on them (the frequency may be made after the first unit).
    void Register();
    // The units in GUID order, sorted again only when needed (see GetActorsInOrder).
    const std::vector<Actor*>& SortedActors() const;

    std::vector<Actor*> m_Actors;
    // The units in GUID order as last sorted, valid while m_bOrderKnown (see GetActorsInOrder).
    mutable std::vector<Actor*> m_InOrder;
    mutable bool m_bOrderKnown = false;
    // The entities' GUID write count when the order was last found (see SortedActors).
    mutable uint64_t m_iOrderIDWrites = 0;
    // The units held while a tick runs; kept between ticks so a tick does not allocate.
    std::vector<VSmartPtr<Actor>> m_Holding;
    // The "GameUpdateTick" frequency while the units are handed a callback, else null: frequencies
    // are only added while a game runs, so the one found at the start holds to the end.
    const Nimbral::SimulationFrequency* m_pUpdateFrequency = nullptr;
};
} // namespace TorvaneBase
