/*
 * Holds a drawn set of wall changes with the estate and wall definition it is for, and on
 * execution charges the issuing player before committing the set. The estate is held weakly and
 * crosses packets and archives as an ID, which ResolveEstate turns back into the game's own
 * object. Both forms carry the change set in the layout of WallChanges::Write and Read, so a
 * change there alters the archives as well as the packets.
 */
#include "commands/WallAction.h"

#include "commands/ActionFields.h"
#include "framework/LibraryStartup.h"
#include "placement/BuilderManager.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "walls/WallManager.h"

#include <vector>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(WallAction, Action, &g_TorvaneModule)

WallAction::WallAction(const WallChanges& changes, Estate* pEstate, const char* szWallDefinition)
    : m_sWallDefinition(szWallDefinition ? szWallDefinition : ""), m_Changes(changes), m_wpEstate(pEstate)
{
}

void WallAction::ResolveEstate(uint32_t iEstateID)
{
    m_wpEstate = iEstateID != NO_ESTATE_ID ? EstateManager::sm_instance.GetEstateFromID(iEstateID) : nullptr;
}

void WallAction::Execute()
{
    Estate* pEstate = GetEstate();
    const Player* pIssuer = GetIssuer();
    if (pEstate && !pIssuer)
        Vision::Error.Warning("WallAction::Execute : The command has no issuer; no wall is built");
    if (pEstate && pIssuer)
    {
        const float fCost = m_Changes.GetTotalLength() * WallChanges::RESOURCE_COST_PER_LENGTH;
        Vision::Error.SystemMessage(
            "WallAction::Execute: Deducting unit build cost for '%s' from player ID: %d",
            m_sWallDefinition.c_str(), static_cast<int>(pIssuer->GetID()));
        // Payment comes first: when it is refused nothing is committed, and the lock below is
        // released all the same.
        if (BuilderManager::DeductResourceCost(pIssuer->GetID(), m_sWallDefinition.c_str(), fCost))
        {
            // The commit consumes the set it is given; the command keeps its own for the history.
            WallChanges changes = m_Changes;
            WallManager::m_sInstance.CommitChanges(changes, pEstate, true);
        }
    }
    // Whoever issued it and whatever came of it: the tool may place again.
    BuilderManager::SetBuilderLocked(false);
}

bool WallAction::Pack(PacketBuffer& buffer) const
{
    const Estate* pEstate = GetEstate();
    // PackRecord is given no fields here; the change set has its own Write and must come before
    // the ID and the name, the order in which Unpack reads.
    return ActionFields::PackRecord(*this, TYPE_ID, buffer) && m_Changes.Write(buffer) &&
           ActionFields::PackFields(buffer, pEstate ? pEstate->GetID() : NO_ESTATE_ID, m_sWallDefinition);
}

bool WallAction::Unpack(PacketBuffer& buffer)
{
    if (!Action::Unpack(buffer))
        return false;
    // Read into locals, so that a packet refused part way leaves the estate, the definition and
    // the changes of this command as they were.
    WallChanges changes;
    if (!changes.Read(buffer))
        return false;
    uint32_t iEstateID = 0;
    std::string sDefinition;
    if (!ActionFields::UnpackFields(buffer, iEstateID, sDefinition))
        return false;
    if (sDefinition.size() > MAX_NAME_LENGTH)
    {
        Vision::Error.Warning("WallAction::Unpack : Wall definition name longer than %d characters",
                              static_cast<int>(MAX_NAME_LENGTH));
        return false;
    }
    m_Changes = changes;
    ResolveEstate(iEstateID);
    m_sWallDefinition = sDefinition;
    return true;
}

void WallAction::Serialize(VArchive& ar)
{
    Action::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t iVersion = 0;
        ar >> iVersion;
        // Version 1 ends here, with nothing of its own after the number.
        if (ar.IsFailed() || iVersion < 2)
            return;
        if (iVersion == 2)
        {
            ReadVersion2(ar);
            return;
        }
        int32_t iEstateID = -1;
        std::string sDefinition;
        ar >> iEstateID >> sDefinition;
        if (ar.IsFailed())
            return;
        WallChanges changes;
        // The count in front lets the packed bytes be lifted out whole and then parsed by the same
        // Read that serves packets.
        const uint32_t iBytes = ar.ReadCount(1);
        std::vector<uint8_t> bytes(iBytes);
        if (iBytes > 0 && !ar.Read(bytes.data(), bytes.size()))
            return;
        PacketBuffer buffer;
        if (!buffer.CopyFrom(bytes.data(), static_cast<int32_t>(bytes.size())) || !changes.Read(buffer))
        {
            ar.Fail("WallAction::Serialize : Damaged wall change set");
            return;
        }
        // -1 from the archive becomes 0xFFFFFFFF in the cast, which is NO_ESTATE_ID, so a command
        // saved without an estate loads without one.
        ResolveEstate(static_cast<uint32_t>(iEstateID));
        m_sWallDefinition = sDefinition;
        m_Changes = changes;
    }
    else
    {
        const Estate* pEstate = GetEstate();
        ar << ARCHIVE_VERSION << (pEstate ? static_cast<int32_t>(pEstate->GetID()) : -1) << m_sWallDefinition;
        PacketBuffer buffer;
        buffer.Resize(64);
        m_Changes.Write(buffer);
        // Written after the packing, since the size is known only then; the loader needs it before
        // the bytes.
        ar << static_cast<uint32_t>(buffer.GetSize());
        if (buffer.GetSize() > 0)
            ar.Write(buffer.GetData(), static_cast<size_t>(buffer.GetSize()));
    }
}

void WallAction::ReadVersion2(VArchive& ar)
{
    // The reference stands before the name in the stream, so it has to be read first, though only
    // its ID is used.
    const Estate* pRead = ar.ReadObject<Estate>();
    std::string sDefinition;
    ar >> sDefinition;
    if (ar.IsFailed())
        return;
    // An estate the archive made afresh is a copy of the game's estate of that ID, not an
    // estate of the game: the command is aimed at the game's own, none when the game has none.
    m_wpEstate = pRead ? EstateManager::sm_instance.GetEstateFromID(pRead->GetID()) : nullptr;
    m_sWallDefinition = sDefinition;
    m_Changes = WallChanges();
}

VString WallAction::GetDebugText() const
{
    return VString::Printf("Wall build action (wall lines: %d added) (wall points: %d added)",
                           static_cast<int>(m_Changes.GetLineChanges().size()),
                           static_cast<int>(m_Changes.GetPointChanges().size()));
}
} // namespace TorvaneBase
