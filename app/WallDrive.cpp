#include "WallDrive.h"

#include "RunnerOutput.h"
#include "nimbral/InputManager.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "placement/BuilderManager.h"
#include "placement/WallBuilder.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VScriptInstance.h"
#include "vision/VScriptLua.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisVector.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

namespace Runner
{
namespace
{
using namespace TorvaneBase;

// One frame's input, or a look at the tool after the frame before.
struct Step_s
{
    enum Kind_e
    {
        MOVE,       // the mouse to m_vAt
        LEFT_DOWN,  //
        LEFT_UP,    //
        IS_DRAWING, // the start click began a line
        WAS_SENT,   // the end click sent the segment
    };
    Kind_e m_eKind;
    VisVector_cl m_vAt;
};

enum class Phase_e
{
    OFF,
    ARMED,   // waiting for its tick
    DRAWING, // segments to go
};

struct Drive_s
{
    Phase_e m_ePhase = Phase_e::OFF;
    uint32_t m_iEstateID = 0;
    std::vector<VisVector_cl> m_Points; // handed over by the HUD
    bool m_bPointsGiven = false;
    size_t m_iNextSegment = 0;
    std::deque<Step_s> m_Steps;
    uint32_t m_iLastStepTick = UINT32_MAX;
    int m_iSent = 0;
    bool m_bFailed = false;
};

Drive_s g_Drive;

WallBuilder* Tool()
{
    return dynamic_cast<WallBuilder*>(BuilderManager::sm_singleton.GetCurrentBuilder());
}

// RunnerMouse.DrawWallLine(points): the line the runner's mouse is to draw, as a table of two
// Vector3 or more (at most MAX_WALL_POINTS). Returns true when the mouse took it: a drive is
// waiting for a line and every entry is a finite vector.
int RunnerMouseDrawWallLine(lua_State* L)
{
    if (!lua_istable(L, 1))
        return luaL_argerror(L, 1, "Expected a table of Vector3");
    const int iCount = static_cast<int>(lua_objlen(L, 1));
    bool bTaken = g_Drive.m_ePhase == Phase_e::ARMED && !g_Drive.m_bPointsGiven && iCount >= 2 &&
                  iCount <= MAX_WALL_POINTS;
    std::vector<VisVector_cl> points;
    for (int i = 1; bTaken && i <= iCount; ++i)
    {
        lua_rawgeti(L, 1, i);
        VisVector_cl v;
        bTaken = LUA_GetValue(L, -1, v);
        lua_pop(L, 1);
        points.push_back(v);
    }
    if (bTaken)
    {
        g_Drive.m_Points = std::move(points);
        g_Drive.m_bPointsGiven = true;
    }
    lua_pushboolean(L, bTaken);
    return 1;
}

void PutToolAway()
{
    if (Tool())
    {
        BuilderManager::sm_singleton.StopBuilding();
        BuilderManager::sm_singleton.SetMode(BuilderManager::MODE_NONE);
    }
}

void Fail(const char* szWhy)
{
    const size_t i = g_Drive.m_iNextSegment > 0 ? g_Drive.m_iNextSegment - 1 : 0;
    const VisVector_cl a = i < g_Drive.m_Points.size() ? g_Drive.m_Points[i] : VisVector_cl();
    const VisVector_cl b = i + 1 < g_Drive.m_Points.size() ? g_Drive.m_Points[i + 1] : a;
    std::printf(
        "torvane: the wall tool %s the segment from (%.0f, %.0f) to (%.0f, %.0f) on tick %u (cause %d)\n",
        szWhy, a.x, a.y, b.x, b.y, Nimbral::SimulationManager::Instance().GetCurrentTick(),
        static_cast<int>(BaseBuilder::GetLastBuildTestFailureCause()));
    std::fflush(stdout);
    g_Drive.m_bFailed = true;
    g_Drive.m_Steps.clear();
    g_Drive.m_ePhase = Phase_e::OFF;
    PutToolAway();
}

// The frames of one segment: onto its start, click, along it, click at its end.
void QueueSegment(const VisVector_cl& a, const VisVector_cl& b)
{
    std::deque<Step_s>& steps = g_Drive.m_Steps;
    steps.push_back({Step_s::MOVE, a});
    steps.push_back({Step_s::LEFT_DOWN, a});
    steps.push_back({Step_s::LEFT_UP, a});
    steps.push_back({Step_s::IS_DRAWING, a});
    const VisVector_cl d = b - a;
    const int iMoves = std::max(1, static_cast<int>(std::ceil(d.GetLength() / MOUSE_STEP)));
    for (int i = 1; i <= iMoves; ++i)
        steps.push_back({Step_s::MOVE, a + d * (static_cast<float>(i) / static_cast<float>(iMoves))});
    steps.push_back({Step_s::LEFT_DOWN, b});
    steps.push_back({Step_s::LEFT_UP, b});
    steps.push_back({Step_s::WAS_SENT, b});
}

void AskForWalls()
{
    Estate* pEstate = EstateManager::sm_instance.GetEstateFromID(g_Drive.m_iEstateID);
    VScriptInstance* pScript =
        pEstate ? Nimbral::ScriptTools::GetScriptInstance(pEstate, "WallDrive", false) : nullptr;
    if (pScript && pScript->HasFunction("DrawWalls"))
    {
        VSmartPtr<VScriptInstance> keep(pScript);
        pScript->CallFunction("DrawWalls", "*");
    }
    if (!g_Drive.m_bPointsGiven || !Tool())
    {
        Say("torvane: the castle asked for no walls\n");
        g_Drive.m_ePhase = Phase_e::OFF;
        PutToolAway();
        return;
    }
    g_Drive.m_ePhase = Phase_e::DRAWING;
}
} // namespace

void RegisterRunnerMouse()
{
    static const luaL_Reg FUNCTIONS[] = {
        {"DrawWallLine", &RunnerMouseDrawWallLine},
        {nullptr, nullptr},
    };
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    luaL_register(L, "RunnerMouse", FUNCTIONS);
    lua_pop(L, 1);
}

void StartWallDrive(Estate* pEstate)
{
    StopWallDrive();
    if (!pEstate)
        return;
    g_Drive = Drive_s();
    g_Drive.m_iEstateID = pEstate->GetID();
    g_Drive.m_ePhase = Phase_e::ARMED;
}

bool IsWallDriveActive()
{
    return g_Drive.m_ePhase != Phase_e::OFF;
}

int GetWallDriveSegmentsSent()
{
    return g_Drive.m_iSent;
}

bool HasWallDriveFailed()
{
    return g_Drive.m_bFailed;
}

void StopWallDrive()
{
    if (g_Drive.m_ePhase == Phase_e::OFF)
        return;
    g_Drive.m_ePhase = Phase_e::OFF;
    g_Drive.m_Steps.clear();
    PutToolAway();
}

void StepWallDrive()
{
    Drive_s& drive = g_Drive;
    if (drive.m_ePhase == Phase_e::ARMED)
    {
        if (Nimbral::SimulationManager::Instance().GetCurrentTick() >= WALL_DRIVE_TICK)
            AskForWalls();
        return;
    }
    if (drive.m_ePhase != Phase_e::DRAWING)
        return;
    // One step a tick: a frame that ran none (waiting on the peers) moves nothing.
    const uint32_t iTick = Nimbral::SimulationManager::Instance().GetCurrentTick();
    if (iTick == drive.m_iLastStepTick)
        return;
    drive.m_iLastStepTick = iTick;
    // A segment starts on the graph that shows the one before: the tool is locked until then.
    if (BuilderManager::IsBuilderLocked())
        return;
    if (!Tool())
    {
        Fail("was put away during");
        return;
    }
    if (drive.m_Steps.empty())
    {
        if (drive.m_iNextSegment + 1 >= drive.m_Points.size())
        {
            Say("torvane: the castle's walls were drawn: %d segments by tick %u\n", drive.m_iSent,
                Nimbral::SimulationManager::Instance().GetCurrentTick());
            drive.m_ePhase = Phase_e::OFF;
            PutToolAway();
            return;
        }
        QueueSegment(drive.m_Points[drive.m_iNextSegment], drive.m_Points[drive.m_iNextSegment + 1]);
        ++drive.m_iNextSegment;
    }
    // The looks take no frame of their own: they read what the frame before did.
    while (!drive.m_Steps.empty())
    {
        const Step_s step = drive.m_Steps.front();
        drive.m_Steps.pop_front();
        Nimbral::InputManager& input = Nimbral::InputManager::Instance();
        switch (step.m_eKind)
        {
        case Step_s::MOVE:
        {
            // Headless, the view looks down at 45 degrees from the south: the ground point
            // (x, y, z) shows at the screen point (x, y - z).
            const float z = TerrainManager::sm_singleton.GetHeightAtPosition(step.m_vAt);
            input.QueueMousePosition(step.m_vAt.x, step.m_vAt.y - z);
            return;
        }
        case Step_s::LEFT_DOWN:
            input.QueueState(Nimbral::InputManager::INPUT_MOUSE_LEFT, true);
            return;
        case Step_s::LEFT_UP:
            input.QueueState(Nimbral::InputManager::INPUT_MOUSE_LEFT, false);
            return;
        case Step_s::IS_DRAWING:
            if (!Tool()->IsLineInProgress())
            {
                Fail("refused the start of");
                return;
            }
            break;
        case Step_s::WAS_SENT:
            if (Tool()->IsLineInProgress())
            {
                Fail("refused the end of");
                return;
            }
            ++drive.m_iSent;
            break;
        }
    }
}
} // namespace Runner
