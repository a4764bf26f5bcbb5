/*
 * Records what a test command does in a shared journal and gives each test fresh managers. The
 * fixture registers the command's module and type ID and clears the singletons before a test, then
 * undoes this afterwards. In between, tests hand commands to the action manager, and RunTick
 * drives it for one tick. The live count, moved by the command's constructors and destructor, is
 * checked at the very end to catch a command that something still holds.
 */
#include "CommandTestSupport.h"

#include "players/Player.h"
#include "vision/VColor.h"

using namespace TorvaneBase;

namespace CommandTest
{
constinit VModule g_CommandTestModule("CommandTest", "tests", "command test classes", 1);

V_IMPLEMENT_DYNCREATE(TestAction, Action, &g_CommandTestModule)

std::vector<std::string>& Journal()
{
    static std::vector<std::string> s_Journal;
    return s_Journal;
}

int& LiveCount()
{
    static int s_iCount = 0;
    return s_iCount;
}

void TestAction::Execute()
{
    // The field starts at 0xFFFFFFFF, so 0 here means "executed without issuer" and not "not
    // executed".
    m_iExecutedIssuerID = GetIssuer() ? GetIssuer()->GetID() : 0;
    Journal().push_back(m_sName);
    // The submitted command has an empty m_sSubmitOnExecute of its own, so the chain ends after
    // one step.
    if (!m_sSubmitOnExecute.empty())
        ActionManager::Instance().AddAction(new TestAction(m_sSubmitOnExecute.c_str()));
}

void TestAction::OnQueuedFrame()
{
    Action::OnQueuedFrame();
    Journal().push_back(m_sName + ":frame");
}

bool TestAction::Pack(PacketBuffer& buffer) const
{
    // The type ID goes first. Unpack does not read it, so the caller must have consumed it already
    // to pick the class.
    if (!buffer.Write(TYPE_ID) || !Action::Pack(buffer))
        return false;
    bool bOK = buffer.Write(m_iValue) && buffer.WriteString(m_sName.c_str());
    bOK = bOK && buffer.Write(static_cast<uint32_t>(m_GUIDs.size()));
    for (uint64_t iGUID : m_GUIDs)
        bOK = bOK && buffer.Write(iGUID);
    return bOK;
}

bool TestAction::Unpack(PacketBuffer& buffer)
{
    if (!Action::Unpack(buffer))
        return false;
    uint32_t iCount = 0;
    // The 8 is the size of one GUID: a count the remaining bytes cannot hold fails here, before
    // the resize allocates for it.
    if (!buffer.Read(m_iValue) || !buffer.ReadString(m_sName) || !buffer.ReadCount(iCount, 8))
        return false;
    m_GUIDs.resize(iCount);
    for (uint64_t& iGUID : m_GUIDs)
        if (!buffer.Read(iGUID))
            return false;
    return true;
}

void TestAction::Serialize(VArchive& ar)
{
    Action::Serialize(ar);
    // Both branches must keep the same field order. The GUIDs are left out, so they survive Pack
    // but not the archive.
    if (ar.IsLoading())
        ar >> m_iValue >> m_sName;
    else
        ar << m_iValue << m_sName;
}

VString TestAction::GetDebugText() const
{
    VString s;
    s.Format("Test %s %d", m_sName.c_str(), m_iValue);
    return s;
}

bool TestAction::CanMerge(const Action* pOther) const
{
    const TestAction* pTest = pOther && pOther->IsOfType(TestAction::GetClassTypeId())
                                  ? static_cast<const TestAction*>(pOther)
                                  : nullptr;
    return m_bMergeable && pTest && pTest->m_bMergeable;
}

void TestAction::Merge(Action* pOther)
{
    // The cast is unchecked and relies on CanMerge having accepted pOther.
    m_iValue += static_cast<TestAction*>(pOther)->m_iValue;
}

void CommandFixture::SetUp()
{
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    Vision::GetTypeManager().RegisterModule(&g_CommandTestModule);
    ASSERT_TRUE(Action::RegisterTypeID(TestAction::TYPE_ID, TestAction::GetClassTypeId()));
    Journal().clear();
    PlayerManager::sm_singleton.Reset();
    ActionManager::Instance().ClearLists();
    SteamManager::ms_instance.SetNetworkPeer(nullptr);
    SyncLog::Instance().Reset();
    Nimbral::GameManager::Instance().Reset();
    Nimbral::SimulationManager::Instance().Reset();
}

void CommandFixture::TearDown()
{
    ActionManager::Instance().ClearLists();
    SteamManager::ms_instance.SetNetworkPeer(nullptr);
    PlayerManager::sm_singleton.Reset();
    SyncLog::Instance().Reset();
    Action::UnregisterTypeID(TestAction::TYPE_ID);
    Vision::GetTypeManager().UnregisterModule(&g_CommandTestModule);
    Vision::GetTypeManager().UnregisterModule(&g_TorvaneModule);
    // Checked after the lists are cleared, so queued commands are already released and do not
    // count as leaks.
    EXPECT_EQ(LiveCount(), 0) << "a test command leaked";
}

NetworkPeer& CommandFixture::StartNetworkGame()
{
    auto pPeer = std::make_unique<NetworkPeer>();
    pPeer->SetState(NetworkPeer::STATE_IN_GAME);
    // Taken before the move, which leaves pPeer null. The reference is good only as long as the
    // manager keeps this peer.
    NetworkPeer& peer = *pPeer;
    SteamManager::ms_instance.SetNetworkPeer(std::move(pPeer));
    return peer;
}

void CommandFixture::RunTick(uint32_t iTick)
{
    Nimbral::SimulationManager::Instance().SetCurrentTick(iTick);
    Nimbral::ScopedSimulationTick inTick;
    ActionManager::Instance().RunSimulationTick();
}

Player* CommandFixture::AddPlayer(const char* szName)
{
    return PlayerManager::sm_singleton.CreatePlayer(szName, VColorRef(255, 0, 0, 255));
}
} // namespace CommandTest
