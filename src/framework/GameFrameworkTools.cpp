// GameFramework's tools: the developer menu, the profiler's elements, the height at a position
// and the trace under the mouse.

#include "entities/EntitySelectionManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "entities/SpatialTestInfo.h"
#include "framework/GameFramework.h"
#include "grid/LineOfSightManager.h"
#include "nimbral/FileManager.h"
#include "nimbral/GUIManager.h"
#include "nimbral/InputManager.h"
#include "nimbral/StringUtils.h"
#include "pathfinding/FormationMovementOrder.h"
#include "terrain/TerrainManager.h"
#include "vision/VisError.h"
#include "vision/VisTraceLineInfo.h"
#include "vision/VisionEngine.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace TorvaneBase
{
namespace
{
// Buildings farther than this from the point asked about are not traced.
constexpr float BUILDING_SEARCH_RANGE = 5000.0f;
// Vertical traces start this far above the point; mouse rays reach this far.
constexpr float TRACE_LENGTH = 100000.0f;
// The engine's profiling node that holds the per-frame work.
constexpr int ENGINE_FRAME_NODE = 297;

// Gathers the candidates for the two traces below. The range test is two-dimensional, so a
// building's height above or below the point does not exclude it.
std::vector<GameEntity*> BuildingsNear(const VisVector_cl& vPoint)
{
    std::vector<GameEntity*> buildings;
    SpatialTestInfo info;
    info.m_vPoint = vPoint;
    info.m_iDimension = SpatialTestInfo::TEST_2D;
    info.SetMaxRange(BUILDING_SEARCH_RANGE);
    GameEntityTest test;
    GameEntityManager::sm_singleton.GetEntitiesSpatial(buildings, "Building", info, test,
                                                       GameEntityManager::ALL);
    return buildings;
}

// Left squared because comparing distances needs no root; TraceLineFromMouse takes the root itself
// where it needs a true length.
float DistanceSquared(const VisVector_cl& a, const VisVector_cl& b)
{
    const VisVector_cl d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The next group element after this one in document order, or null.
const tinyxml2::XMLElement* NextGroup(const tinyxml2::XMLElement* pGroup)
{
    // Going down before going sideways gives document order. With group A holding B, and C
    // following A, the walk is A, B, C: B has neither child nor sibling, so the loop climbs to A
    // and finds C.
    if (const tinyxml2::XMLElement* pChild = pGroup->FirstChildElement("group"))
        return pChild;
    for (const tinyxml2::XMLElement* pAt = pGroup; pAt;
         pAt = pAt->Parent() ? pAt->Parent()->ToElement() : nullptr)
    {
        if (const tinyxml2::XMLElement* pSibling = pAt->NextSiblingElement("group"))
            return pSibling;
        // Only groups nest: an element that is not a group ends the climb.
        const tinyxml2::XMLElement* pParent = pAt->Parent() ? pAt->Parent()->ToElement() : nullptr;
        // Tested before the climb, so the siblings of an element that is not a group are never
        // searched. A top-level group has no parent element and ends the walk here too.
        if (!pParent || std::string(pParent->Name()) != "group")
            return nullptr;
    }
    return nullptr;
}
} // namespace

// Fills the developer menu with buttons for the direct children of the named group. It returns
// false when the file can't be read or parsed, begins with a declaration, or has no such group. It
// adds to whatever buttons are there; SetDevMenuGroup clears them first.
bool GameFramework::LoadDefinitionXML(const char* szGroupName)
{
    const Nimbral::FileManager& files = Nimbral::FileManager::Instance();
    const std::string sPath = files.ResolveAbsolutePath(DEV_MENU_FILE);
    std::string sText;
    tinyxml2::XMLDocument document;
    if (!files.ReadFile(DEV_MENU_FILE, sText) ||
        document.Parse(sText.data(), sText.size()) != tinyxml2::XML_SUCCESS)
    {
        Vision::Error.Warning("GameFramework::LoadDefinitionXML : Unable to open file '%s'; Aborting Load",
                              sPath.c_str());
        return false;
    }
    const tinyxml2::XMLNode* first = document.FirstChild();
    if (first && first->ToDeclaration())
    {
        // The groups are read from the document's first node on: a declaration there hides
        // them all. Say so instead of an empty menu without a word.
        Vision::Error.Warning("GameFramework::LoadDefinitionXML : '%s' begins with an XML declaration; "
                              "its groups are not read",
                              DEV_MENU_FILE);
        return false;
    }
    const std::string sWanted = szGroupName ? szGroupName : "";
    const tinyxml2::XMLElement* pGroup = document.FirstChildElement("group");
    // Names are compared without regard to case and the first match in document order wins, so a
    // later group of the same name is not reached. A group without a name attribute is compared as
    // an empty name.
    while (pGroup && !Nimbral::StringUtils::EqualsNoCase(
                         pGroup->Attribute("name") ? pGroup->Attribute("name") : "", sWanted.c_str()))
        pGroup = NextGroup(pGroup);
    if (!pGroup)
        return false;
    for (const tinyxml2::XMLElement* pChild = pGroup->FirstChildElement(); pChild;
         pChild = pChild->NextSiblingElement())
    {
        // Without the movie the children are passed over and the function still returns true: the
        // result tells that the group was found, not that buttons were added.
        Nimbral::ScaleformMovie* pMovie = Nimbral::GUIManager::Instance().GetMovie(DEV_MENU_MOVIE);
        if (!pMovie)
            continue;
        const std::string sKind = pChild->Name();
        const char* szName = pChild->Attribute("name") ? pChild->Attribute("name") : "";
        if (sKind == "building")
            pMovie->Invoke("AddBuildingButton", "%s,%s", szName, szName);
        else if (sKind == "group")
            pMovie->Invoke("AddGroupButton", "%s,%s", szName, szName);
        else if (sKind == "actor")
        {
            // A missing or unreadable number stays 0. For the name "Guard" and number 5 the label
            // is "Guard x 5", while the plain name and the 5 are passed separately.
            int iNumber = 0;
            pChild->QueryIntAttribute("number", &iNumber);
            const std::string sLabel = std::string(szName) + " x " + std::to_string(iNumber);
            pMovie->Invoke("AddActorButton", "%s,%s,%d", sLabel.c_str(), szName, iNumber);
        }
    }
    return true;
}

void GameFramework::SetDevMenuGroup(const char* szGroupName)
{
    if (IsReducedMode())
        return;
    Nimbral::ScaleformMovie* pMovie = Nimbral::GUIManager::Instance().GetMovie(DEV_MENU_MOVIE);
    if (!pMovie)
        return;
    // The old buttons go before the new group is looked up, so a name that matches no group leaves
    // the menu empty.
    pMovie->Invoke("RemoveAllButtons", "%s", "");
    LoadDefinitionXML(szGroupName);
}

void GameFramework::InitProfiling()
{
    Nimbral::Framework::InitProfiling();
    GameEntityManager& entities = GameEntityManager::sm_singleton;
    entities.InitProfiling();
    // Emptied first so that a repeated call does not pile up second entries, which
    // GetProfilingElementID would never reach because it stops at the first match.
    m_ProfilingIDs.clear();
    VisProfiling_cl& profiling = Vision::Profiling;
    // Registers an element under its parent node and keeps the returned ID with its name, the pair
    // GetProfilingElementID searches.
    auto add = [this](const char* szName, int iParent)
    { m_ProfilingIDs.emplace_back(szName, Vision::Profiling.AddElement(szName, iParent)); };
    add("Minimap Update", ENGINE_FRAME_NODE);
    add("Game Entity test", entities.GetProfilingNode());
    add("Spatial Test Info test", entities.GetProfilingNode());
    add("IsInGroup", profiling.AddGroup("GameEntity"));
    add("UpdateHeight", profiling.AddGroup("Actor"));
    add("Update", profiling.AddGroup("ChoreStack"));
    add("ScannerComponent::Update", profiling.AddGroup("Scans"));
    LineOfSightManager::InitProfiling();
    FormationMovementOrder::InitProfiling();
    add("Handle Input", ENGINE_FRAME_NODE);
    add("Message System", ENGINE_FRAME_NODE);
}

// The match is exact, including case. A null or unknown name gives 0.
int GameFramework::GetProfilingElementID(const char* szName) const
{
    for (const auto& [sName, iID] : m_ProfilingIDs)
        if (szName && sName == szName)
            return iID;
    return 0;
}

// Traces straight down from high above to the point itself and takes the building hit nearest the
// point, not the topmost one. For a point at height 100 with hits at 180 and 250, the squared
// distances are 6400 and 22500, so the result is 180. Buildings in pIgnore are left out; a null
// list leaves out none.
float GameFramework::GetHeightAtPosition(const VisVector_cl& vPosition,
                                         const std::vector<GameEntity*>* pIgnore) const
{
    const VisVector_cl vTop(vPosition.x, vPosition.y, vPosition.z + TRACE_LENGTH);
    bool bHit = false;
    float fBest = 0.0f;
    VisVector_cl vBest;
    for (GameEntity* pBuilding : BuildingsNear(vPosition))
    {
        if (pIgnore && std::find(pIgnore->begin(), pIgnore->end(), pBuilding) != pIgnore->end())
            continue;
        VisVector_cl vHit;
        if (!pBuilding->TraceCollisionPlanes(vTop, vPosition, vHit))
            continue;
        const float fDistance = DistanceSquared(vHit, vPosition);
        // bHit lets the first hit in, since fBest starts at 0 and would otherwise reject it. On
        // equal distances the later building wins.
        if (!bHit || fDistance <= fBest)
        {
            bHit = true;
            fBest = fDistance;
            vBest = vHit;
        }
    }
    // The terrain is asked only when no building was hit, so a building's surface takes precedence
    // over the ground's height.
    return bHit ? vBest.z : TerrainManager::sm_singleton.GetHeightAtPosition(vPosition);
}

// Finds what lies under the mouse: with bPickBuildings the building hit nearest the ray's start,
// otherwise, or when no building is hit, the terrain.
IntersectionResult_s GameFramework::TraceLineFromMouse(bool bPickBuildings) const
{
    const Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    VisVector_cl vStart, vEnd;
    EntitySelectionManager::GetMouseRay(input.GetMouseX(), input.GetMouseY(), vStart, vEnd);
    VisVector_cl vDirection = vEnd - vStart;
    const float fLength = std::sqrt(DistanceSquared(vEnd, vStart));
    // Makes the direction one unit long, so that multiplying it by TRACE_LENGTH gives a real
    // distance. A ray of no length skips the division by zero.
    if (fLength > 0.0f)
        vDirection = vDirection * (1.0f / fLength);
    VisTraceLineInfo_t terrain;
    // The terrain is traced even when buildings are wanted, because its touch point is the centre
    // of the building search below.
    TerrainManager::sm_singleton.TraceLineFromMouseClosest(TRACE_LENGTH, terrain, vStart, vDirection);

    IntersectionResult_s result;
    if (bPickBuildings)
    {
        const VisVector_cl vFar = vStart + vDirection * TRACE_LENGTH;
        float fBest = 0.0f;
        for (GameEntity* pBuilding : BuildingsNear(terrain.touchPoint))
        {
            VisVector_cl vHit, vNormal;
            if (!pBuilding->TraceCollisionPlanes(vStart, vFar, vHit, &vNormal))
                continue;
            const float fDistance = DistanceSquared(vHit, vStart);
            // The nearest hit to the ray's start is kept, and m_bHit doubles as the mark that
            // fBest holds a real distance.
            if (!result.m_bHit || fDistance <= fBest)
            {
                fBest = fDistance;
                result.m_vPosition = vHit;
                result.m_vNormal = vNormal;
                result.m_pEntity = pBuilding;
                result.m_bHit = true;
            }
        }
        if (result.m_bHit)
            return result;
    }
    // The position is copied even when the terrain was missed, so callers must test m_bHit before
    // using it. The normal is looked up only for a real touch point.
    result.m_vPosition = terrain.touchPoint;
    if (terrain.detected)
        result.m_vNormal = TerrainManager::sm_singleton.GetNormalAtPosition(terrain.touchPoint);
    result.m_bHit = terrain.detected;
    return result;
}
} // namespace TorvaneBase
