/*
 * Keeps an actor's nested tasks in a vector whose back is the running one. Update runs the top
 * chore and calls Pop once its result is no longer RESULT_RUNNING. Pop and Clear share RemoveTop,
 * which detaches the chore, records it through SetLast unless it is an interrupt marker, and
 * readies the chore beneath. Push, PushLinkedChore and Interrupt differ in whether they bind the
 * chore to the owner and whether a marker goes in under it. Changes to the stack reset the
 * combined-flags cache to FLAGS_STALE, and CanInterrupt rebuilds it on demand.
 */
#include "actors/ChoreStack.h"

#include "actors/Actor.h"
#include "actors/InterruptChore.h"
#include "framework/GameFramework.h"
#include "network/SyncLog.h"
#include "nimbral/SimulationManager.h"
#include "vision/VisError.h"

#include <algorithm>

namespace TorvaneBase
{
namespace
{
// The traced signatures are the same text on every machine and build, so peers' traces compare.
constexpr const char* SIG_UPDATE = "void __thiscall TorvaneBase::ChoreStack::Update(void)";
constexpr const char* SIG_PUSH =
    "void __thiscall TorvaneBase::ChoreStack::Push(class TorvaneBase::Chore *,int,unsigned int)";
constexpr const char* SIG_PUSH_LINKED =
    "void __thiscall TorvaneBase::ChoreStack::PushLinkedChore(class TorvaneBase::Chore *,int,unsigned int)";
constexpr const char* SIG_INTERRUPT =
    "void __thiscall TorvaneBase::ChoreStack::Interrupt(class TorvaneBase::Chore *,unsigned int)";
constexpr const char* SIG_POP = "void __thiscall TorvaneBase::ChoreStack::Pop(void)";
constexpr const char* SIG_SET_LAST =
    "void __thiscall TorvaneBase::ChoreStack::SetLast(class TorvaneBase::Chore *,bool)";
constexpr const char* SIG_CLEAR = "void __thiscall TorvaneBase::ChoreStack::Clear(void)";
constexpr const char* SIG_POP_TO_CHORE =
    "bool __thiscall TorvaneBase::ChoreStack::PopToChore(const class TorvaneBase::Chore *)";
constexpr const char* SIG_POP_TO_TYPE = "bool __thiscall TorvaneBase::ChoreStack::PopToType(struct VType *)";
constexpr const char* SIG_INSERT_AT_BOTTOM =
    "bool __thiscall TorvaneBase::ChoreStack::InsertAtBottom(class TorvaneBase::Chore *,int)";

uint32_t CurrentTick()
{
    return Nimbral::SimulationManager::Instance().GetCurrentTick();
}

VString Describe(const Chore* pChore)
{
    // A null chore still gives a readable line, as when SetLast(nullptr) is traced.
    VString text = "No chore";
    if (pChore)
        pChore->Describe(text);
    return text;
}

// One line "<signature> : <description>" in the owner's trace, when tracing applies.
void Trace(const Actor* pOwner, const char* szSignature, const Chore* pChore)
{
    // The description is built only inside this check, so an inactive trace costs no string work.
    if (SyncLog::IsTraceActive())
        SyncLog::Instance().Log(pOwner, "%s : %s", szSignature, Describe(pChore).AsChar());
}

// A chore that is woken (again on top, or newly pushed) starts its phase afresh next tick.
void Wake(Chore* pChore)
{
    pChore->SetInterrupted(false);
    // Woken at tick 100, the chore has 101 as its phase start, the first tick on which it can
    // count time.
    pChore->SetPhaseStartTick(CurrentTick() + 1);
}
} // namespace

ChoreStack::ChoreStack(Actor* pOwner) : m_pOwner(pOwner)
{
}

// Only drops the references. Detach is not called from here, so chores that need their clean-up
// must go through Clear first.
ChoreStack::~ChoreStack() = default;

void ChoreStack::MarkActorFlagsStale(const Chore* pChore)
{
    // A chore may have no actor, and an actor may have no stack; either way there is no cache to
    // reset.
    if (Actor* actor = pChore->GetActor())
        if (ChoreStack* stack = actor->GetChoreStack())
            stack->MarkFlagsStale();
}

void ChoreStack::Update()
{
    GameFramework::CheckSimulationTick(SIG_UPDATE);
    if (m_Chores.empty())
        return;
    // Held while it runs: a chore may pop or clear its own stack.
    VSmartPtr<Chore> top = m_Chores.back();
    Trace(m_pOwner, SIG_UPDATE, top.GetPtr());
    // Phase 0 is set here and not in Push, so a chore covered before its first run still begins at
    // phase 0 when it surfaces.
    if (top->GetPhase() == Chore::PHASE_NOT_STARTED)
    {
        top->SetPhase(0);
    }
    // Remembered because Run may change the chore's own flags, which the cached combination would
    // not notice.
    const uint32_t flags = top->GetFlags();
    if (top->IsPaused())
        return;
    // A linked chore has another actor and is not run here. Its stored result decides instead, so
    // it stays on this stack for as long as that reads RESULT_RUNNING.
    int result = top->GetResult();
    top->SetResultChecked(true);
    if (top->GetActor() == m_pOwner)
        result = top->Run();
    if (top->GetFlags() != flags)
        MarkFlagsStale();
    // For the only chore on the stack this means a restart, not a removal.
    if (result != Chore::RESULT_RUNNING)
        Pop();
}

void ChoreStack::Push(Chore* pChore, int iPhaseBelow, uint32_t iFlags)
{
    GameFramework::CheckSimulationTick(SIG_PUSH);
    if (!m_bAllowNewChores)
    {
        Vision::Error.Warning("ChoreStack::Chore : Failed to push chore, m_bAllowNewChores is false.");
        if (SyncLog::IsTraceActive())
            SyncLog::Instance().Log(m_pOwner,
                                    "ChoreStack::Push : Failed to push chore, m_bAllowNewChores is false");
        return;
    }
    if (!pChore)
        return;
    // Holds a reference until the vector takes its own, so a freshly created chore survives the
    // calls in between.
    VSmartPtr<Chore> keep(pChore);
    Trace(m_pOwner, SIG_PUSH, pChore);
    pChore->Attach();
    pChore->SetActor(m_pOwner);
    // Starting new work drops the previous last chore, after marking its result checked if it
    // belongs to the owner.
    SetLast(nullptr);
    if (Chore* below = GetTop();
        below && below->GetPhase() != Chore::PHASE_NOT_STARTED && iPhaseBelow >= Chore::PHASE_NEXT)
        below->SetPhase(iPhaseBelow);
    pChore->SetFlags(iFlags);
    MarkActorFlagsStale(pChore);
    Wake(pChore);
    m_Chores.push_back(pChore);
    MarkFlagsStale();
}

void ChoreStack::PushLinkedChore(Chore* pChore, int iPhaseBelow, uint32_t iFlags)
{
    GameFramework::CheckSimulationTick(SIG_PUSH_LINKED);
    if (!m_bAllowNewChores)
    {
        Vision::Error.Warning(
            "ChoreStack::PushLinkedChore : Failed to push chore, m_bAllowNewChores is false.");
        return;
    }
    if (!pChore)
        return;
    // Attach, SetActor and Wake are left out on purpose of the link: the chore stays bound to its
    // own unit, and its phase start there is not disturbed.
    VSmartPtr<Chore> keep(pChore);
    Trace(m_pOwner, SIG_PUSH_LINKED, pChore);
    SetLast(nullptr);
    if (Chore* below = GetTop();
        below && below->GetPhase() != Chore::PHASE_NOT_STARTED && iPhaseBelow >= Chore::PHASE_NEXT)
        below->SetPhase(iPhaseBelow);
    // These flags also count in the stack of the unit that runs the chore, so that cache has to be
    // reset as well as this one.
    pChore->SetFlags(iFlags);
    MarkActorFlagsStale(pChore);
    m_Chores.push_back(pChore);
    MarkFlagsStale();
}

void ChoreStack::Interrupt(Chore* pChore, uint32_t iFlags)
{
    GameFramework::CheckSimulationTick(SIG_INTERRUPT);
    Trace(m_pOwner, SIG_INTERRUPT, pChore);
    if (!m_bAllowNewChores)
    {
        Vision::Error.Warning(
            "ChoreStack::Interrupt : Failed to interrupt chore, m_bAllowNewChores is false.");
        return;
    }
    if (!pChore)
        return;
    VSmartPtr<Chore> keep(pChore);
    pChore->Attach();
    // The interrupted chore is put in m_spLast directly, so that SetLast(nullptr) below marks its
    // result checked if it belongs to the owner. Its phase is left alone, unlike in Push.
    m_spLast = GetTop();
    if (m_spLast)
        m_spLast->OnInterrupted(true);
    // The marker goes directly under the new chore: a stack of A becomes A, marker, pChore.
    // RemoveTop relies on this order to tell the end of an interruption from an ordinary pop.
    VSmartPtr<InterruptChore> marker = new InterruptChore();
    marker->Attach();
    marker->SetActor(m_pOwner);
    pChore->SetActor(m_pOwner);
    SetLast(nullptr);
    pChore->SetFlags(iFlags);
    MarkActorFlagsStale(pChore);
    Wake(pChore);
    m_Chores.push_back(marker.GetPtr());
    m_Chores.push_back(pChore);
    MarkFlagsStale();
}

void ChoreStack::Pop()
{
    GameFramework::CheckSimulationTick(SIG_POP);
    if (m_Chores.empty())
        return;
    Trace(m_pOwner, SIG_POP, GetTop());
    // The bottom chore restarts in place, so the last chore and the stack itself stay as they are.
    if (m_Chores.size() > 1)
        RemoveTop();
    else
        m_Chores.back()->Restart();
}

void ChoreStack::RemoveTop()
{
    MarkFlagsStale();
    VSmartPtr<Chore> chore = m_Chores.back();
    // A marker is bookkeeping, so it does not become the last chore; scripts can still read the
    // result of the chore that interrupted.
    const bool marker = chore->IsOfType(InterruptChore::GetClassTypeId());
    if (!marker)
        SetLast(chore);
    // A manual or script chore runs its clean-up here, and its script may change the stack:
    // take out this very chore afterwards, wherever it then stands.
    chore->Detach();
    // Searching from the top finds the highest entry if the same chore is present twice. A reverse
    // iterator's base lies one element further on, so next(it).base() is the found entry itself:
    // for index 2 of three, it.base() is 3 and next(it).base() is 2.
    auto it = std::find_if(m_Chores.rbegin(), m_Chores.rend(),
                           [&chore](const VSmartPtr<Chore>& c) { return c.GetPtr() == chore.GetPtr(); });
    if (it != m_Chores.rend())
        m_Chores.erase(std::next(it).base());
    if (m_Chores.empty())
        return;
    // Read only now, because Detach may have changed what lies on top.
    Chore* top = m_Chores.back();
    // After a marker the chore hears that the interruption is over and is not woken, which leaves
    // its phase start tick to OnInterrupted. In the other case the chore beneath starts its phase
    // afresh.
    if (marker)
        top->OnInterrupted(false);
    else
        Wake(top);
}

bool ChoreStack::PopToChore(const Chore* pChore)
{
    Trace(m_pOwner, SIG_POP_TO_CHORE, pChore);
    auto onStack = [this, pChore]
    {
        return std::any_of(m_Chores.begin(), m_Chores.end(),
                           [pChore](const VSmartPtr<Chore>& c) { return c.GetPtr() == pChore; });
    };
    if (!pChore || !onStack())
        return false;
    // Each pop removes a chore, except the last one, which it restarts: with the chore no
    // longer on the stack, or only one left, stop rather than pop for ever.
    while (!m_Chores.empty() && onStack())
    {
        // The chore found is left on top without being run; the next Update does that.
        if (GetTop() == pChore)
            return true;
        if (m_Chores.size() == 1)
            return false;
        Pop();
    }
    return false;
}

bool ChoreStack::PopToType(const VType* pType)
{
    auto onStack = [this, pType]
    {
        return std::any_of(m_Chores.begin(), m_Chores.end(),
                           [pType](const VSmartPtr<Chore>& c) { return c->IsOfType(pType); });
    };
    if (!pType || !onStack())
        return false;
    // The test is repeated after each pop because a chore's clean-up may itself take the wanted
    // one off the stack.
    while (!m_Chores.empty() && onStack())
    {
        if (GetTop()->IsOfType(pType))
        {
            Trace(m_pOwner, SIG_POP_TO_TYPE, GetTop());
            return true;
        }
        if (m_Chores.size() == 1)
            return false;
        Pop();
    }
    return false;
}

bool ChoreStack::InsertAtBottom(Chore* pChore, int iUnused)
{
    (void)iUnused;
    Trace(m_pOwner, SIG_INSERT_AT_BOTTOM, pChore);
    if (!pChore)
        return false;
    if (m_Chores.empty())
    {
        Push(pChore, Chore::PHASE_NEXT, Chore::DEFAULT_FLAGS);
        return true;
    }
    // The chore keeps the flags it already has here, while the empty case above goes through Push
    // and gets the default ones.
    VSmartPtr<Chore> keep(pChore);
    pChore->SetActor(m_pOwner);
    Wake(pChore);
    m_Chores.insert(m_Chores.begin(), pChore);
    // The new bottom counts in the combined flags when every chore above inherits.
    MarkFlagsStale();
    return true;
}

void ChoreStack::Clear()
{
    if (SyncLog::IsTraceActive())
        SyncLog::Instance().Log(m_pOwner, "%s", SIG_CLEAR);
    if (!m_bAllowNewChores)
        return;
    // RemoveTop is used and not Pop, because Pop restarts the final chore and this loop would
    // never end.
    while (!m_Chores.empty())
        RemoveTop();
    // RemoveTop has just recorded the final chore as the last one; this marks its result checked,
    // if it is the owner's, and lets it go.
    SetLast(nullptr);
    MarkFlagsStale();
}

void ChoreStack::SetLast(Chore* pChore, bool bUnused)
{
    (void)bUnused;
    Trace(m_pOwner, SIG_SET_LAST, pChore);
    // A linked chore belongs to another actor, so its checked mark is left alone here.
    if (m_spLast && m_spLast->GetActor() == m_pOwner)
        m_spLast->SetResultChecked(true);
    m_spLast = pChore;
}

void ChoreStack::UpdateFlags()
{
    // Walks down from the top and stops after the first chore without the inherit bit, whose own
    // flags still count. If the top has 0x2 plus inherit, the next 0x4 and the bottom 0x8, the
    // result is 0x6 plus inherit. An empty stack gives 0.
    uint32_t combined = 0;
    for (auto it = m_Chores.rbegin(); it != m_Chores.rend(); ++it)
    {
        combined |= (*it)->GetFlags();
        if (!((*it)->GetFlags() & Chore::FLAG_INHERIT))
            break;
    }
    m_iCombinedFlags = static_cast<int32_t>(combined);
}

bool ChoreStack::CanInterrupt(uint32_t iMask)
{
    if (m_iCombinedFlags == FLAGS_STALE)
        UpdateFlags();
    // The inherit bit only steers the combination and is no category, so it is masked out and
    // cannot produce a match by itself.
    return (iMask & static_cast<uint32_t>(m_iCombinedFlags) & ~Chore::FLAG_INHERIT) != 0;
}

bool ChoreStack::IsInterrupted() const
{
    // The marker can lie anywhere, since the interrupting chore may have pushed more chores above
    // it.
    return std::any_of(m_Chores.begin(), m_Chores.end(),
                       [](const VSmartPtr<Chore>& c)
                       { return c->IsOfType(InterruptChore::GetClassTypeId()); });
}

Chore* ChoreStack::FindChoreOfType(const VType* pType) const
{
    if (!pType)
        return GetTop();
    for (const VSmartPtr<Chore>& chore : m_Chores)
        if (chore->IsOfType(pType))
            return chore;
    return nullptr;
}

void ChoreStack::PrintStackTrace() const
{
    Vision::Error.SystemMessage("Chore stack trace:");
    for (auto it = m_Chores.rbegin(); it != m_Chores.rend(); ++it)
        Vision::Error.SystemMessage("%s", Describe(*it).AsChar());
}

void ChoreStack::Serialize(VArchive& ar)
{
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (version < 1)
            return;
        // An empty reference leaves the owner given at construction in place.
        if (Actor* owner = ar.ReadObject<Actor>())
            m_pOwner = owner;
        ar >> m_bAllowNewChores;
        m_spLast = ar.ReadObject<Chore>();
        const uint32_t count = ar.ReadCount();
        m_Chores.clear();
        // A failed archive ends the loop early, and references that read as null are skipped, so
        // the stack holds no null entries after loading.
        for (uint32_t i = 0; i < count && !ar.IsFailed(); ++i)
            if (Chore* chore = ar.ReadObject<Chore>())
                m_Chores.push_back(chore);
        // The cache may have been saved as FLAGS_STALE, in which case the next CanInterrupt works
        // it out from the loaded chores.
        ar >> m_iCombinedFlags;
    }
    else
    {
        ar << ARCHIVE_VERSION;
        ar.WriteObject(m_pOwner);
        ar << m_bAllowNewChores;
        ar.WriteObject(m_spLast);
        ar.WriteCount(static_cast<uint32_t>(m_Chores.size()));
        for (const VSmartPtr<Chore>& chore : m_Chores)
            ar.WriteObject(chore);
        ar << m_iCombinedFlags;
    }
}
} // namespace TorvaneBase
