#pragma once
// A battle at scale on the bundled map, as the benchmark plays it and the tests that compare its
// ticks over worker counts play a smaller one: N soldiers a side, spearmen and archers in turn,
// the defender's in the southern third and the attacker's in the northern third, each sent on
// foot to the mirrored point in the other third.

#include "actors/Actor.h"
#include "actors/ChoreStack.h"
#include "actors/GotoPositionChore.h"
#include "assets/AnimationManager.h"
#include "entities/ConditionManager.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "entities/Scan.h"
#include "entities/ScannerComponent.h"
#include "nimbral/GameManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "players/Team.h"
#include "players/TeamManager.h"
#include "terrain/TerrainManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace BattleSetup
{
using namespace TorvaneBase;

// As the runner arms a soldier (its script will once scripts make scans).
inline void ArmSoldier(GameEntity* pEntity)
{
    Player* pOwner = pEntity->GetPlayer();
    ScannerComponent* pScanner = pEntity->GetScanner();
    if (!pOwner || !pScanner)
        return;
    const bool bArcher = pEntity->IsInGroup("Ranged");
    VSmartPtr<Scan> spScan = new Scan(bArcher ? "EnemiesInRange" : "Intruders");
    spScan->SetFunction(bArcher ? "OnEnemyInRange" : "OnIntruder");
    spScan->SetMaxRange(bArcher ? 3000.0f : 1500.0f);
    spScan->SetTestTypes(static_cast<int32_t>(bArcher ? Scan::ON_ENTER | Scan::ON_EXIT | Scan::ON_STAY
                                                      : Scan::ON_ENTER | Scan::ON_EXIT));
    spScan->AddGroupFilter("Soldier", bArcher ? GameEntityManager::ALL : GameEntityManager::CLOSEST);
    const std::string sCondition = "NOT_OWNED_BY(" + std::to_string(pOwner->GetID()) + ")";
    spScan->SetCondition(ConditionManager::sm_singleton.CreateCondition(sCondition.c_str()));
    pScanner->AddScan(spScan, bArcher ? 20 : 10);
    pScanner->SetScansEnabled(true);
}

// As the runner gives a soldier its gaits and a march: walking on its kind's walk, standing on
// its idle, and a go-to chore that counts as arrived within 50 units.
inline void MarchSoldier(Actor* pActor, const VisVector_cl& vTarget)
{
    const std::string sPrefix = "Units." + pActor->GetDefinition()->GetName() + ".";
    AnimationManager& animations = AnimationManager::sm_singleton;
    pActor->AddGait(static_cast<int32_t>(animations.GetDefinitionID((sPrefix + "Walk").c_str())), 1.2f, false,
                    false, -1);
    pActor->AddGait(static_cast<int32_t>(animations.GetDefinitionID((sPrefix + "Idle").c_str())), 0.0f, false,
                    false, -1);
    pActor->SetGait(0, false);
    pActor->SetIdle(1, false);
    VSmartPtr<GotoPositionChore> spMarch = new GotoPositionChore(vTarget, 0, true, 50.0f);
    pActor->GetChoreStack()->Push(spMarch, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
}

// The map, the two lords in their teams with an estate each, the runner's buildings, and the
// soldiers: row by row over each side's third, a grid as dense as the count asks.
// The game must have been started on the bundled sample game. Each side stands in one of fParts
// equal parts of the map's height: of three, a third lies between the armies.
inline bool SetUpBattle(int iPerSide, bool bScans, float fParts = 3.0f)
{
    Nimbral::GameManager& manager = Nimbral::GameManager::Instance();
    if (!manager.LoadWorld("castle"))
        return false;
    Player* pDefender = PlayerManager::sm_singleton.CreatePlayer("Defender", VColorRef(0, 0, 255));
    Player* pAttacker = PlayerManager::sm_singleton.CreatePlayer("Attacker", VColorRef(255, 0, 0));
    TeamManager::sm_singleton.CreateTeam("Defenders")->AddMember(pDefender);
    TeamManager::sm_singleton.CreateTeam("Attackers")->AddMember(pAttacker);
    Estate* pCastle = EstateManager::sm_instance.CreateEstate();
    Estate* pCamp = EstateManager::sm_instance.CreateEstate();
    pDefender->AddEstate(pCastle);
    pAttacker->AddEstate(pCamp);
    manager.SetFirstStateFlag(true);
    struct Placement
    {
        const char* m_szDefinition;
        float m_fX, m_fY;
        Estate* m_pEstate;
    };
    const Placement buildings[] = {
        {"Keep", 3200, 2600, pCastle},          {"Stockpile", 2400, 2000, pCastle}, {"Farm", 4200, 1800, pCastle},
        {"WoodcuttersHut", 2000, 3400, pCastle}, {"Barracks", 9600, 10400, pCamp},  {"Stockpile", 10200, 10900, pCamp},
        {"Gatehouse", 3200, 1500, pCastle},
    };
    TerrainManager& terrain = TerrainManager::sm_singleton;
    for (const Placement& p : buildings)
    {
        VisVector_cl vPosition(p.m_fX, p.m_fY, 0.0f);
        vPosition.z = terrain.GetHeightAtPosition(vPosition);
        if (GameEntity* pEntity = GameEntityManager::sm_singleton.Create(p.m_szDefinition, vPosition, VisVector_cl()))
            pEntity->AddToWorld(p.m_pEstate);
    }
    // Each side's third, less the margin a unit keeps from the map's edge.
    const float fMinX = terrain.GetMin().x + Actor::WORLD_MARGIN, fMaxX = terrain.GetMax().x - Actor::WORLD_MARGIN;
    const float fHeight = terrain.GetMax().y - terrain.GetMin().y;
    const float fMinY = terrain.GetMin().y + Actor::WORLD_MARGIN;
    const float fMaxY = terrain.GetMin().y + fHeight / fParts;
    const float fSpacing = std::sqrt((fMaxX - fMinX) * (fMaxY - fMinY) / static_cast<float>(iPerSide));
    const int iColumns = std::max(1, static_cast<int>((fMaxX - fMinX) / fSpacing));
    for (int i = 0; i < iPerSide; ++i)
        for (int iSide = 0; iSide < 2; ++iSide)
        {
            const float fX = fMinX + fSpacing * (0.5f + static_cast<float>(i % iColumns));
            const float fY = fMinY + fSpacing * (0.5f + static_cast<float>(i / iColumns));
            // The attacker's soldiers mirror the defender's across the map's middle.
            const float fMirrorY = terrain.GetMax().y - (fY - terrain.GetMin().y);
            VisVector_cl vPosition(fX, iSide == 0 ? fY : fMirrorY, 0.0f);
            vPosition.z = terrain.GetHeightAtPosition(vPosition);
            const char* szKind = i % 2 == 0 ? "Spearman" : "Archer";
            GameEntity* pEntity = GameEntityManager::sm_singleton.Create(szKind, vPosition, VisVector_cl());
            if (!pEntity || !pEntity->IsOfType(Actor::GetClassTypeId()))
            {
                std::fprintf(stderr, "battle: soldier %d of side %d could not be made\n", i, iSide);
                return false;
            }
            pEntity->AddToWorld(iSide == 0 ? pCastle : pCamp);
            pEntity->SetStatic(false);
            if (bScans)
                ArmSoldier(pEntity);
            MarchSoldier(static_cast<Actor*>(pEntity), VisVector_cl(fX, iSide == 0 ? fMirrorY : fY, 0.0f));
        }
    manager.SetFirstStateFlag(false);
    return manager.NewGame();
}
} // namespace BattleSetup
