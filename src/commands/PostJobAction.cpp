/*
 * Turns a request for workers into a paid entry on an estate's job board when the command runs.
 * The requesting entity is held as a GUID, so the constructor, Unpack and Serialize fill plain
 * fields, and Execute looks the entity up to reach its estate. Execute makes its checks first,
 * then charges the issuing player, then hands the request to the function in sm_pfnAddRequest,
 * which all instances share.
 */
#include "commands/PostJobAction.h"

#include "commands/ActionFields.h"
#include "entities/GameEntity.h"
#include "framework/LibraryStartup.h"
#include "placement/BuilderManager.h"
#include "players/Estate.h"
#include "players/Player.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(PostJobAction, Action, &g_TorvaneModule)

namespace
{
// A free function, because AddRequestFunction cannot hold a member function. It does not test
// pEstate: Execute has already returned when there is none.
void AddToEstateBoard(Estate* pEstate, const char* szDefinition, int32_t iCount, GameEntity* pOwner)
{
    pEstate->GetJobBoard().AddRequest(szDefinition, iCount, pOwner);
}
} // namespace

PostJobAction::AddRequestFunction PostJobAction::sm_pfnAddRequest = &AddToEstateBoard;

// A null name becomes an empty string, since std::string must not be built from a null pointer. A
// null owner becomes GUID 0, which Execute reports and drops.
PostJobAction::PostJobAction(GameEntity* pOwner, const char* szDefinition, int32_t iCount)
    : m_sDefinition(szDefinition ? szDefinition : ""), m_iCount(iCount),
      m_iOwnerGUID(pOwner ? static_cast<int64_t>(pOwner->GetUniqueID()) : 0)
{
}

void PostJobAction::Execute()
{
    GameEntity* pOwner = m_iOwnerGUID != 0 ? FindGameEntity(m_iOwnerGUID) : nullptr;
    if (!pOwner)
    {
        Vision::Error.Warning("PostJobAction::Execute : No owner!");
        return;
    }
    Estate* pEstate = pOwner->GetEstate();
    if (!pEstate)
        return;
    // Nothing is charged for a request the board would ignore.
    if (m_iCount <= 0)
    {
        Vision::Error.Warning("PostJobAction::Execute : Refused a job for '%s' with a count of %d",
                              m_sDefinition.c_str(), m_iCount);
        return;
    }
    const Player* pIssuer = GetIssuer();
    if (!pIssuer)
    {
        Vision::Error.Warning("PostJobAction::Execute : The command has no issuer; no job is posted");
        return;
    }
    Vision::Error.SystemMessage(
        "PostJobAction::Execute: Deducting unit build cost for '%s' from player ID: %d",
        m_sDefinition.c_str(), static_cast<int>(pIssuer->GetID()));
    // The issuer pays, whoever owns the entity. A failed deduction returns here, so no unpaid
    // request reaches the board.
    if (!BuilderManager::DeductResourceCost(pIssuer->GetID(), m_sDefinition.c_str(), 1.0f))
        return;
    if (sm_pfnAddRequest)
        sm_pfnAddRequest(pEstate, m_sDefinition.c_str(), m_iCount, pOwner);
    else
        Vision::Error.Warning("PostJobAction::Execute : '%s' has no job board; the job for '%s' is dropped",
                              pEstate->GetName().c_str(), m_sDefinition.c_str());
}

bool PostJobAction::Pack(PacketBuffer& buffer) const
{
    return ActionFields::PackRecord(*this, TYPE_ID, buffer, m_sDefinition, m_iCount, m_iOwnerGUID);
}

bool PostJobAction::Unpack(PacketBuffer& buffer)
{
    // Read into locals, so a short packet or an overlong name leaves this class's fields as they
    // were.
    std::string sDefinition;
    int32_t iCount = 0;
    int64_t iGUID = 0;
    if (!Action::Unpack(buffer) || !ActionFields::UnpackFields(buffer, sDefinition, iCount, iGUID))
        return false;
    // A name of 255 characters passes, one of 256 is refused.
    if (sDefinition.size() > MAX_NAME_LENGTH)
    {
        Vision::Error.Warning("PostJobAction::Unpack : Definition name longer than %d characters",
                              static_cast<int>(MAX_NAME_LENGTH));
        return false;
    }
    m_sDefinition = sDefinition;
    // Taken as it arrived: Execute refuses a count of zero or less.
    m_iCount = iCount;
    // Resolved now, as the lockstep reader does: a GUID that names no entity gives no owner.
    m_iOwnerGUID = FindGameEntity(iGUID) ? iGUID : 0;
    return true;
}

void PostJobAction::Serialize(VArchive& ar)
{
    Action::Serialize(ar);
    // Unlike Unpack, this does not resolve the GUID; Execute finds out whether the entity still
    // exists.
    ActionFields::SerializeFields(ar, ARCHIVE_VERSION, ActionFields::Versions_e::EXACTLY, m_sDefinition,
                                  m_iCount, m_iOwnerGUID);
}

VString PostJobAction::GetDebugText() const
{
    return VString::Printf("Job posted for %s (%d)", m_sDefinition.c_str(), m_iCount);
}
} // namespace TorvaneBase
