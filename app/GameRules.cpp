/*
 * Sets up a new game's scenario and castle steward, then answers from the current scenario whether
 * the game is over and who won. Both queries cope with there being no scenario.
 */
#include "GameRules.h"

#include "nimbral/ScriptTools.h"
#include "players/Estate.h"
#include "players/EstateController.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioManager.h"
#include "vision/VScriptInstance.h"

namespace Runner
{
using namespace TorvaneBase;

void SetUpGameRules(Estate* pCastle)
{
    // Made before the null check, so a game without a castle still gets its scenario.
    ScenarioManager::sm_singleton.CreateNewGameScenario();
    if (!pCastle)
        return;
    VSmartPtr<VScriptInstance> script =
        Nimbral::ScriptTools::CreateScriptInstance("scripts/estate/steward.lua");
    if (!script)
        return;
    VSmartPtr<EstateController> steward = new EstateController();
    script->SetOwner(steward);
    steward->SetEstate(pCastle);
    steward->SetScriptInstance(script);
    steward->SetEnabled(true);
    pCastle->AddController(steward);
}

bool IsGameDecided()
{
    const Scenario* scenario = ScenarioManager::sm_singleton.GetCurrentScenario();
    return scenario && scenario->IsInactive();
}

Verdict_s GetVerdict()
{
    // Starts undecided ("" and -1) and stays so unless a script with GetWinner fills both fields.
    Verdict_s verdict;
    Scenario* scenario = ScenarioManager::sm_singleton.GetCurrentScenario();
    VScriptInstance* script = scenario ? scenario->GetScriptInstance() : nullptr;
    if (script && script->HasFunction("GetWinner"))
        script->CallFunction("GetWinner", "*>si", &verdict.m_sWinner, &verdict.m_iTick);
    return verdict;
}
} // namespace Runner
