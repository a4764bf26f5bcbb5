#include "commands/EntityAction.h"

#include "commands/PacketBuffer.h"
#include "entities/GameEntity.h"
#include "framework/LibraryStartup.h"
#include "nimbral/ScriptTools.h"
#include "vision/VArchive.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(EntityAction, Action, &g_TorvaneModule)

void EntityAction::Execute()
{
    GameEntity* pEntity = GetEntity();
    if (!pEntity)
        return;
    VScriptInstance* pScript = Nimbral::ScriptTools::GetScriptInstance(pEntity, "GetScriptInstance", false);
    if (pScript && pScript->HasFunction("OnAction"))
        pScript->CallFunction("OnAction", "*o", this);
}

bool EntityAction::Pack(PacketBuffer& buffer) const
{
    return buffer.Write(TYPE_ID) && Action::Pack(buffer) && buffer.Write(m_iGUID) &&
           buffer.Write(m_iCommandID);
}

bool EntityAction::Unpack(PacketBuffer& buffer)
{
    int64_t iGUID = 0;
    int32_t iCommandID = 0;
    if (!Action::Unpack(buffer) || !buffer.Read(iGUID) || !buffer.Read(iCommandID))
        return false;
    m_iGUID = iGUID;
    m_iCommandID = iCommandID;
    return true;
}

void EntityAction::Serialize(VArchive& ar)
{
    Action::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t iVersion = 0;
        ar >> iVersion;
        if (ar.IsFailed() || iVersion <= 0)
            return;
        int64_t iGUID = 0;
        int32_t iCommandID = 0;
        ar >> iGUID >> iCommandID;
        if (ar.IsFailed())
            return;
        m_iGUID = iGUID;
        m_iCommandID = iCommandID;
    }
    else
    {
        ar << ARCHIVE_VERSION << m_iGUID << m_iCommandID;
    }
}

VString EntityAction::GetDebugText() const
{
    VString sText;
    sText.Format("Entity action with id %d", m_iCommandID);
    return sText;
}
} // namespace TorvaneBase
