/*
 * Turns placement decisions into entities on the simulation tick and carries them between machines
 * and into archives. A command starts from the constructor, or from Unpack or Serialize, which
 * rebuild items by definition name and the estate by ID; Execute then walks the items, charging,
 * creating, applying the map rules and connecting each in that order. The logic layer's forest and
 * moat bits outlive the command, so an earlier placement decides whether a later one in the same
 * cell survives. Execution may change an item's stored position, which is why both written forms
 * go through GetIssuedPosition.
 */
#include "commands/BuildAction.h"

#include "commands/ActionFields.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "framework/LibraryStartup.h"
#include "grid/Location.h"
#include "grid/LogicLayer.h"
#include "nimbral/EntityManager.h"
#include "nimbral/ScriptTools.h"
#include "os/CRuntime.h"
#include "placement/BuilderManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "walls/WallConnection.h"

#include <algorithm>
#include <cmath>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(BuildAction, Action, &g_TorvaneModule)

VisCallback_cl BuildAction::OnEntityBuilt;

namespace
{
constexpr const char* INPUT_MODE_SCRIPT = "scripts/interface/cb_input_mode_definitions.lua";

// The cell of a world position, as the map rules compute it: both truncations.
Location RuleCell(const VisVector_cl& vPosition)
{
    // The fraction goes first, then the quotient is cut toward zero: were a cell 100 units wide,
    // 250.7 would become 250, then 2.5, then cell 2. Values just below zero therefore land in cell
    // 0, not -1.
    const float fSize = Location::SIZE;
    return Location(static_cast<int16_t>(static_cast<int32_t>(std::trunc(vPosition.x)) / fSize),
                    static_cast<int16_t>(static_cast<int32_t>(std::trunc(vPosition.y)) / fSize));
}

// A flag test that treats cells off the grid as unflagged, so the rules never read off the map.
bool IsFlaggedOnGrid(const Layer& layer, const Location& cell, int64_t iMask)
{
    return cell.IsValidMapLocation() && layer.And(cell, iMask);
}

// A cell coordinate of a world position that cannot fit the grid's 16-bit cells counts as off
// the map: it is mapped to -1 rather than wrapped onto a real cell.
bool FitsGrid(const VisVector_cl& vPosition)
{
    // Must hold before RuleCell is called, because its casts to integers are undefined for values
    // out of range. A NaN fails both comparisons and is refused too.
    const float fLimit = 32767.0f * Location::SIZE;
    return std::fabs(vPosition.x) < fLimit && std::fabs(vPosition.y) < fLimit;
}
} // namespace

BuildAction::Data::Data(int64_t iGUID, GameEntityDefinition* pDefinition, const VisVector_cl& vPosition,
                        const VisVector_cl& vOrientation, GameEntity* pParent, const char* szCallback,
                        const char* szCallbackArgument)
    : m_spDefinition(pDefinition), m_vPosition(vPosition), m_vOrientation(vOrientation), m_iGUID(iGUID),
      m_wpParent(pParent)
{
    // A std::string may not be assigned from a null pointer, so null leaves the text empty;
    // Execute reads an empty callback name as no script to run.
    if (szCallback)
        m_sCallbackName = szCallback;
    if (szCallbackArgument)
        m_sCallbackArgument = szCallbackArgument;
}

BuildAction::BuildAction(Estate* pEstate, int64_t iGUID, GameEntityDefinition* pDefinition,
                         const VisVector_cl& vPosition, const VisVector_cl& vOrientation, GameEntity* pParent,
                         const char* szCallback, const char* szCallbackArgument)
{
    SetEstate(pEstate);
    AddItem(new Data(iGUID, pDefinition, vPosition, vOrientation, pParent, szCallback, szCallbackArgument));
}

void BuildAction::SetEstate(Estate* pEstate)
{
    // Pointer and flag change together: an empty weak pointer alone cannot tell a command that
    // never had an estate, which still builds, from one whose estate has gone, which must not.
    m_wpEstate = pEstate;
    m_bHasEstate = pEstate != nullptr;
}

