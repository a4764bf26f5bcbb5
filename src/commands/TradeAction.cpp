/*
 * Carries an estate's purchase or sale of a resource as plain values and, when run, hands them to
 * the trade script. The estate travels as an ID and is looked up afresh at each use, so no pointer
 * is held in between.
 */
#include "commands/TradeAction.h"

#include "commands/ActionFields.h"
#include "framework/LibraryStartup.h"
#include "nimbral/ScriptTools.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "vision/VArchive.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(TradeAction, Action, &g_TorvaneModule)

namespace
{
Estate* FindEstate(int32_t iEstateID)
{
    // -1 cast to unsigned would ask for estate 4294967295, so a negative ID is answered with none
    // before the cast.
    return iEstateID >= 0 ? EstateManager::sm_instance.GetEstateFromID(static_cast<uint32_t>(iEstateID))
                          : nullptr;
}
} // namespace

void TradeAction::Execute()
{
    // An unknown estate still reaches the script, as none: the script decides.
    Estate* pEstate = FindEstate(m_iEstateID);
    // m_bBuying only picks the function and is not among the arguments, so the script tells the
    // direction by which function is called.
    Nimbral::ScriptTools::RunLuaScript(SCRIPT_PATH, m_bBuying ? "OnBuyResource" : "OnSellResource", false,
                                       "oiib", pEstate, m_iResource, m_iAmount, m_bScriptFlag);
}

bool TradeAction::Pack(PacketBuffer& buffer) const
{
    return ActionFields::PackRecord(*this, TYPE_ID, buffer, m_iEstateID, m_iResource, m_iAmount,
                                    m_bScriptFlag, m_bBuying);
}

bool TradeAction::Unpack(PacketBuffer& buffer)
{
    // Must name the members in Pack's order: exchanging resource and amount, both int32, would go
    // unnoticed.
    return ActionFields::UnpackRecord(*this, buffer, m_iEstateID, m_iResource, m_iAmount, m_bScriptFlag,
                                      m_bBuying);
}

void TradeAction::Serialize(VArchive& ar)
{
    Action::Serialize(ar);
    ActionFields::SerializeFields(ar, ARCHIVE_VERSION, ActionFields::Versions_e::EXACTLY, m_iEstateID,
                                  m_iResource, m_iAmount, m_bScriptFlag, m_bBuying);
}

VString TradeAction::GetDebugText() const
{
    const Estate* pEstate = FindEstate(m_iEstateID);
    return VString::Printf("'%s' %s %d of resource %d", pEstate ? pEstate->GetName().c_str() : "UNKNOWN",
                           m_bBuying ? "buying" : "selling", m_iAmount, m_iResource);
}
} // namespace TorvaneBase
