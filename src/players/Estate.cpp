/*
 * Keeps one estate's belongings together and in step: member entities, tasks, controllers,
 * occurrences, clans, the job board and a proximity layer. Update drives the job board, tasks,
 * controllers and script, while clans are stepped apart through UpdateClans. Membership is held
 * twice, as an ordered list and as a count per weak-reference block, and both must change
 * together. Changes of owner and membership can call back in from the player or the entity, so
 * fields are set in an order that lets a nested call find its work done. Serialize reads in the
 * order it writes, and OnDeserializationCallback then finishes a loaded estate.
 */
#include "players/Estate.h"

#include "actors/Clan.h"

#include "entities/EntityGroup.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "framework/LibraryStartup.h"
#include "grid/ProximityLayer.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/PropertyListComponent.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "players/EstateController.h"
#include "players/EstateManager.h"
#include "players/EstateTask.h"
#include "players/Occurrence.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "scripting/ScriptEvents.h"

#include <algorithm>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Estate, VisTypedEngineObject_cl, &g_TorvaneModule)

namespace
{
// The framework's event message number: an event raised on the estate.
constexpr int EVENT_MESSAGE = 7;
} // namespace

// A loaded estate takes a bucket here too; Serialize then replaces the number with the saved one.
Estate::Estate() : m_iGUIDBucket(static_cast<int32_t>(Nimbral::GUIDManager::Instance().AddBucket()))
{
}

Estate::Estate(uint32_t iID) : Estate()
{
    // The ID, the name and both components are in place before the script is bound, so its first
    // events can use them.
    SetID(iID);
    AddComponent(new Nimbral::EventHandlerComponent());
    AddComponent(new Nimbral::PropertyListComponent());
    Nimbral::ScriptTools::BindScriptToObject(this, "scripts/estate/estate.lua", "OnConstruct|OnInit");
    // The binding names "OnInit" among its events: a new estate raises it itself, right after
    // "OnConstruct" (a loaded one does in its deserialisation call-back).
    CallScript("OnInit");
}

Estate::~Estate() = default;

void Estate::CreateProximityLayer()
{
    if (m_spProximityLayer)
        return;
    // Stored before Init runs, so code reached from Init already gets this layer from
    // GetProximityLayer.
    m_spProximityLayer = new ProximityLayer(this);
    m_spProximityLayer->Init();
}

ProximityLayer* Estate::GetProximityLayer() const
{
    return m_spProximityLayer.GetPtr();
}

void Estate::SetID(uint32_t iID)
{
    m_iID = iID;
    // ID 0 gives "Estate1". The sum is done in 64 bits, so ID 4294967295 gives "Estate4294967296"
    // instead of wrapping to 0. The name is also the members' group name, so changing the ID while
    // there are members would leave them in the old group.
    m_sName = "Estate" + std::to_string(static_cast<uint64_t>(iID) + 1);
}

bool Estate::IsNeutralEstate() const
{
    // Without the first test, an unowned estate would count as neutral whenever there is no
    // neutral player, since null equals null.
    return m_pOwner && m_pOwner == PlayerManager::sm_singleton.GetNeutralPlayer();
}

bool Estate::IsHostileEstate() const
{
    return m_pOwner && m_pOwner == PlayerManager::sm_singleton.GetHostilePlayer();
}

bool Estate::IsAlly(const Estate* pOther) const
{
    // An unowned estate is nobody's ally. The other estate's owner may be null and is passed on as
    // it is.
    return m_pOwner && pOther && m_pOwner->IsAlly(pOther->m_pOwner);
}