void BuildAction::ResolveEstate(uint32_t iEstateID)
{
    // The reserved ID is tested before the lookup, so it never reaches the estate manager.
    SetEstate(iEstateID != NO_ESTATE_ID ? EstateManager::sm_instance.GetEstateFromID(iEstateID) : nullptr);
}

// Works in two phases: a limited number of random draws, then an ordered walk that is certain to
// find a free value if one exists.
int64_t BuildAction::GenerateGUID()
{
    const Nimbral::EntityManager& entities = Nimbral::EntityManager::Instance();
    int iValue = 0;
    for (int i = 0; i < GUID_DRAW_TRIES; ++i)
    {
        iValue = OS::Rand();
        if (!entities.SearchEntityByGUID(static_cast<uint64_t>(iValue)))
            return iValue;
    }
    // Nearly everything is taken: walk on from the last draw through every value once.
    for (int i = 1; i <= OS::RAND_MAXIMUM + 1; ++i)
    {
        // The modulo wraps the walk past the top: from a last draw of 32760, step 10 gives 32770 %
        // 32768 = 2. The final step, 32768, comes back to the draw itself, so no value is missed.
        const int iCandidate = (iValue + i) % (OS::RAND_MAXIMUM + 1);
        if (!entities.SearchEntityByGUID(static_cast<uint64_t>(iCandidate)))
            return iCandidate;
    }
    Vision::Error.Warning(
        "BuildAction::GenerateGUID : Every GUID from 0 to %d is taken; nothing can be placed",
        OS::RAND_MAXIMUM);
    return -1;
}

bool BuildAction::IsOnMap(const VisVector_cl& vPosition)
{
    // The tests are written as conditions that must hold, so a NaN, for which each comparison is
    // false, is refused without a check of its own. Height plays no part.
    const float fSide = static_cast<float>(Location::DIMENSION) * Location::SIZE;
    return vPosition.x >= 0.0f && vPosition.x < fSide && vPosition.y >= 0.0f && vPosition.y < fSide;
}

