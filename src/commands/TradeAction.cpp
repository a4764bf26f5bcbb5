#include "commands/TradeAction.h"

#include "commands/PacketBuffer.h"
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
    return iEstateID >= 0 ? EstateManager::sm_instance.GetEstateFromID(static_cast<uint32_t>(iEstateID))
                          : nullptr;
}
} // namespace

void TradeAction::Execute()
{
    // An unknown estate still reaches the script, as none: the script decides.
    Estate* pEstate = FindEstate(m_iEstateID);
    Nimbral::ScriptTools::RunLuaScript(SCRIPT_PATH, m_bBuying ? "OnBuyResource" : "OnSellResource", false,
                                       "oiib", pEstate, m_iResource, m_iAmount, m_bScriptFlag);
}

bool TradeAction::Pack(PacketBuffer& buffer) const
{
    return buffer.Write(TYPE_ID) && Action::Pack(buffer) && buffer.Write(m_iEstateID) &&
           buffer.Write(m_iResource) && buffer.Write(m_iAmount) && buffer.Write(m_bScriptFlag) &&
           buffer.Write(m_bBuying);
}

bool TradeAction::Unpack(PacketBuffer& buffer)
{
    int32_t iEstateID = 0, iResource = 0, iAmount = 0;
    bool bScriptFlag = false, bBuying = false;
    if (!Action::Unpack(buffer) || !buffer.Read(iEstateID) || !buffer.Read(iResource) ||
        !buffer.Read(iAmount) || !buffer.Read(bScriptFlag) || !buffer.Read(bBuying))
        return false;
    m_iEstateID = iEstateID;
    m_iResource = iResource;
    m_iAmount = iAmount;
    m_bScriptFlag = bScriptFlag;
    m_bBuying = bBuying;
    return true;
}

void TradeAction::Serialize(VArchive& ar)
{
    Action::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t iVersion = 0;
        ar >> iVersion;
        if (ar.IsFailed() || iVersion != ARCHIVE_VERSION)
            return;
        int32_t iEstateID = 0, iResource = 0, iAmount = 0;
        bool bScriptFlag = false, bBuying = false;
        ar >> iEstateID >> iResource >> iAmount >> bScriptFlag >> bBuying;
        if (ar.IsFailed())
            return;
        m_iEstateID = iEstateID;
        m_iResource = iResource;
        m_iAmount = iAmount;
        m_bScriptFlag = bScriptFlag;
        m_bBuying = bBuying;
    }
    else
    {
        ar << ARCHIVE_VERSION << m_iEstateID << m_iResource << m_iAmount << m_bScriptFlag << m_bBuying;
    }
}

VString TradeAction::GetDebugText() const
{
    const Estate* pEstate = FindEstate(m_iEstateID);
    VString sText;
    sText.Format("'%s' %s %d of resource %d", pEstate ? pEstate->GetName().c_str() : "UNKNOWN",
                 m_bBuying ? "buying" : "selling", m_iAmount, m_iResource);
    return sText;
}
} // namespace TorvaneBase
