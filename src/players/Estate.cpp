#include "players/Estate.h"

#include "entities/EntityGroup.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/PropertyListComponent.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "vision/VScriptComponent.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Estate, VisTypedEngineObject_cl, &g_TorvaneModule)

namespace
{
// The framework's event message number: an event raised on the estate.
constexpr int EVENT_MESSAGE = 7;

VScriptInstance* ScriptOf(const VisTypedEngineObject_cl* pObject)
{
    const VScriptComponent* script = pObject->GetComponentOfType<VScriptComponent>();
    return script ? script->GetScriptInstance() : nullptr;
}
} // namespace

Estate::Estate() : m_iGUIDBucket(static_cast<int32_t>(Nimbral::GUIDManager::Instance().AddBucket()))
{
}

Estate::Estate(uint32_t iID) : Estate()
{
    SetID(iID);
    AddComponent(new Nimbral::EventHandlerComponent());
    AddComponent(new Nimbral::PropertyListComponent());
    Nimbral::ScriptTools::BindScriptToObject(this, "scripts/estate/estate.lua", "OnConstruct|OnInit");
    // The binding names "OnInit" among its events: a new estate raises it itself, right after
    // "OnConstruct" (a loaded one does in its deserialisation call-back).
    CallScript("OnInit");
}

Estate::~Estate() = default;

void Estate::SetID(uint32_t iID)
{
    m_iID = iID;
    m_sName = "Estate" + std::to_string(static_cast<uint64_t>(iID) + 1);
}

bool Estate::IsNeutralEstate() const
{
    return m_pOwner && m_pOwner == PlayerManager::sm_singleton.GetNeutralPlayer();
}

bool Estate::IsHostileEstate() const
{
    return m_pOwner && m_pOwner == PlayerManager::sm_singleton.GetHostilePlayer();
}

bool Estate::IsAlly(const Estate* pOther) const
{
    return m_pOwner && pOther && m_pOwner->IsAlly(pOther->m_pOwner);
}

void Estate::SetPlayer(Player* pPlayer)
{
    if (m_pOwner == pPlayer)
        return;
    VSmartPtr<Estate> self(this);
    Player* oldOwner = m_pOwner;
    m_pOwner = nullptr;
    if (oldOwner)
        oldOwner->RemoveEstate(this);
    if (pPlayer)
        pPlayer->AddEstate(this);
    m_pOwner = pPlayer;
    if (VScriptInstance* script = ScriptOf(this); script && script->HasFunction("OnOwnerPlayerChanged"))
        script->CallFunction("OnOwnerPlayerChanged", "*oo", static_cast<VisTypedEngineObject_cl*>(oldOwner),
                             static_cast<VisTypedEngineObject_cl*>(pPlayer));
    EstateManager::sm_instance.TriggerCallbacks();
}

std::vector<GameEntity*> Estate::GetMembers() const
{
    std::vector<GameEntity*> members;
    members.reserve(m_Members.size());
    for (const VWeakPtr<GameEntity>& member : m_Members)
        if (GameEntity* entity = member.Get())
            members.push_back(entity);
    return members;
}

bool Estate::IsMember(const GameEntity* pEntity) const
{
    for (const VWeakPtr<GameEntity>& member : m_Members)
        if (member.Get() == pEntity)
            return true;
    return false;
}

void Estate::AddEntity(GameEntity* pEntity)
{
    if (!pEntity || !pEntity->IsInWorld() || IsMember(pEntity) || pEntity->GetEstate() == this)
        return;
    VSmartPtr<GameEntity> keep(pEntity);
    if (Estate* other = pEntity->GetEstate())
        other->RemoveEntity(pEntity);
    m_Members.emplace_back(pEntity);
    pEntity->SetEstate(this);
    pEntity->AddToGroup(m_sName.c_str());
    // GUIDs are bucketed by estate (signed division, toward zero).
    const int64_t bucket = static_cast<int64_t>(pEntity->GetUniqueID()) /
                           static_cast<int64_t>(Nimbral::GUIDManager::BUCKET_SIZE);
    if (bucket != m_iGUIDBucket)
        Nimbral::GUIDManager::Instance().AddEntityToBucket(static_cast<uint32_t>(m_iGUIDBucket), pEntity);
}

void Estate::RemoveEntity(GameEntity* pEntity)
{
    if (!pEntity || pEntity->GetEstate() != this)
        return;
    VSmartPtr<GameEntity> keep(pEntity);
    m_JobBoard.ClearOwnerRequests(pEntity);
    m_JobBoard.MakeUnavailable(pEntity);
    if (!m_sName.empty())
        pEntity->RemoveFromGroup(GameEntityManager::sm_singleton.GetGroup(m_sName.c_str()));
    for (auto it = m_Members.begin(); it != m_Members.end(); ++it)
    {
        if (it->Get() == pEntity)
        {
            m_Members.erase(it);
            pEntity->SetEstate(nullptr);
            break;
        }
    }
}

