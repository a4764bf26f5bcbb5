#include "actors/Chore.h"

#include "actors/Actor.h"
#include "actors/ChoreEventArgs.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/SimulationManager.h"
#include "vision/VComponentOnDemand.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Chore, VisTypedEngineObject_cl, &g_TorvaneModule)

namespace
{
// The traced signature is the same text on every machine and build, so peers' traces compare.
constexpr const char* SIG_MESSAGE_FUNCTION =
    "void __thiscall TorvaneBase::Chore::MessageFunction(int,int,int)";

// An attached chore has an event-handler component of its own to listen with. Most chores never
// listen, and making and dropping one at every push and pop cost more than the rest of a script
// push: it is made when something first asks an attached chore for it.
IVObjectComponent* MakeListener(VisTypedEngineObject_cl* pOwner)
{
    auto* chore = static_cast<Chore*>(pOwner);
    if (!chore->IsAttached())
        return nullptr;
    auto* events = new Nimbral::EventHandlerComponent();
    chore->AddComponent(events);
    return events;
}
[[maybe_unused]] const bool s_bListenerOnDemand = VRegisterComponentOnDemand(
    Chore::GetClassTypeId(), Nimbral::EventHandlerComponent::GetClassTypeId(), &MakeListener);

// The listener if it has been made, without making it.
Nimbral::EventHandlerComponent* MadeListener(const Chore* pChore)
{
    for (const VSmartPtr<IVObjectComponent>& component : pChore->Components())
        if (component->IsOfType(Nimbral::EventHandlerComponent::GetClassTypeId()))
            return static_cast<Nimbral::EventHandlerComponent*>(component.GetPtr());
    return nullptr;
}
} // namespace

Chore::~Chore() = default;

uint32_t Chore::CurrentTick()
{
    return Nimbral::SimulationManager::Instance().GetCurrentTick();
}

void Chore::Attach()
{
    // The listener itself is made when something first asks for it (MakeListener).
    m_bAttached = true;
}

void Chore::Detach()
{
    DetachBase();
}

void Chore::DetachBase()
{
    m_spActor = nullptr;
    if (auto* events = MadeListener(this))
    {
        events->RemoveEventDispatchers();
        RemoveComponent(events);
    }
    m_bAttached = false;
}

void Chore::SetActor(Actor* pActor)
{
    if (m_spActor.GetPtr() != pActor)
        m_spActor = pActor;
}

int Chore::Run()
{
    return RESULT_FAILED;
}

void Chore::Restart()
{
    m_iPhase = 0;
    m_bInterrupted = false;
    m_iPhaseStartTick = CurrentTick() + 1;
}

void Chore::WaitForEvent(VisTypedEngineObject_cl* pSource, uint32_t iEventID, int iNextPhase)
{
    if (!pSource)
        return;
    auto* events = GetComponentOfType<Nimbral::EventHandlerComponent>();
    if (!events)
        return;
    events->ListenForEvent(pSource, static_cast<int>(iEventID), new ChoreEventArgs(0));
    if (iNextPhase >= PHASE_NEXT)
        SetPhase(iNextPhase);
    m_bPaused = true;
}

void Chore::Describe(VString& sText) const
{
    const char* className = m_spActor ? m_spActor->GetClassName() : "";
    sText = VString::Printf("%s phase: %d, result: %d interrupted: %d", className, m_iPhase, m_iResult,
                            m_bInterrupted ? 1 : 0);
}

void Chore::SetPhase(int iPhase)
{
    m_iPhase = iPhase == PHASE_NEXT ? m_iPhase + 1 : iPhase;
    m_bInterrupted = false;
    m_iPhaseStartTick = CurrentTick() + 1;
}

bool Chore::DoAfter(uint32_t iTicks) const
{
    return m_iPhaseStartTick + iTicks < CurrentTick();
}

bool Chore::DoAt(uint32_t iTicks) const
{
    return m_iPhaseStartTick + iTicks == CurrentTick();
}

bool Chore::DoEvery(uint32_t iTicks) const
{
    return iTicks == 0 || (CurrentTick() - m_iPhaseStartTick) % iTicks == 0;
}

void Chore::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    GameFramework::CheckSimulationTick(SIG_MESSAGE_FUNCTION);
    if (auto* events = MadeListener(this))
        events->RemoveEventDispatchers();
    if (iID == MESSAGE_EVENT)
    {
        const auto* event = reinterpret_cast<const Nimbral::Event*>(iParamA);
        const Nimbral::EventArgs* args = event ? event->GetArgs() : nullptr;
        const auto* choreArgs = args && args->IsOfType(ChoreEventArgs::GetClassTypeId())
                                    ? static_cast<const ChoreEventArgs*>(args)
                                    : nullptr;
        if (!choreArgs || choreArgs->GetWaitMarker() == 0)
            m_bPaused = false;
    }
    VisTypedEngineObject_cl::MessageFunction(iID, iParamA, iParamB);
}

void Chore::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (version < 1)
            return;
        ar >> m_iPhase >> m_iPhaseStartTick >> m_iResult >> m_bResultChecked >> m_iFlags >> m_bInterrupted >>
            m_iReserved;
        m_spActor = ar.ReadObject<Actor>();
        ar >> m_bPaused >> m_bAttached;
        if (version >= 2)
            ar >> m_bCanResume;
        // Listening is not saved; an attached chore makes its listener again when it next waits.
    }
    else
    {
        ar << ARCHIVE_VERSION << m_iPhase << m_iPhaseStartTick << m_iResult << m_bResultChecked << m_iFlags
           << m_bInterrupted << m_iReserved;
        ar.WriteObject(m_spActor);
        ar << m_bPaused << m_bAttached << m_bCanResume;
    }
}
} // namespace TorvaneBase