// Picks the rule by the exact definition name; other entities pass through untouched. Each rule
// lets one entity of its kind claim a cell by setting a bit, so the bit has to be tested before it
// is set. Runs after creation and before the entity joins the world.
bool BuildAction::ApplyMapRules(Data& item, GameEntity* pEntity)
{
    const std::string& sName = item.m_spDefinition->GetName();
    const bool bForest = sName == "Forest";
    const bool bMoat = sName == "Moat";
    if (!bForest && !bMoat)
        return true;
    TerrainManager& terrain = TerrainManager::sm_singleton;
    LogicLayer* pLogic = terrain.GetLogicLayer();
    const VisVector_cl vPosition = pEntity->GetPosition();
    if (!pLogic || !FitsGrid(vPosition))
        return true;
    const Location cell = RuleCell(vPosition);
    // Off the grid there is no cell to flag: the entity stays as placed and no rule applies.
    if (!cell.IsValidMapLocation())
        return true;
    const int64_t iBit = bForest ? LOGIC_FOREST : LOGIC_MOAT;
    // The cell already has this kind: the new entity is removed, and false makes Execute skip the
    // world, wall and script steps for it. Forest and moat use separate bits, so one does not
    // block the other.
    if (pLogic->And(cell, iBit))
    {
        GameEntityManager::sm_singleton.Remove(pEntity, true, 0, false);
        return false;
    }
    if (bForest)
    {
        pLogic->Flag(cell, LOGIC_FOREST, true);
        return true;
    }

    pEntity->SetPosition(vPosition.x, vPosition.y, vPosition.z - MOAT_SINK);
    // Read once, before any digging. Every point below is lowered relative to this one height, so
    // the order of the loops does not affect the trench.
    const float fHeight = terrain.GetHeightAtPosition(pEntity->GetPosition());
    // Set before the neighbour walk, so that the centre cell (i = j = 0) counts as moat and is dug
    // even when it stands alone.
    pLogic->Flag(cell, LOGIC_MOAT, true);
    const float fCornerX = static_cast<float>(cell.x) * Location::SIZE;
    const float fCornerY = static_cast<float>(cell.y) * Location::SIZE;
    for (int i = -1; i <= 1; ++i)
    {
        for (int j = -1; j <= 1; ++j)
        {
            // At the map's edge this may be -1 or one past the last cell; IsFlaggedOnGrid answers
            // false there, so no trench is dug for it.
            const Location neighbour(static_cast<int16_t>(cell.x + i), static_cast<int16_t>(cell.y + j));
            bool bTakesPart = IsFlaggedOnGrid(*pLogic, neighbour, LOGIC_MOAT);
            if (bTakesPart && i != 0 && j != 0)
            {
                // A diagonal joins only through two moat cells, so the trench never cuts a corner.
                bTakesPart =
                    IsFlaggedOnGrid(*pLogic, Location(cell.x, static_cast<int16_t>(cell.y + j)),
                                    LOGIC_MOAT) &&
                    IsFlaggedOnGrid(*pLogic, Location(static_cast<int16_t>(cell.x + i), cell.y), LOGIC_MOAT);
            }
            if (!bTakesPart)
                continue;
            for (int k = -1; k <= 1; ++k)
            {
                for (int l = -1; l <= 1; ++l)
                {
                    // Sample points lie 50 units apart around the cell's corner, not its middle,
                    // and adjoining cells share some of them. Depth depends only on the distance
                    // to that corner, so a shared point gets the same height each time.
                    const float fX =
                        fCornerX + static_cast<float>(i) * 100.0f + static_cast<float>(k) * 50.0f;
                    const float fY =
                        fCornerY + static_cast<float>(j) * 100.0f + static_cast<float>(l) * 50.0f;
                    const float fDX = fX - fCornerX;
                    const float fDY = fY - fCornerY;
                    // The floor of 50 avoids a division by zero at the corner itself and caps the
                    // depth. At 50 or nearer the ground drops 300 / 50 * 50 + 35 = 335 below
                    // fHeight, at 100 it drops 185, at 150 it drops 135.
                    const float fDistance = std::max(std::sqrt(fDX * fDX + fDY * fDY), 50.0f);
                    terrain.SetTerrainHeightAtPoint(VisVector_cl(fX, fY, 0.0f),
                                                    fHeight - (300.0f / fDistance * 50.0f + 35.0f));
                }
            }
        }
    }
    // Saved the first time only, since later m_vPosition is already the sunken one. An entity
    // standing at z 500 leaves m_vPosition at 410 while GetIssuedPosition still returns 500.
    if (!item.m_bLowered)
    {
        item.m_vIssuedPosition = item.m_vPosition;
        item.m_bLowered = true;
    }
    item.m_vPosition = pEntity->GetPosition();
    return true;
}

