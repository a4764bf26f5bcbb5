#include "actors/ActorTicker.h"

#include "actors/Actor.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/SimulationManager.h"

#include <algorithm>

namespace TorvaneBase
{
ActorTicker& ActorTicker::Instance()
{
    static ActorTicker s_instance;
    return s_instance;
}

VisCallback_cl* ActorTicker::GameUpdateTickCallback()
{
    Nimbral::SimulationFrequency* frequency =
        Nimbral::SimulationManager::Instance().GetSimulationFrequency("GameUpdateTick");
    return frequency ? &frequency->m_Callback : nullptr;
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
        m_Actors.push_back(pActor);
    pActor->m_bTicking = true;
    Register();
}

void ActorTicker::Leave(Actor* pActor)
{
    if (!pActor->m_bTicking)
        return;
    std::erase(m_Actors, pActor);
    pActor->m_bTicking = false;
}

std::vector<Actor*> ActorTicker::GetActorsInOrder() const
{
    std::vector<Actor*> actors = m_Actors;
    std::sort(actors.begin(), actors.end(),
              [](const Actor* a, const Actor* b) { return a->GetUniqueID() < b->GetUniqueID(); });
    return actors;
}

void ActorTicker::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    // The frequency may have been made after the units joined.
    Register();
    // Held while they tick: a unit's chore may let go of another unit.
    std::vector<VSmartPtr<Actor>> actors;
    for (Actor* actor : GetActorsInOrder())
        actors.emplace_back(actor);
    // A unit that left while the others ticked (its flag says so) is not handed the callback.
    for (const VSmartPtr<Actor>& actor : actors)
        if (actor->m_bTicking)
            actor->OnHandleCallback(pData);
}
} // namespace TorvaneBase
