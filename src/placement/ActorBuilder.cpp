/*
 * Previews a group of units on a grid, tests the ground under them and turns a click into build
 * commands. Start fills m_Proxies, Update moves and tests them, and Place reads their positions
 * back for the commands. The two share m_bCanPlace, one verdict for the whole group, so Update has
 * to run after a move for Place to judge the current spot.
 */
#include "placement/ActorBuilder.h"

#include "commands/ActionManager.h"
#include "commands/BuildAction.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityProxy.h"
#include "nimbral/GUIManager.h"
#include "placement/BuilderManager.h"
#include "placement/PlacementProxy.h"
#include "players/PlayerManager.h"
#include "vision/VisError.h"

#include <cmath>

namespace TorvaneBase
{
namespace
{
constexpr float DEGREES_TO_RADIANS = 3.14159265358979323846f / 180.0f;
} // namespace

ActorBuilder::~ActorBuilder()
{
    RemoveProxies();
}

void ActorBuilder::RemoveProxies()
{
    // The member is emptied before the first removal, so code reached from Remove finds no
    // half-removed list.
    std::vector<VSmartPtr<GameEntityProxy>> proxies;
    proxies.swap(m_Proxies);
    for (VSmartPtr<GameEntityProxy>& spProxy : proxies)
        PlacementProxy::Remove(spProxy);
}

// The first preview stands for the group; it sits at a corner of the grid, not at the cursor.
GameEntity* ActorBuilder::GetProxy() const
{
    return m_Proxies.empty() ? nullptr : m_Proxies.front().GetPtr();
}

void ActorBuilder::Start(const char* szDefinition, int iCount, Estate* pEstate)
{
    m_pEstate = pEstate;
    m_bCanPlace = true;
    RemoveProxies();
    // A count below 1 (a script's mistake) lays no grid: a negative root or a side of 0 would
    // give no layout, so nothing is shown and nothing can be placed.
    const int iUnits = iCount > 0 ? iCount : 0;
    // The cast drops the fraction: 10 units give side 3, and index 9 then falls in column 0 of a
    // fourth row.
    m_iGridSide = static_cast<int>(std::sqrt(static_cast<double>(iUnits)));
    m_pDefinition = FindStartDefinition(szDefinition, {"ActorBuilder::Start", "unit "}, iUnits > 0);
    // All previews start on the same point; the next Update spreads them out. One that cannot be
    // created is left out while the grid side stays.
    for (int i = 0; m_pDefinition && i < iUnits; ++i)
        if (GameEntityProxy* pProxy = PlacementProxy::Create(m_pDefinition, m_vPosition))
            m_Proxies.emplace_back(pProxy);
    m_sBuildClassName = szDefinition ? szDefinition : "";
}

void ActorBuilder::SetRotation(const VisVector_cl& vRotation)
{
    StoreRotation(vRotation);
    // The yaw is read back from m_vRotation, so the matrix follows what StoreRotation kept.
    const float fRadians = m_vRotation.x * DEGREES_TO_RADIANS;
    const float c = std::cos(fRadians), s = std::sin(fRadians);
    const float yaw[9] = {c, -s, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 9; ++i)
        m_YawMatrix[i] = yaw[i];
    Update(m_vPosition);
}

void ActorBuilder::OnMouseWheel(int iDelta)
{
    VisVector_cl vRotation = m_vRotation;
    vRotation.x += WHEEL_STEP_DEGREES * static_cast<float>(iDelta);
    SetRotation(vRotation);
}

void ActorBuilder::Update(const VisVector_cl& vPoint)
{
    m_vPosition = m_vTracePosition = vPoint;
    m_bCanPlace = true;
    // Also keeps the modulo and division below from a divisor of 0.
    if (m_iGridSide < 1)
        return;
    Player* pLocal = PlayerManager::sm_singleton.GetLocalPlayer();
    // Centres the square on the cursor: side 3 gives offsets -150, 0 and 150, side 2 gives -75 and
    // 75.
    const float fHalf = static_cast<float>(m_iGridSide - 1) / 2.0f;
    for (size_t i = 0; i < m_Proxies.size(); ++i)
    {
        const int iColumn = static_cast<int>(i) % m_iGridSide;
        const int iRow = static_cast<int>(i) / m_iGridSide;
        const float ox = (static_cast<float>(iColumn) - fHalf) * m_fSpacing;
        const float oy = (static_cast<float>(iRow) - fHalf) * m_fSpacing;
        const VisVector_cl vTurned(m_YawMatrix[0] * ox + m_YawMatrix[1] * oy,
                                   m_YawMatrix[3] * ox + m_YawMatrix[4] * oy, 0.0f);
        // The move comes before the test because TestPlacement takes the position from the
        // entity's own matrix.
        m_Proxies[i]->SetPosition(vPoint - vTurned);
        if (m_bCanPlace)
            m_bCanPlace = TestPlacement(pLocal, m_Proxies[i], "GameEntity", nullptr, PLACEMENT_TEST_BUILDERS);
    }
    // A second pass, since a late unit can still refuse the group and previews already passed must
    // then show it too.
    for (VSmartPtr<GameEntityProxy>& spProxy : m_Proxies)
        PlacementProxy::ShowRefused(spProxy, !m_bCanPlace);
}

// Tests afresh where the previews stand and leaves m_bCanPlace alone; true when there are none.
bool ActorBuilder::BuildPositionValid()
{
    Player* pLocal = PlayerManager::sm_singleton.GetLocalPlayer();
    for (VSmartPtr<GameEntityProxy>& spProxy : m_Proxies)
        if (!TestPlacement(pLocal, spProxy, "GameEntity", nullptr, PLACEMENT_TEST_BUILDERS))
            return false;
    return true;
}

std::vector<int64_t> ActorBuilder::Place(bool bNewClick)
{
    std::vector<int64_t> guids;
    // Nothing to place (no units, or no definition): the click is refused.
    if (m_Proxies.empty() || !m_pDefinition)
    {
        if (bNewClick)
            BuilderManager::SetEntityPlaceFailed();
        return guids;
    }
    Estate* pEstate = GetEstate(false);
    if (!pEstate)
    {
        Vision::Error.Warning(
            "WARNING: ActorBuilder could not place an object because the estate to be assigned "
            "to could not be determined.");
        return guids;
    }
    if (!bNewClick || !m_bCanPlace)
        return guids;
    if (Nimbral::ScaleformMovie* pMenu = Nimbral::GUIManager::Instance().GetMovie(MENU_MOVIE))
        pMenu->Invoke("IncUnitCount", "%d", m_iGridSide * m_iGridSide);
    for (VSmartPtr<GameEntityProxy>& spProxy : m_Proxies)
    {
        // A negative GUID ends the loop, but commands already added stay and their GUIDs are
        // returned.
        const int64_t iGUID = PlacementProxy::DrawCommandGUID(guids);
        if (iGUID < 0)
            break;
        guids.push_back(iGUID);
        ActionManager::Instance().AddAction(new BuildAction(
            pEstate, iGUID, m_pDefinition, spProxy->GetPosition(), m_vRotation, nullptr, nullptr, nullptr));
    }
    return guids;
}

// The grid side and definition remain; the empty preview list is what makes Place refuse
// afterwards.
void ActorBuilder::Stop()
{
    m_sBuildClassName.clear();
    RemoveProxies();
}
} // namespace TorvaneBase