// A missing issuer or a lost estate stops the whole command; a problem with a single item skips
// that item alone, and the walk goes on.
void BuildAction::Execute()
{
    Vision::Error.SystemMessage("BuildAction::Execute()");
    Player* pIssuer = GetIssuer();
    if (!pIssuer)
    {
        Vision::Error.Warning("BuildAction::Execute : The command has no issuer; nothing is built");
        return;
    }
    Estate* pEstate = GetEstate();
    // Without the flag, a command that never had an estate would be refused here too; such a
    // command goes on and hands a null estate to AddToWorld.
    if (m_bHasEstate && !pEstate)
    {
        Vision::Error.Warning("BuildAction::Execute : The target estate no longer exists; nothing is built");
        return;
    }
    const uint32_t iIssuerID = pIssuer->GetID();
    // Guards the builder's placement state, which is updated only on the machine whose local
    // player issued the command. The simulation steps must not depend on it, or machines would
    // diverge.
    const bool bLocalIssuer = pIssuer == PlayerManager::sm_singleton.GetLocalPlayer();

    EntityBuiltCallbackDataObject built(&OnEntityBuilt);
    // By index: a script called below may not add items, but a copy of the references keeps the
    // walk safe whatever the scripts do with the command.
    const std::vector<VSmartPtr<Data>> items = m_Items;
    for (size_t iIndex = 0; iIndex < items.size(); ++iIndex)
    {
        Vision::Error.SystemMessage("Building item in list: %d", static_cast<int>(iIndex));
        Data& item = *items[iIndex];
        // An item without definition can be neither charged nor made.
        if (!item.m_spDefinition)
            continue;
        const std::string sName = item.m_spDefinition->GetName();
        if (!IsOnMap(item.m_vPosition))
        {
            Vision::Error.Warning("BuildAction::Execute : Item %d ('%s') lies off the map at (%.1f, %.1f); "
                                  "not built",
                                  static_cast<int>(iIndex), sName.c_str(), static_cast<double>(item.m_vPosition.x),
                                  static_cast<double>(item.m_vPosition.y));
            continue;
        }
        // The charge comes before creation, so an item the issuer cannot be charged for never
        // exists. A later item still gets its own attempt.
        if (!BuilderManager::DeductResourceCost(iIssuerID, sName.c_str(), 1.0f))
            continue;
        GameEntity* pEntity = GameEntityManager::sm_singleton.Create(item.m_spDefinition, item.m_vPosition,
                                                                     item.m_vOrientation);
        if (!pEntity)
            continue;
        // Recorded before the map rules run, because they may remove the entity and end this pass
        // through the loop.
        built.m_Entities.emplace_back(pEntity);
        if (!ApplyMapRules(item, pEntity))
            continue;
        pEntity->AddToWorld(pEstate);
        pEntity->CreateWallConnections();
        if (bLocalIssuer)
            BuilderManager::SetEntityPlaceCompleted(iIssuerID, sName.c_str());
        // Comes last, so the script receives an entity that is already in the world with its wall
        // connections made.
        if (!item.m_sCallbackName.empty())
            Nimbral::ScriptTools::RunLuaScript(INPUT_MODE_SCRIPT, item.m_sCallbackName.c_str(), false, "os",
                                               pEntity, item.m_sCallbackArgument);
    }
    // Done once after the walk, even when every item was skipped.
    if (bLocalIssuer)
        BuilderManager::SetBuilderLocked(false);
    // Fires on each machine that reaches this point, whoever issued the command, and the entity
    // list may be empty.
    OnEntityBuilt.TriggerCallbacks(&built);
}

bool BuildAction::Pack(PacketBuffer& buffer) const
{
    // The count goes out before the items because Unpack needs it to know how many to read. After
    // a failed write, bOK keeps the remaining fields from being written.
    bool bOK = ActionFields::PackRecord(*this, TYPE_ID, buffer, static_cast<uint32_t>(m_Items.size()));
    for (const VSmartPtr<Data>& spItem : m_Items)
    {
        const std::string sDefinition = spItem->m_spDefinition ? spItem->m_spDefinition->GetName() : "";
        bOK = bOK && ActionFields::PackFields(buffer, sDefinition, spItem->m_iGUID,
                                              spItem->GetIssuedPosition(), spItem->m_vOrientation,
                                              spItem->m_sCallbackName, spItem->m_sCallbackArgument);
    }
    // An estate that has gone since submission is written like no estate at all.
    const Estate* pEstate = GetEstate();
    return bOK && ActionFields::PackField(buffer, pEstate ? pEstate->GetID() : NO_ESTATE_ID);
}