void Estate::DeleteAllEntities()
{
    // The entity manager may take a member out of the estate at once: walk a copy.
    for (GameEntity* entity : GetMembers())
        GameEntityManager::sm_singleton.Remove(entity, true, 0, false);
}

void Estate::CallScript(const char* szFunction)
{
    if (VScriptInstance* script = ScriptOf(this); script && script->HasFunction(szFunction))
        script->CallFunction(szFunction, "*");
}

void Estate::Update()
{
    VSmartPtr<Estate> self(this);
    m_JobBoard.Update();
    UpdateScript();
}

void Estate::UpdateScript()
{
    if (Nimbral::SimulationManager::Instance().GetCurrentTick() % SCRIPT_UPDATE_PERIOD == 0)
        CallScript("Update");
}

VisVector_cl Estate::GetRootPosition() const
{
    VisVector_cl position;
    if (VScriptInstance* script = ScriptOf(this); script && script->HasFunction("GetRootPosition"))
        script->CallFunction("GetRootPosition", "*>v", &position);
    return position;
}

void Estate::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    if (iID == EVENT_MESSAGE)
    {
        if (VScriptInstance* script = ScriptOf(this))
        {
            auto* event = reinterpret_cast<Nimbral::Event*>(iParamA);
            int handled = 0;
            if (script->HasFunction("OnEvent"))
                script->CallFunction("OnEvent", "*o>i", static_cast<VisTypedEngineObject_cl*>(event),
                                     &handled);
            if (handled == 0)
                Vision::Error.Warning("Estate::MessageFunction : Event '%s' was not handled!",
                                      event ? event->GetName().AsChar() : "");
        }
    }
    VisTypedEngineObject_cl::MessageFunction(iID, iParamA, iParamB);
}

void Estate::DeInit()
{
    VSmartPtr<Estate> self(this);
    CallScript("OnDeInit");
    // The members go to the neutral player's primary estate, unless this is it (or there is
    // none): then they are left without estate.
    Estate* heir = EstateManager::sm_instance.GetNeutralPrimaryEstate();
    if (heir == this)
        heir = nullptr;
    for (GameEntity* entity : GetMembers())
        entity->SetEstate(heir);
    m_Members.clear();
    if (m_pOwner)
        m_pOwner->RemoveEstate(this);
    if (auto* events = GetComponentOfType<Nimbral::EventHandlerComponent>())
        RemoveComponent(events);
}

void Estate::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (version <= 0 || ar.IsFailed())
            return;
        uint32_t id = 0;
        ar >> id;
        SetID(id);
        m_pOwner = ar.ReadObject<Player>();
        m_JobBoard.Serialize(ar);
        // The entities' own records name this estate without joining it (a loaded entity is
        // not added again): the list comes back from here, in its order.
        const uint32_t members = ar.ReadCount(1);
        m_Members.clear();
        for (uint32_t i = 0; i < members && !ar.IsFailed(); ++i)
            if (GameEntity* entity = ar.ReadObject<GameEntity>())
                m_Members.emplace_back(entity);
        // Controllers, occurrences, tasks, named tasks: none are kept by estates yet.
        for (int list = 0; list < 4 && !ar.IsFailed(); ++list)
            if (ar.ReadCount(1) != 0)
                ar.Fail("estate scripts in a record this game cannot read");
        ar >> m_iGUIDBucket;
        if (ar.ReadCount(1) != 0)
            ar.Fail("estate clans in a record this game cannot read");
        ar.ReadObject(nullptr); // proximity layer
        if (version >= 2)
            ar >> m_iNextClanNumber;
    }
    else
    {
        ar << ARCHIVE_VERSION << m_iID;
        ar.WriteObject(m_pOwner);
        m_JobBoard.Serialize(ar);
        const std::vector<GameEntity*> members = GetMembers();
        ar.WriteCount(static_cast<uint32_t>(members.size()));
        for (GameEntity* entity : members)
            ar.WriteObject(entity);
        ar << uint32_t(0) << uint32_t(0) << uint32_t(0)
           << uint32_t(0);                  // controllers, occurrences, tasks, named tasks
        ar << m_iGUIDBucket << uint32_t(0); // clans
        ar.WriteObject(nullptr);            // proximity layer
        ar << m_iNextClanNumber;
    }
}

void Estate::OnDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    m_JobBoard.SortAvailable();
    if (!GetComponentOfType<Nimbral::PropertyListComponent>())
        AddComponent(new Nimbral::PropertyListComponent());
    // Event listeners are made at run time, not saved: a loaded estate gets a fresh handler so
    // scripts can raise and hear events on it again.
    if (!GetComponentOfType<Nimbral::EventHandlerComponent>())
        AddComponent(new Nimbral::EventHandlerComponent());
    CallScript("OnInit");
}

VArchive& operator>>(VArchive& ar, Estate*& pEstate)
{
    pEstate = ar.ReadObject<Estate>();
    return ar;
}
} // namespace TorvaneBase
