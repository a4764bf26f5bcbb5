#include "commands/TauntAction.h"

#include "commands/PacketBuffer.h"
#include "framework/LibraryStartup.h"
#include "nimbral/ScriptTools.h"
#include "vision/VArchive.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(TauntAction, Action, &g_TorvaneModule)

void TauntAction::Execute()
{
    Nimbral::ScriptTools::RunLuaScript(SCRIPT_PATH, "OnTaunt", false, "i", m_iTauntID);
}

bool TauntAction::Pack(PacketBuffer& buffer) const
{
    return buffer.Write(TYPE_ID) && Action::Pack(buffer) && buffer.Write(m_iTauntID);
}

bool TauntAction::Unpack(PacketBuffer& buffer)
{
    int32_t iTauntID = 0;
    if (!Action::Unpack(buffer) || !buffer.Read(iTauntID))
        return false;
    m_iTauntID = iTauntID;
    return true;
}

void TauntAction::Serialize(VArchive& ar)
{
    Action::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t iVersion = 0;
        ar >> iVersion;
        if (ar.IsFailed() || iVersion != ARCHIVE_VERSION)
            return;
        int32_t iTauntID = 0;
        ar >> iTauntID;
        if (!ar.IsFailed())
            m_iTauntID = iTauntID;
    }
    else
    {
        ar << ARCHIVE_VERSION << m_iTauntID;
    }
}

VString TauntAction::GetDebugText() const
{
    VString sText;
    sText.Format("Taunt %d", m_iTauntID);
    return sText;
}
} // namespace TorvaneBase
