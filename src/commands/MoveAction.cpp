#include "commands/MoveAction.h"

#include "commands/PacketBuffer.h"
#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(MoveAction, Action, &g_TorvaneModule)

bool MoveAction::Pack(PacketBuffer& buffer) const
{
    bool bOK = buffer.Write(TYPE_ID) && Action::Pack(buffer) && buffer.WriteVector(m_vTarget) &&
               buffer.Write(static_cast<uint32_t>(m_GUIDs.size()));
    for (int64_t iGUID : m_GUIDs)
        bOK = bOK && buffer.Write(iGUID);
    return bOK && buffer.Write(m_iValue) && buffer.Write(m_bFlag);
}

bool MoveAction::Unpack(PacketBuffer& buffer)
{
    VisVector_cl vTarget;
    uint32_t iCount = 0;
    if (!Action::Unpack(buffer) || !buffer.ReadVector(vTarget) || !buffer.ReadCount(iCount, 8))
        return false;
    std::vector<int64_t> guids(iCount);
    for (int64_t& iGUID : guids)
        if (!buffer.Read(iGUID))
            return false;
    uint16_t iValue = 0;
    bool bFlag = false;
    if (!buffer.Read(iValue) || !buffer.Read(bFlag))
        return false;
    m_vTarget = vTarget;
    m_GUIDs.insert(m_GUIDs.end(), guids.begin(), guids.end());
    m_iValue = iValue;
    m_bFlag = bFlag;
    return true;
}

void MoveAction::Serialize(VArchive& ar)
{
    Action::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t iVersion = 0;
        ar >> iVersion;
        if (ar.IsFailed() || iVersion <= 0)
            return;
        const uint32_t iCount = ar.ReadCount(8);
        for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
        {
            int64_t iGUID = 0;
            ar >> iGUID;
            if (!ar.IsFailed())
                m_GUIDs.push_back(iGUID);
        }
        ar >> m_vTarget >> m_iValue >> m_bFlag;
    }
    else
    {
        ar << ARCHIVE_VERSION << static_cast<uint32_t>(m_GUIDs.size());
        for (int64_t iGUID : m_GUIDs)
            ar << iGUID;
        ar << m_vTarget << m_iValue << m_bFlag;
    }
}

VString MoveAction::GetDebugText() const
{
    VString sText;
    sText.Format("Move to (%f, %f)", static_cast<double>(m_vTarget.x), static_cast<double>(m_vTarget.y));
    return sText;
}
} // namespace TorvaneBase
