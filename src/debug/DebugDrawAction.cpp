/*
 * Answers the debug drawing words the game adds to the framework's "dd" command and leaves the
 * others to the base class. The action is created through a hand-written type record, which names
 * the framework's class as its base and CreateObject as its factory.
 */
#include "debug/DebugDrawAction.h"

#include "framework/LibraryStartup.h"
#include "grid/Area.h"
#include "grid/Layer.h"
#include "pathfinding/PathFindingManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VType.h"

namespace TorvaneBase
{
// Written out: the macro cannot name a base inside another namespace.
VType DebugDrawAction::classDebugDrawAction("DebugDrawAction", &DebugDrawAction::CreateObject,
                                            static_cast<int>(sizeof(DebugDrawAction)),
                                            &Nimbral::DebugDrawAction::classDebugDrawAction,
                                            &g_TorvaneModule);
VTypedObject* DebugDrawAction::CreateObject()
{
    return new DebugDrawAction();
}

namespace
{
// The console's list shows this line; "dd help" prints the commands themselves.
VScriptActionRecord s_DebugDrawCommand(&g_TorvaneModule, DebugDrawAction::GetClassTypeId(), "dd",
                                       "['DEBUGDRAW': See debug draw help]");

void ShowLayer(Layer* pLayer, bool bShow)
{
    if (!pLayer)
        return;
    // The refresh runs on hiding as well; on showing, it comes first so that the overlay appears
    // with current contents.
    pLayer->UpdateDebugOverlay(Area(Location(0, 0), Location(Location::DIMENSION, Location::DIMENSION)));
    pLayer->SetDebugOverlayVisible(bShow);
}
} // namespace

int DebugDrawAction::Do(const VArgList& args)
{
    if (args.IsArgument(1, "layers"))
    {
        TerrainManager& terrain = TerrainManager::sm_singleton;
        if (args.IsArgument(2, "logic"))
            ShowLayer(terrain.GetLayer(TerrainManager::LAYER_LOGIC), args.GetBool(3));
        else if (args.IsArgument(2, "estate"))
            ShowLayer(terrain.GetLayer(TerrainManager::LAYER_ESTATE), args.GetBool(3));
        // Reached for an unknown layer name too: "dd layers foo true" changes nothing, but counts
        // as handled and does not go on to the framework.
        return 1;
    }
    if (args.IsArgument(1, "pathfinding"))
    {
        PathFindingManager& finder = PathFindingManager::sm_singleton;
        // Takes no on or off word: each call turns the present state round.
        finder.SetDebug(!finder.GetDebug());
        return 1;
    }
    return Nimbral::DebugDrawAction::Do(args);
}

void DebugDrawAction::PrintHelp()
{
    // The framework's lines come first, then the game's are added.
    Nimbral::DebugDrawAction::PrintHelp();
    VAction::Print("dd quadtree                 (qt)              - Toggles displaying quadtree.");
    VAction::Print("dd layers <logic/estate>\t<true/false>         - Sets layer debug rendering on/off.");
}
} // namespace TorvaneBase