void Estate::SetPlayer(Player* pPlayer)
{
    if (m_pOwner == pPlayer)
        return;
    // Holds the estate through the call, since the old owner and the script may both let go of it.
    VSmartPtr<Estate> self(this);
    Player* oldOwner = m_pOwner;
    // Cleared before the old owner is told, so a nested SetPlayer(nullptr) from RemoveEstate finds
    // nothing to change and returns.
    m_pOwner = nullptr;
    if (oldOwner)
        oldOwner->RemoveEstate(this);
    if (pPlayer)
        pPlayer->AddEstate(this);
    m_pOwner = pPlayer;
    // Runs once the new owner is set, so the script sees the finished change. Either player may be
    // null.
    if (VScriptInstance* script = ScriptOf(this); script && script->HasFunction("OnOwnerPlayerChanged"))
        script->CallFunction("OnOwnerPlayerChanged", "*oo", static_cast<VisTypedEngineObject_cl*>(oldOwner),
                             static_cast<VisTypedEngineObject_cl*>(pPlayer));
    EstateManager::sm_instance.TriggerCallbacks();
}

std::vector<GameEntity*> Estate::GetMembers() const
{
    // Entries whose entity has died are skipped, so the result can be shorter than GetMemberCount.
    // As a copy, it lets callers walk it while members leave.
    std::vector<GameEntity*> members;
    members.reserve(m_Members.size());
    for (const VWeakPtr<GameEntity>& member : m_Members)
        if (GameEntity* entity = member.Get())
            members.push_back(entity);
    return members;
}

bool Estate::IsMember(const GameEntity* pEntity) const
{
    // A live entity is found by one hash lookup on its block. A null argument asks instead whether
    // some listed member has died, and that needs the walk below.
    if (pEntity)
    {
        // A live entity's block is its own; the block is made here if it has none yet.
        const VWeakRefBlock* pBlock = const_cast<GameEntity*>(pEntity)->GetWeakRefBlock();
        return m_MemberBlocks.find(pBlock) != m_MemberBlocks.end();
    }
    // A member that has died reads null.
    for (const VWeakPtr<GameEntity>& member : m_Members)
        if (member.Get() == pEntity)
            return true;
    return false;
}

void Estate::PushMember(GameEntity* pEntity)
{
    // The list and the count are raised together. No duplicate check is made here: a saved list
    // naming an entity twice gives two entries and a count of 2.
    m_Members.emplace_back(pEntity);
    ++m_MemberBlocks[pEntity->GetWeakRefBlock()];
}

void Estate::AddEntity(GameEntity* pEntity)
{
    if (!pEntity || !pEntity->IsInWorld() || IsMember(pEntity) || pEntity->GetEstate() == this)
        return;
    // Leaving the former estate could drop the last reference to the entity.
    VSmartPtr<GameEntity> keep(pEntity);
    if (Estate* other = pEntity->GetEstate())
        other->RemoveEntity(pEntity);
    // Listed before SetEstate is called, so that when SetEstate calls AddEntity back, IsMember is
    // already true and the recursion ends.
    PushMember(pEntity);
    pEntity->SetEstate(this);
    pEntity->AddToGroup(m_sName.c_str());
    // GUIDs are bucketed by estate (signed division, toward zero).
    const int64_t bucket = static_cast<int64_t>(pEntity->GetUniqueID()) /
                           static_cast<int64_t>(Nimbral::GUIDManager::BUCKET_SIZE);
    // An entity whose ID already falls in this estate's bucket is not handed over. If the bucket
    // size were 1000, ID 3500 would give bucket 3, and an estate with bucket 3 would skip the
    // call.
    if (bucket != m_iGUIDBucket)
        Nimbral::GUIDManager::Instance().AddEntityToBucket(static_cast<uint32_t>(m_iGUIDBucket), pEntity);
}

