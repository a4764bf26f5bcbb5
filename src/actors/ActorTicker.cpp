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
    if (std::find(m_Actors.begin(), m_Actors.end(), pActor) == m_Actors.end())
        m_Actors.push_back(pActor);
    Register();
}

void ActorTicker::Leave(Actor* pActor)
{
    std::erase(m_Actors, pActor);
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
    for (const VSmartPtr<Actor>& actor : actors)
        if (std::find(m_Actors.begin(), m_Actors.end(), actor.GetPtr()) != m_Actors.end())
            actor->OnHandleCallback(pData);
}
} // namespace TorvaneBase
