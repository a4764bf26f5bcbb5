#include "PlayerCommands.h"

#include "commands/ActionManager.h"
#include "commands/BuildAction.h"
#include "commands/ChatAction.h"
#include "commands/DeleteAction.h"
#include "commands/EntityAction.h"
#include "commands/PostJobAction.h"
#include "commands/RepairAction.h"
#include "commands/ScriptParameterAction.h"
#include "commands/TauntAction.h"
#include "commands/TradeAction.h"
#include "commands/WallAction.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/WallDefinition.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/SimulationManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"

#include <cstring>

namespace Runner
{
namespace
{
using namespace TorvaneBase;

constexpr uint32_t DEFENDER = 1;
constexpr uint32_t ATTACKER = 2;
// Estates of the sample game: the castle (0) and the camp (1).
constexpr uint32_t CASTLE = 0;
constexpr uint32_t CAMP = 1;

// The first member of the estate made from the definition, or none.
GameEntity* FindMember(uint32_t iEstateID, const char* szDefinition)
{
    Estate* pEstate = EstateManager::sm_instance.GetEstateFromID(iEstateID);
    if (!pEstate)
        return nullptr;
    for (GameEntity* pEntity : pEstate->GetMembers())
        if (pEntity->GetDefinition() && pEntity->GetDefinition()->GetName() == szDefinition)
            return pEntity;
    return nullptr;
}

int64_t GUIDOf(const GameEntity* pEntity)
{
    return pEntity ? static_cast<int64_t>(pEntity->GetUniqueID()) : 0;
}

BuildAction* Build(uint32_t iEstateID, const char* szDefinition, float x, float y)
{
    VisVector_cl position(x, y, 0.0f);
    position.z = TerrainManager::sm_singleton.GetHeightAtPosition(position);
    const int64_t iGUID = BuildAction::GenerateGUID();
    GameEntityDefinition* pDefinition = GameEntityManager::sm_singleton.GetDefinition(szDefinition);
    if (iGUID < 0 || !pDefinition)
        return nullptr;
    return new BuildAction(EstateManager::sm_instance.GetEstateFromID(iEstateID), iGUID, pDefinition,
                           position, VisVector_cl(), nullptr, nullptr, nullptr);
}

// A wall along the points, drawn as the wall tool draws: fresh names from the builder's counters.
WallAction* Wall(uint32_t iEstateID, const char* szDefinition,
                 std::initializer_list<std::pair<float, float>> points)
{
    GameEntityDefinition* pDefinition = GameEntityManager::sm_singleton.GetDefinition(szDefinition);
    if (!pDefinition || !pDefinition->IsOfType(WallDefinition::GetClassTypeId()))
        return nullptr;
    WallChanges changes;
    changes.SetDefinition(static_cast<WallDefinition*>(pDefinition));
    int64_t iPrevious = -1;
    for (const auto& [x, y] : points)
    {
        WallChanges::PointChange point;
        point.m_iID = WallChanges::sm_iBuilderPointCounter++;
        VisVector_cl position(x, y, 0.0f);
        position.z = TerrainManager::sm_singleton.GetHeightAtPosition(position);
        point.m_vPosition = WallVector_s(position);
        changes.AddPointChange(point);
        if (iPrevious >= 0)
        {
            WallChanges::LineChange line;
            line.m_iID = WallChanges::sm_iBuilderLineCounter++;
            line.m_iFirstPoint = iPrevious;
            line.m_iSecondPoint = point.m_iID;
            changes.AddLineChange(line);
        }
        iPrevious = point.m_iID;
    }
    return new WallAction(changes, EstateManager::sm_instance.GetEstateFromID(iEstateID), szDefinition);
}

// The command a lord issues on the tick, if any.
Action* CommandOn(uint32_t iTick, uint32_t& iIssuer)
{
    switch (iTick)
    {
    case 200:
        iIssuer = DEFENDER;
        return Build(CASTLE, "Farm", 4600.0f, 2200.0f);
    case 300:
        iIssuer = ATTACKER;
        return Build(CAMP, "Farm", 9000.0f, 10800.0f);
    case 500:
        iIssuer = DEFENDER;
        return new TradeAction(CASTLE, 1, 20, false, true);
    case 600:
        iIssuer = ATTACKER;
        return new ChatAction("Your walls will fall, \"Defender\" \\o/", false);
    case 700:
        iIssuer = DEFENDER;
        return new ChatAction("Hold the gate!", true);
    case 800:
        iIssuer = ATTACKER;
        return new TauntAction(2);
    case 1000:
        iIssuer = DEFENDER;
        return new RepairAction(GUIDOf(FindMember(CASTLE, "Keep")));
    case 1200:
        iIssuer = ATTACKER;
        return new TradeAction(CAMP, 2, 10, false, false);
    case 1400:
        iIssuer = DEFENDER;
        return new PostJobAction(FindMember(CASTLE, "Stockpile"), "Peasant", 2);
    case 1600:
    {
        // Two forest plantings on one cell: the second is cleared at once.
        iIssuer = ATTACKER;
        BuildAction* pAction = Build(CAMP, "Forest", 8050.0f, 9050.0f);
        if (pAction)
            pAction->AddItem(new BuildAction::Data(
                BuildAction::GenerateGUID(), GameEntityManager::sm_singleton.GetDefinition("Forest"),
                VisVector_cl(8100.0f, 9100.0f, 0.0f), VisVector_cl(), nullptr, nullptr, nullptr));
        return pAction;
    }
    case 1700:
        iIssuer = DEFENDER;
        return Build(CASTLE, "Moat", 2500.0f, 1300.0f);
    case 1800:
        iIssuer = DEFENDER;
        return new ScriptParameterAction(EstateManager::sm_instance.GetEstateFromID(CASTLE), "alert", 1.0f);
    case 1900:
        // The attacker's palisade before the camp.
        iIssuer = ATTACKER;
        return Wall(CAMP, "StoneWallStraight",
                    {{8800.0f, 9400.0f}, {8800.0f, 10200.0f}, {9200.0f, 10600.0f}});
    case 2000:
        iIssuer = DEFENDER;
        return new EntityAction(GUIDOf(FindMember(CASTLE, "Keep")), 1);
    case 2200:
        iIssuer = ATTACKER;
        return new DeleteAction(GUIDOf(FindMember(CAMP, "Farm")));
    default:
        return nullptr;
    }
}

class LordsCommands : public IVisCallbackHandler_cl
{
public:
    uint32_t m_iOnlyPlayer = 0;
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override
    {
        if (!pData || pData->m_pSender != &Nimbral::FrameworkCallbacks::OnSimulationTick)
            return;
        uint32_t iIssuer = 0;
        VSmartPtr<Action> spAction = CommandOn(Nimbral::SimulationManager::Instance().GetCurrentTick(), iIssuer);
        // Every machine makes the command (so machine-local counters stay alike); the issuer's
        // alone submits it.
        if (!spAction || (m_iOnlyPlayer != 0 && iIssuer != m_iOnlyPlayer))
            return;
        Action* pAction = spAction;
        pAction->SetIssuer(PlayerManager::sm_singleton.GetPlayerFromID(iIssuer));
        ActionManager::Instance().AddAction(pAction);
    }
};

LordsCommands g_LordsCommands;
} // namespace

void StartLordsCommands(uint32_t iOnlyPlayer)
{
    g_LordsCommands.m_iOnlyPlayer = iOnlyPlayer;
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(&g_LordsCommands);
}

void StopLordsCommands()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(&g_LordsCommands);
}
} // namespace Runner
