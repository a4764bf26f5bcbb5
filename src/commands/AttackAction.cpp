#include "commands/AttackAction.h"

#include "commands/PacketBuffer.h"
#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(AttackAction, Action, &g_TorvaneModule)

namespace
{
bool WriteList(PacketBuffer& buffer, const std::vector<int64_t>& guids)
{
    bool bOK = buffer.Write(static_cast<uint32_t>(guids.size()));
    for (int64_t iGUID : guids)
        bOK = bOK && buffer.Write(iGUID);
    return bOK;
}

bool ReadList(PacketBuffer& buffer, std::vector<int64_t>& guids)
{
    uint32_t iCount = 0;
    if (!buffer.ReadCount(iCount, 8))
        return false;
    guids.resize(iCount);
    for (int64_t& iGUID : guids)
        if (!buffer.Read(iGUID))
            return false;
    return true;
}
} // namespace

bool AttackAction::Pack(PacketBuffer& buffer) const
{
    return buffer.Write(TYPE_ID) && Action::Pack(buffer) && WriteList(buffer, m_Attackers) &&
           WriteList(buffer, m_Targets);
}

bool AttackAction::Unpack(PacketBuffer& buffer)
{
    std::vector<int64_t> attackers, targets;
    if (!Action::Unpack(buffer) || !ReadList(buffer, attackers) || !ReadList(buffer, targets))
        return false;
    m_Attackers.insert(m_Attackers.end(), attackers.begin(), attackers.end());
    m_Targets.insert(m_Targets.end(), targets.begin(), targets.end());
    return true;
}

void AttackAction::Serialize(VArchive& ar)
{
    Action::Serialize(ar);
    int32_t iVersion = 0;
    if (ar.IsLoading())
        ar >> iVersion;
    else
        ar << iVersion;
}
} // namespace TorvaneBase