void Estate::RemoveEntity(GameEntity* pEntity)
{
    if (!pEntity || pEntity->GetEstate() != this)
        return;
    VSmartPtr<GameEntity> keep(pEntity);
    // The job board drops the entity first, so that its matching step no longer deals with one
    // that has left.
    m_JobBoard.ClearOwnerRequests(pEntity);
    m_JobBoard.MakeUnavailable(pEntity);
    if (!m_sName.empty())
        pEntity->RemoveFromGroup(GameEntityManager::sm_singleton.GetGroup(m_sName.c_str()));
    // The count tells at once whether the entity is listed, which saves walking the whole list for
    // one that is not.
    const auto counted = m_MemberBlocks.find(pEntity->GetWeakRefBlock());
    if (counted == m_MemberBlocks.end())
        return;
    for (auto it = m_Members.begin(); it != m_Members.end(); ++it)
    {
        if (it->Get() == pEntity)
        {
            m_Members.erase(it);
            if (--counted->second == 0)
                m_MemberBlocks.erase(counted);
            // Both records are updated before this call because it can lead back into
            // RemoveEntity. Neither iterator is used afterwards, as a nested call may have changed
            // the containers.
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
    // Without a script, or without that function in it, nothing happens, so callers need not check
    // first.
    if (VScriptInstance* script = ScriptOf(this); script && script->HasFunction(szFunction))
        script->CallFunction(szFunction, "*");
}

void Estate::Update()
{
    // Scripts run below could release the estate while it is still updating.
    VSmartPtr<Estate> self(this);
    m_JobBoard.Update();
    UpdateTasks();
    // Scripts may list more controllers while these run: re-read the length every step.
    for (size_t i = 0; i < m_Controllers.size(); ++i)
        if (VSmartPtr<EstateController> controller = m_Controllers[i])
            controller->Update();
    UpdateScript();
}

void Estate::UpdateTasks()
{
    // A list: tasks that scripts add while others run are appended without moving the rest.
    for (auto it = m_Tasks.begin(); it != m_Tasks.end();)
    {
        // Keeps the task alive through its own Update and through both erasures, so its name can
        // still be read after it has ended.
        VSmartPtr<EstateTask> task = *it;
        // True keeps the task for the next tick; false means it is done and leaves the list.
        if (task->Update())
        {
            ++it;
            continue;
        }
        m_NamedTasks.erase(task->GetName());
        it = m_Tasks.erase(it);
    }
}

void Estate::DeleteAllTasks()
{
    // The name map holds plain pointers, so it is emptied before the list releases the tasks.
    m_NamedTasks.clear();
    m_Tasks.clear();
}

EstateTask* Estate::AddTask(const char* szScriptPath)
{
    return AddNamedTask(nullptr, szScriptPath);
}

EstateTask* Estate::AddNamedTask(const char* szName, const char* szScriptPath)
{
    // A null name becomes an empty one and is not filed in the map, whereas an empty string passed
    // in is filed under "".
    VSmartPtr<EstateTask> task = new EstateTask(szName ? szName : "", this, szScriptPath);
    m_Tasks.push_back(task);
    if (szName)
        m_NamedTasks[task->GetName()] = task;
    // The list shares ownership, so the plain pointer stays valid after the local reference goes.
    return task;
}

EstateTask* Estate::GetTaskByName(const char* szName) const
{
    // The map is keyed by std::string, which must not be built from a null pointer.
    if (!szName)
        return nullptr;
    auto it = m_NamedTasks.find(szName);
    return it == m_NamedTasks.end() ? nullptr : it->second;
}

void Estate::AddController(EstateController* pController)
{
    if (pController)
        m_Controllers.emplace_back(pController);
}

Occurrence* Estate::CreateOccurrence(const char* szScriptPath, float fClassID, float fLifetime,
                                     float fPopularity)
{
    VSmartPtr<Occurrence> occurrence = new Occurrence(szScriptPath, fClassID, fLifetime, fPopularity, this);
    m_Occurrences.push_back(occurrence);
    return occurrence;
}

void Estate::RemoveOccurrence(Occurrence* pOccurrence)
{
    auto it =
        std::find_if(m_Occurrences.begin(), m_Occurrences.end(),
                     [pOccurrence](const VSmartPtr<Occurrence>& o) { return o.GetPtr() == pOccurrence; });
    // The null test matters even after a match, because a null argument would match an empty slot.
    if (!pOccurrence || it == m_Occurrences.end())
        return;
    // Delays the release until the list is whole again, so anything the occurrence's end sets off
    // sees the list without it.
    VSmartPtr<Occurrence> gone = *it;
    m_Occurrences.erase(it);
}

void Estate::RemoveAllOccurrences()
{
    // The member list is already empty while the occurrences go, so code run by their end cannot
    // disturb this walk.
    std::vector<VSmartPtr<Occurrence>> gone;
    gone.swap(m_Occurrences);
    for (VSmartPtr<Occurrence>& occurrence : gone)
        occurrence = nullptr;
}

Occurrence* Estate::GetOccurrenceByClassID(int32_t iClassID) const
{
    for (const VSmartPtr<Occurrence>& occurrence : m_Occurrences)
        if (occurrence && occurrence->GetClassID() == iClassID)
            return occurrence;
    return nullptr;
}

Occurrence* Estate::GetOccurrenceByIndex(uint32_t iIndex) const
{
    // An index past the end gives null.
    return iIndex < m_Occurrences.size() ? m_Occurrences[iIndex].GetPtr() : nullptr;
}

void Estate::UpdateScript()
{
    // Called straight through a kept name: a script without "Update" is not called, with no
    // message, just as when it is looked for first.
    static const VScriptFunctionName UPDATE("Update");
    // With a period of 20 the script runs on ticks 0, 20, 40 and so on, the same ones for every
    // estate, since the ID plays no part in the test.
    if (Nimbral::SimulationManager::Instance().GetCurrentTick() % SCRIPT_UPDATE_PERIOD == 0)
        if (VScriptInstance* script = ScriptOf(this))
            script->CallFunction(UPDATE, "*");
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
    // For an event, the first parameter carries the event's address. The base class then receives
    // every message, events included.
    if (iID == EVENT_MESSAGE)
        DispatchScriptEvent(this, reinterpret_cast<Nimbral::Event*>(iParamA), "Estate",
                            MissingOnEvent_e::NOT_HANDLED);
    VisTypedEngineObject_cl::MessageFunction(iID, iParamA, iParamB);
}

Clan* Estate::CreateClan(const char* szScriptPath)
{
    // Bucket 3 gives 3 * 1048576 + 1 = 3145729 for the first clan. The number goes up with each
    // clan and is not handed back when one is destroyed. Numbers up to 1048575 stay inside the
    // bucket's own range.
    const uint32_t id = (static_cast<uint32_t>(m_iGUIDBucket) << 20) + m_iNextClanNumber++;
    VSmartPtr<Clan> clan(new Clan(id, this, szScriptPath));
    // The clan is listed only after Init, so GetClanByID does not find it while Init runs.
    clan->Init();
    m_Clans.push_back(clan);
    return clan;
}

void Estate::DestroyClan(Clan* pClan)
{
    // The slot is emptied, not erased, so that a walk by index in UpdateClans neither skips nor
    // repeats a clan.
    for (VSmartPtr<Clan>& slot : m_Clans)
        if (pClan && slot.GetPtr() == pClan)
        {
            VSmartPtr<Clan> keep(pClan);
            pClan->DeInit();
            pClan->RemoveAll();
            slot = nullptr;
            return;
        }
}

void Estate::DestroyAllClans()
{
    std::vector<VSmartPtr<Clan>> clans;
    // The walk uses a list of its own, so scripts run by DeInit can touch m_Clans without
    // upsetting it.
    clans.swap(m_Clans);
    for (VSmartPtr<Clan>& clan : clans)
        if (clan)
        {
            clan->SetAutoDestroy(false);
            clan->DeInit();
            clan->RemoveAll();
        }
}

Clan* Estate::GetClanByID(uint32_t iID) const
{
    for (const VSmartPtr<Clan>& clan : m_Clans)
        if (clan && clan->GetID() == iID)
            return clan;
    return nullptr;
}

Clan* Estate::GetClanByIndex(uint32_t iIndex) const
{
    // Null means either an index past the end or an emptied slot.
    return iIndex < m_Clans.size() ? m_Clans[iIndex].GetPtr() : nullptr;
}

void Estate::UpdateClans()
{
    // Slots are dropped only here, before the walk. One emptied during the walk is passed over by
    // the test below and goes on the next call, while a clan added during it is updated in the
    // same call.
    std::erase_if(m_Clans, [](const VSmartPtr<Clan>& clan) { return !clan; });
    // A clan's script may create or destroy clans: walk by index over the list as it stands.
    for (size_t i = 0; i < m_Clans.size(); ++i)
        if (VSmartPtr<Clan> clan = m_Clans[i])
            clan->Update();
}

void Estate::DeInit()
{
    VSmartPtr<Estate> self(this);
    // The script hears of the end first, while clans, tasks, members and owner are all still in
    // place.
    CallScript("OnDeInit");
    DestroyAllClans();
    DeleteAllTasks();
    // The members go to the neutral player's primary estate, unless this is it (or there is
    // none): then they are left without estate.
    Estate* heir = EstateManager::sm_instance.GetNeutralPrimaryEstate();
    if (heir == this)
        heir = nullptr;
    // Walks a copy, because SetEstate calls RemoveEntity back and so shrinks m_Members on the way.
    for (GameEntity* entity : GetMembers())
        entity->SetEstate(heir);
    // Entries of dead entities are not reached by the loop above and go here, together with the
    // counts.
    m_Members.clear();
    m_MemberBlocks.clear();
    if (m_pOwner)
        m_pOwner->RemoveEstate(this);
    if (auto* events = GetComponentOfType<Nimbral::EventHandlerComponent>())
        RemoveComponent(events);
    RemoveAllOccurrences();
    if (m_spProximityLayer)
    {
        m_spProximityLayer->DeInit();
        m_spProximityLayer = nullptr;
    }
}

void Estate::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (ar.IsFailed())
            return;
        // Versions 1 and 2 are accepted. Any other number fails the archive before more of the
        // record is read.
        if (version <= 0 || version > ARCHIVE_VERSION)
        {
            ar.Fail("estate record of an unknown version");
            return;
        }
        uint32_t id = 0;
        ar >> id;
        // Only the ID is saved; this rebuilds the name from it.
        SetID(id);
        m_pOwner = ar.ReadObject<Player>();
        m_JobBoard.Serialize(ar);
        // The entities' own records name this estate without joining it (a loaded entity is
        // not added again): the list comes back from here, in its order.
        const uint32_t members = ar.ReadCount(1);
        m_Members.clear();
        m_MemberBlocks.clear();
        for (uint32_t i = 0; i < members && !ar.IsFailed(); ++i)
        {
            GameEntity* entity = ar.ReadObject<GameEntity>();
            // One missing member fails the whole record, whereas a missing occurrence, task or
            // clan is simply left out.
            if (!entity)
            {
                ar.Fail("estate with a missing member");
                return;
            }
            PushMember(entity);
        }
        m_Controllers.clear();
        const uint32_t controllers = ar.ReadCount(1);
        // A controller that cannot be read keeps an empty slot, which Update passes over.
        for (uint32_t i = 0; i < controllers && !ar.IsFailed(); ++i)
            m_Controllers.emplace_back(ar.ReadObject<EstateController>());
        m_Occurrences.clear();
        const uint32_t occurrences = ar.ReadCount(1);
        for (uint32_t i = 0; i < occurrences && !ar.IsFailed(); ++i)
            if (Occurrence* occurrence = ar.ReadObject<Occurrence>())
                m_Occurrences.emplace_back(occurrence);
        DeleteAllTasks();
        const uint32_t tasks = ar.ReadCount(1);
        for (uint32_t i = 0; i < tasks && !ar.IsFailed(); ++i)
            if (EstateTask* task = ar.ReadObject<EstateTask>())
                m_Tasks.emplace_back(task);
        const uint32_t named = ar.ReadCount(5);
        for (uint32_t i = 0; i < named && !ar.IsFailed(); ++i)
        {
            const VString name = ar.ReadStringBinary();
            EstateTask* task = ar.ReadObject<EstateTask>();
            // Only tasks of this estate's own list may be reached by name.
            if (task && std::any_of(m_Tasks.begin(), m_Tasks.end(),
                                    [task](const VSmartPtr<EstateTask>& t) { return t.GetPtr() == task; }))
                m_NamedTasks[name] = task;
        }
        // Replaces the bucket taken by the constructor, so new clan IDs go on in the saved range.
        ar >> m_iGUIDBucket;
        m_Clans.clear();
        const uint32_t clans = ar.ReadCount(1);
        for (uint32_t i = 0; i < clans && !ar.IsFailed(); ++i)
            if (Clan* clan = ar.ReadObject<Clan>())
                m_Clans.emplace_back(clan);
        // A record read in place of a layer of another class leaves the estate without one.
        ProximityLayer* layer = ar.ReadObject<ProximityLayer>();
        if (!ar.IsFailed())
            m_spProximityLayer = layer;
        // A version 1 record does not hold this number, so the estate keeps the one it has, 1 when
        // newly made.
        if (version >= 2)
            ar >> m_iNextClanNumber;
    }
    else
    {
        ar << ARCHIVE_VERSION << m_iID;
        ar.WriteObject(m_pOwner);
        m_JobBoard.Serialize(ar);
        // Only live members are written, since a null one would make the loader fail.
        const std::vector<GameEntity*> members = GetMembers();
        ar.WriteCount(static_cast<uint32_t>(members.size()));
        // Members lie all over memory: each is fetched a few references ahead of its turn.
        constexpr size_t AHEAD = 8;
        // With 20 members, step 0 fetches member 8 and step 11 fetches member 19; the last eight
        // steps fetch nothing.
        for (size_t i = 0; i < members.size(); ++i)
        {
            if (i + AHEAD < members.size())
                ar.PrefetchObject(members[i + AHEAD]);
            ar.WriteObject(members[i]);
        }
        ar.WriteCount(static_cast<uint32_t>(m_Controllers.size()));
        for (const VSmartPtr<EstateController>& controller : m_Controllers)
            ar.WriteObject(controller.GetPtr());
        ar.WriteCount(static_cast<uint32_t>(m_Occurrences.size()));
        for (const VSmartPtr<Occurrence>& occurrence : m_Occurrences)
            ar.WriteObject(occurrence.GetPtr());
        ar.WriteCount(static_cast<uint32_t>(m_Tasks.size()));
        for (const VSmartPtr<EstateTask>& task : m_Tasks)
            ar.WriteObject(task.GetPtr());
        ar.WriteCount(static_cast<uint32_t>(m_NamedTasks.size()));
        // Names follow the task list because the loader accepts a name only for a task it has
        // already listed.
        for (const auto& [name, task] : m_NamedTasks)
        {
            ar.WriteStringBinary(name);
            ar.WriteObject(task);
        }
        ar << m_iGUIDBucket;
        // Counted ahead so that the number matches the objects written: five slots with two
        // emptied give 3.
        uint32_t clans = 0;
        for (const VSmartPtr<Clan>& clan : m_Clans)
            clans += clan ? 1 : 0;
        ar.WriteCount(clans);
        for (const VSmartPtr<Clan>& clan : m_Clans)
            if (clan)
                ar.WriteObject(clan.GetPtr());
        ar.WriteObject(m_spProximityLayer.GetPtr());
        ar << m_iNextClanNumber;
    }
}

void Estate::OnDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    m_JobBoard.SortAvailable();
    // The archive factory's constructor adds no components, so those still absent after loading
    // are made here.
    if (!GetComponentOfType<Nimbral::PropertyListComponent>())
        AddComponent(new Nimbral::PropertyListComponent());
    // Event listeners are made at run time, not saved: a loaded estate gets a fresh handler so
    // scripts can raise and hear events on it again.
    if (!GetComponentOfType<Nimbral::EventHandlerComponent>())
        AddComponent(new Nimbral::EventHandlerComponent());
    // Comes last so that the script finds the sorted job board and both components ready.
    CallScript("OnInit");
}

VArchive& operator>>(VArchive& ar, Estate*& pEstate)
{
    pEstate = ar.ReadObject<Estate>();
    return ar;
}
} // namespace TorvaneBase