bool BuildAction::Unpack(PacketBuffer& buffer)
{
    if (!Action::Unpack(buffer))
        return false;
    uint32_t iCount = 0;
    // The count is read against the smallest item, 35 bytes, before reserve allocates room for
    // that many.
    if (!buffer.ReadCount(iCount, MIN_ITEM_BYTES))
        return false;
    // Items gather in a local list, so a failure partway releases them and leaves m_Items as it
    // was.
    std::vector<VSmartPtr<Data>> items;
    items.reserve(iCount);
    for (uint32_t i = 0; i < iCount; ++i)
    {
        std::string sDefinition, sCallback, sArgument;
        int64_t iGUID = 0;
        VisVector_cl vPosition, vOrientation;
        if (!ActionFields::UnpackFields(buffer, sDefinition, iGUID, vPosition, vOrientation, sCallback,
                                        sArgument))
            return false;
        // A length of 255 passes and 256 refuses the whole record, not just the item.
        if (sDefinition.size() > MAX_NAME_LENGTH || sCallback.size() > MAX_NAME_LENGTH ||
            sArgument.size() > MAX_NAME_LENGTH)
        {
            Vision::Error.Warning("BuildAction::Unpack : A name of item %u is longer than %d characters",
                                  static_cast<unsigned>(i), static_cast<int>(MAX_NAME_LENGTH));
            return false;
        }
        // Only the name travels, so the definition is looked up on this machine. The parent is not
        // part of the record and stays null.
        items.emplace_back(new Data(iGUID, GameEntityManager::sm_singleton.GetDefinition(sDefinition),
                                    vPosition, vOrientation, nullptr, sCallback.c_str(), sArgument.c_str()));
    }
    uint32_t iEstateID = 0;
    if (!ActionFields::UnpackField(buffer, iEstateID))
        return false;
    // Only a whole record changes the command.
    m_Items.insert(m_Items.end(), items.begin(), items.end());
    ResolveEstate(iEstateID);
    return true;
}

void BuildAction::Serialize(VArchive& ar)
{
    Action::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t iVersion = 0;
        ar >> iVersion;
        // Version 0 or below ends reading here, leaving the command without items from the
        // archive.
        if (ar.IsFailed() || iVersion <= 0)
            return;
        // Two vectors, a GUID and three string lengths at the least.
        const uint32_t iCount = ar.ReadCount(12 + 12 + 8 + 3);
        for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
        {
            std::string sDefinition, sCallback, sArgument;
            VisVector_cl vPosition, vOrientation;
            int64_t iGUID = 0;
            // The order differs from the packet: here the GUID follows the two vectors. It must
            // match the writing branch below field for field.
            ar >> sDefinition >> vPosition >> vOrientation >> iGUID >> sCallback >> sArgument;
            if (ar.IsFailed())
                return;
            AddItem(new Data(iGUID, GameEntityManager::sm_singleton.GetDefinition(sDefinition), vPosition,
                             vOrientation, nullptr, sCallback.c_str(), sArgument.c_str()));
        }
        uint32_t iEstateID = NO_ESTATE_ID;
        ar >> iEstateID;
        if (!ar.IsFailed())
            ResolveEstate(iEstateID);
    }
    else
    {
        ar << ARCHIVE_VERSION << static_cast<uint32_t>(m_Items.size());
        for (const VSmartPtr<Data>& spItem : m_Items)
        {
            // The issued position is written, so a moat saved after it ran does not sink a second
            // time when the loaded command runs.
            ar << (spItem->m_spDefinition ? spItem->m_spDefinition->GetName() : std::string())
               << spItem->GetIssuedPosition() << spItem->m_vOrientation << spItem->m_iGUID
               << spItem->m_sCallbackName << spItem->m_sCallbackArgument;
        }
        const Estate* pEstate = GetEstate();
        ar << (pEstate ? pEstate->GetID() : NO_ESTATE_ID);
    }
}

// Joins the names in item order: a tower and a moat would read "Build Tower - Build Moat". Without
// items the text is empty.
VString BuildAction::GetDebugText() const
{
    VString sText;
    for (size_t i = 0; i < m_Items.size(); ++i)
    {
        const GameEntityDefinition* pDefinition = m_Items[i]->m_spDefinition;
        const char* szName = pDefinition ? pDefinition->GetName().c_str() : "Unit";
        if (i == 0)
            sText.Format("Build %s", szName);
        else
        {
            // Formatted into a second string because sText is itself an argument; writing into it
            // directly would overwrite the text being read.
            VString sNext;
            sNext.Format("%s - Build %s", sText.AsChar(), szName);
            sText = sNext;
        }
    }
    return sText;
}
} // namespace TorvaneBase
