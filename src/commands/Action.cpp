/*
 * Carries the part of a command that every class shares: when it runs, who issued it, and how it
 * gets into and out of packets and archives. A new command is stamped on construction, and a later
 * read replaces the stamp and issuer. Incoming records go through ReadRecord, which maps the
 * leading type ID to a class through one static table, creates the object and lets its virtual
 * Unpack take the rest. The issuer travels as a player ID and is looked up again on arrival, so
 * players must exist before commands are read.
 */
#include "commands/Action.h"

#include "commands/PacketBuffer.h"
#include "entities/GameEntity.h"
#include "framework/LibraryStartup.h"
#include "network/SteamManager.h"
#include "nimbral/EntityManager.h"
#include "nimbral/SimulationManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <map>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Action, VisTypedEngineObject_cl, &g_TorvaneModule)

namespace
{
constexpr int32_t ARCHIVE_VERSION = 1;
// Ticks past the current tick. A peer runs at most 20 ticks beyond the lowest announced frame,
// and this machine has announced no frame beyond its current tick (its next one goes out after
// the batch carrying the command), so no peer can have reached this tick when the command is
// stamped. The current tick, not the frames announced so far: those arrive when the network
// lets them, and a stamp taken from them would make the same game play differently.
constexpr int32_t NETWORK_STAMP_DELAY = 21;

// Ordered by ID; looked up only.
std::map<int16_t, VType*>& TypeTable()
{
    // Built on the first call, so a class may register its ID during static initialization
    // whatever the order of the source files.
    static std::map<int16_t, VType*> s_Table;
    return s_Table;
}
} // namespace

Action::Action() : m_iExecuteTick(GetStampTick())
{
    SetIssuer(PlayerManager::sm_singleton.GetLocalPlayer());
}

int32_t Action::GetStampTick()
{
    const SteamManager& steam = SteamManager::ms_instance;
    const uint32_t iTick = Nimbral::SimulationManager::Instance().GetCurrentTick();
    // At current tick 100 a command is stamped 121 in a network game and 101 otherwise.
    if (steam.IsNetworkGameActive())
        return static_cast<int32_t>(iTick + NETWORK_STAMP_DELAY);
    return static_cast<int32_t>(iTick + 1);
}

GameEntity* Action::FindGameEntity(int64_t iGUID)
{
    VisBaseEntity_cl* pObject =
        Nimbral::EntityManager::Instance().SearchEntityByGUID(static_cast<uint64_t>(iGUID));
    // The type test is what makes the downcast below valid, since the search can return other
    // kinds of entity.
    if (!pObject || !pObject->IsOfType(GameEntity::GetClassTypeId()))
        return nullptr;
    return static_cast<GameEntity*>(pObject);
}

Player* Action::GetIssuer() const
{
    return m_wpIssuer.Get();
}

void Action::SetIssuer(Player* pPlayer)
{
    m_wpIssuer = pPlayer;
}

uint32_t Action::GetIssuerID() const
{
    const Player* pIssuer = m_wpIssuer.Get();
    return pIssuer ? pIssuer->GetID() : 0;
}

void Action::ResolveIssuer(uint32_t iPlayerID)
{
    SetIssuer(iPlayerID != 0 ? PlayerManager::sm_singleton.GetPlayerFromID(iPlayerID) : nullptr);
}

bool Action::Pack(PacketBuffer& buffer) const
{
    // The type ID is not written here; the class must have written it already, or the reader would
    // take half of the tick for it.
    return buffer.Write(m_iExecuteTick) && buffer.Write(static_cast<int32_t>(GetIssuerID()));
}

bool Action::Unpack(PacketBuffer& buffer)
{
    // Both values go into locals first, so a head cut short changes nothing. If the payload fails
    // afterwards, the head has already been replaced, which is why the caller must drop the
    // command.
    int32_t iTick = 0;
    int32_t iPlayerID = 0;
    if (!buffer.Read(iTick) || !buffer.Read(iPlayerID))
        return false;
    m_iExecuteTick = iTick;
    ResolveIssuer(static_cast<uint32_t>(iPlayerID));
    return true;
}

void Action::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t iVersion = 0;
        ar >> iVersion;
        // On any other version the command keeps the tick and issuer it had before the read.
        if (iVersion != ARCHIVE_VERSION)
            return;
        int32_t iTick = 0;
        uint32_t iPlayerID = 0;
        ar >> iTick >> iPlayerID;
        if (ar.IsFailed())
            return;
        m_iExecuteTick = iTick;
        ResolveIssuer(iPlayerID);
    }
    else
    {
        ar << ARCHIVE_VERSION << m_iExecuteTick << GetIssuerID();
    }
}

bool Action::RegisterTypeID(int16_t iTypeID, VType* pType)
{
    if (!pType || !pType->IsDerivedFrom(Action::GetClassTypeId()) || !pType->m_pfnCreateObject)
    {
        Vision::Error.Warning(
            "Action::RegisterTypeID : Type ID %d needs a command class that can be created by name", iTypeID);
        return false;
    }
    // emplace leaves an existing entry alone, so registering the same class again under its ID
    // succeeds, while a different class is refused and the first one stays.
    auto [it, bInserted] = TypeTable().emplace(iTypeID, pType);
    if (!bInserted && it->second != pType)
    {
        Vision::Error.Warning("Action::RegisterTypeID : Type ID %d is already taken by '%s'", iTypeID,
                              it->second->m_lpszClassName);
        return false;
    }
    return true;
}

void Action::UnregisterTypeID(int16_t iTypeID)
{
    TypeTable().erase(iTypeID);
}

VType* Action::GetTypeFromID(int16_t iTypeID)
{
    // Must come before the search, or a record read early would find its built-in class unknown.
    RegisterBuiltInTypes();
    const auto it = TypeTable().find(iTypeID);
    return it != TypeTable().end() ? it->second : nullptr;
}

Action* Action::CreateFromTypeID(int16_t iTypeID)
{
    const VType* pType = GetTypeFromID(iTypeID);
    if (!pType)
        return nullptr;
    VTypedObject* pObject = pType->CreateInstance();
    if (pObject && !pObject->IsOfType(Action::GetClassTypeId()))
    {
        // Nothing holds a reference yet, so the object is deleted directly.
        delete pObject;
        return nullptr;
    }
    return static_cast<Action*>(pObject);
}

VSmartPtr<Action> Action::ReadRecord(PacketBuffer& buffer)
{
    int16_t iTypeID = 0;
    if (!buffer.Read(iTypeID))
    {
        Vision::Error.Warning("Action::ReadRecord : Command record cut short before its type ID");
        return nullptr;
    }
    // Takes the first reference, so each early return below also releases the command.
    VSmartPtr<Action> spAction = CreateFromTypeID(iTypeID);
    if (!spAction)
    {
        Vision::Error.Warning("Action::ReadRecord : Unknown command type ID %d", iTypeID);
        return nullptr;
    }
    // The buffer is asked as well, in case an override returned true after a read had failed.
    if (!spAction->Unpack(buffer) || buffer.IsFailed())
    {
        Vision::Error.Warning("Action::ReadRecord : Command record of type %d (%s) is cut short or malformed",
                              iTypeID, spAction->GetClassName());
        return nullptr;
    }
    return spAction;
}

VArchive& operator>>(VArchive& ar, Action*& pAction)
{
    pAction = ar.ReadObject<Action>();
    return ar;
}
} // namespace TorvaneBase
