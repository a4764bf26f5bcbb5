/*
 * Shows a bridge as a row of preview entities stretching from a start point towards the mouse,
 * then turns the row into one build command. Start picks the bridge kind and makes three parts;
 * Update lets the start point follow the mouse until Place fixes it, and from then on adds or
 * drops middle parts to fit the distance. LayOut positions and turns the parts, relying on their
 * order in m_Parts: start, end, then the middles. m_pCurrentBridge points into m_Definitions, so
 * that list must not change while a bridge is current.
 */
#include "placement/BridgeBuilder.h"

#include "assets/DefinitionFile.h"
#include "commands/ActionManager.h"
#include "commands/BuildAction.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityProxy.h"
#include "nimbral/Framework.h"
#include "placement/PlacementProxy.h"
#include "vision/VisError.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace TorvaneBase
{
// Previews still shown are removed through PlacementProxy even if DeInit was not called; after
// DeInit the list is already empty.
BridgeBuilder::~BridgeBuilder()
{
    RemoveParts();
}

bool BridgeBuilder::Init()
{
    // The result is ignored: without a readable file the builder still counts as initialised, but
    // knows no bridges, and Start then ends with a warning.
    LoadFromXML(BRIDGES_FILE);
    m_bInitialised = true;
    return true;
}

bool BridgeBuilder::DeInit()
{
    // Cleared before the definitions, because it points at one of them.
    m_pCurrentBridge = nullptr;
    m_Definitions.clear();
    Reset();
    m_bInitialised = false;
    return true;
}

// Appends to m_Definitions without clearing it. Growing the vector can move its elements, so load
// only while no bridge is current. A document without a root element counts as read and adds
// nothing.
bool BridgeBuilder::LoadFromXML(const char* szFile)
{
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load(szFile, doc, sPath, sError))
    {
        Vision::Error.Warning("BridgeBuilder::LoadFromXML : Unable to open file '%s'; Aborting Load",
                              sPath.c_str());
        return false;
    }
    const tinyxml2::XMLElement* pRoot = doc.RootElement();
    if (!pRoot)
        return true;
    int iIndex = 0;
    for (const tinyxml2::XMLElement* p = pRoot->FirstChildElement("bridge"); p;
         p = p->NextSiblingElement("bridge"), ++iIndex)
    {
        const char* szStart = p->Attribute("startEntity");
        const char* szMiddle = p->Attribute("middleEntity");
        const char* szEnd = p->Attribute("endEntity");
        const char* szLength = p->Attribute("length");
        if (!szStart || !szMiddle || !szEnd || !szLength)
        {
            Vision::Error.Warning(
                "BridgeBuilder::LoadFromXML : bridge %d in '%s' lacks one of 'startEntity', "
                "'middleEntity', 'endEntity' and 'length'; ignored",
                iIndex, sPath.c_str());
            continue;
        }
        // atof gives 0 for text that is no number, so such a length is refused by the check below
        // along with a real 0. Writing the check as "not above 0" also catches NaN.
        const float fLength = static_cast<float>(std::atof(szLength));
        // The part count divides the dragged distance by the length: 0 or less would lay parts
        // without bound.
        if (!(fLength > 0.0f) || !std::isfinite(fLength))
        {
            Vision::Error.Warning(
                "BridgeBuilder::LoadFromXML : bridge %d in '%s' has the length '%s', not above 0; "
                "ignored",
                iIndex, sPath.c_str(), szLength);
            continue;
        }
        m_Definitions.push_back(BridgeDefinition{szStart, szMiddle, szEnd, fLength});
    }
    return true;
}

// Each part is held by a local pointer while it leaves the list, so the proxy is still alive when
// PlacementProxy removes it.
void BridgeBuilder::RemoveParts()
{
    while (!m_Parts.empty())
    {
        VSmartPtr<GameEntityProxy> spPart = m_Parts.back();
        m_Parts.pop_back();
        PlacementProxy::Remove(spPart);
    }
}

// Leaves m_pCurrentBridge alone: Start and DeInit clear it themselves, and with no parts LayOut
// returns at once.
void BridgeBuilder::Reset()
{
    m_sBuildClassName.clear();
    RemoveParts();
    m_bStartPlaced = false;
}

void BridgeBuilder::SetAngle(float fAngle)
{
    // fmod keeps the sign of its argument: 725 gives 5 and -450 gives -90.
    m_fAngle = std::fmod(fAngle, 360.0f);
}

bool BridgeBuilder::MakePart(const std::string& sName)
{
    GameEntityDefinition* pDefinition = GameEntityManager::sm_singleton.GetDefinition(sName);
    if (!pDefinition)
    {
        Vision::Error.Warning("BuildingBuilder::Start : Failed to load a definition for bridge '%s'",
                              sName.c_str());
        return false;
    }
    // The new part stands at the current position until the next LayOut gives it its place in the
    // row.
    GameEntityProxy* pProxy = PlacementProxy::Create(pDefinition, m_vPosition);
    if (!pProxy)
    {
        Vision::Error.Warning("BridgeBuilder::Start : Failed to create a proxy entity for the bridge '%s'",
                              sName.c_str());
        return false;
    }
    m_Parts.emplace_back(pProxy);
    return true;
}

bool BridgeBuilder::MakeInitialParts()
{
    RemoveParts();
    // The order matters: LayOut takes part 0 as the start, part 1 as the end and the others as
    // middles, so Update can add and drop middles at the back. The first part that fails ends the
    // chain, and Stop removes those already made.
    if (!m_pCurrentBridge || !MakePart(m_pCurrentBridge->m_sStartEntity) ||
        !MakePart(m_pCurrentBridge->m_sEndEntity) || !MakePart(m_pCurrentBridge->m_sMiddleEntity))
    {
        Stop();
        return false;
    }
    return true;
}

void BridgeBuilder::Start(const char* szDefinition, int iCount, Estate* pEstate)
{
    (void)iCount;
    Stop();
    m_pCurrentBridge = nullptr;
    const std::string sName = szDefinition ? szDefinition : "";
    // The name of any of the three parts selects the bridge, compared exactly; if two bridges
    // share a part, the one earlier in the file wins.
    for (const BridgeDefinition& bridge : m_Definitions)
        if (bridge.m_sStartEntity == sName || bridge.m_sMiddleEntity == sName || bridge.m_sEndEntity == sName)
        {
            m_pCurrentBridge = &bridge;
            break;
        }
    if (!m_pCurrentBridge)
    {
        Vision::Error.Warning("BridgeBuilder::Start : Failed to find the definition for a bridge '%s'",
                              sName.c_str());
        Stop();
        return;
    }
    if (!MakeInitialParts())
        return;
    // Set after the parts exist, since Stop, which also runs when a part fails, clears the build
    // class name.
    m_fAngle = 0.0f;
    m_sBuildClassName = sName;
    m_pEstate = pEstate;
    m_bCanPlace = true;
}

void BridgeBuilder::Update(const VisVector_cl& vPoint)
{
    m_vPosition = vPoint;
    if (m_bStartPlaced && m_pCurrentBridge)
    {
        const VisVector_cl vDrag = vPoint - m_vStartPosition;
        const double fDistance =
            std::sqrt(static_cast<double>(vDrag.x) * vDrag.x + static_cast<double>(vDrag.y) * vDrag.y +
                      static_cast<double>(vDrag.z) * vDrag.z);
        // A row of n parts spans n - 1 lengths, hence the + 1. With a length of 300, a drag of 950
        // gives 3 + 1 = 4 parts, the last origin at 900; a drag of 200 gives 1, raised to 3.
        // LoadFromXML keeps the divisor above 0.
        const int iWanted =
            std::max(MIN_PARTS, static_cast<int>(fDistance / m_pCurrentBridge->m_fLength) + 1);
        while (static_cast<int>(m_Parts.size()) < iWanted)
            if (!MakePart(m_pCurrentBridge->m_sMiddleEntity))
            {
                Stop();
                return;
            }
        // At least three parts stay, so what is dropped from the back is a middle, not the start
        // or the end part.
        while (static_cast<int>(m_Parts.size()) > iWanted)
        {
            VSmartPtr<GameEntityProxy> spPart = m_Parts.back();
            m_Parts.pop_back();
            PlacementProxy::Remove(spPart);
        }
    }
    else
    {
        // Until the start is fixed it equals the position, so LayOut sees no direction and shows
        // the three parts along +x from the mouse.
        m_vStartPosition = vPoint;
    }
    LayOut();
}

void BridgeBuilder::LayOut()
{
    if (!m_pCurrentBridge || m_Parts.empty())
        return;
    VisVector_cl vDirection = m_vPosition - m_vStartPosition;
    float fLength =
        std::sqrt(vDirection.x * vDirection.x + vDirection.y * vDirection.y + vDirection.z * vDirection.z);
    if (fLength < MIN_DIRECTION_LENGTH)
    {
        vDirection = VisVector_cl(1.0f, 0.0f, 0.0f);
        fLength = 1.0f;
    }
    // Scales the direction to one part length, so that a multiple of it is a part's offset from
    // the start.
    const float fScale = m_pCurrentBridge->m_fLength / fLength;
    vDirection = VisVector_cl(vDirection.x * fScale, vDirection.y * fScale, vDirection.z * fScale);

    // The parts' rotation: columns side (horizontal perpendicular), along, and their cross.
    VisVector_cl vSide(vDirection.y, -vDirection.x, 0.0f);
    const float fSide = std::sqrt(vSide.x * vSide.x + vSide.y * vSide.y);
    // A vertical drag has no horizontal perpendicular; the test avoids a division by zero.
    if (fSide > 0.0f)
        vSide = VisVector_cl(vSide.x / fSide, vSide.y / fSide, 0.0f);
    const float fAlong = m_pCurrentBridge->m_fLength;
    const VisVector_cl vAlong(vDirection.x / fAlong, vDirection.y / fAlong, vDirection.z / fAlong);
    const VisVector_cl vUp(vSide.y * vAlong.z - vSide.z * vAlong.y, vSide.z * vAlong.x - vSide.x * vAlong.z,
                           vSide.x * vAlong.y - vSide.y * vAlong.x);
    // The same rotation as the Euler angles (Rz(yaw) Ry(pitch) Rx(roll)) the parts and the
    // command carry: row 0 and row 1 of the first column give the yaw, row 2 the pitch and roll.
    constexpr float RADIANS_TO_DEGREES = 180.0f / 3.14159265358979323846f;
    // vSide is horizontal, so the pitch is 0 and a slope shows up in the roll. A level bridge
    // along +x has the side (0, -1, 0) and gets yaw -90 and roll 0; one climbing at 45 degrees
    // along +x gets roll 45. The clamp keeps asin within its domain.
    const float fPitch = -std::asin(std::max(-1.0f, std::min(1.0f, vSide.z)));
    const VisVector_cl vOrientation(std::atan2(vSide.y, vSide.x) * RADIANS_TO_DEGREES,
                                    fPitch * RADIANS_TO_DEGREES,
                                    std::atan2(vAlong.z, vUp.z) * RADIANS_TO_DEGREES);
    const int n = static_cast<int>(m_Parts.size());
    for (int k = 0; k < n; ++k)
    {
        // Maps the list order to places in the row. With five parts, list entries 0 to 4 go to
        // places 0, 4, 1, 2 and 3.
        const int iIndex = k == 0 ? 0 : (k == 1 ? n - 1 : k - 1);
        const float f = static_cast<float>(iIndex);
        m_Parts[static_cast<size_t>(k)]->SetPosition(
            m_vStartPosition + VisVector_cl(vDirection.x * f, vDirection.y * f, vDirection.z * f));
        m_Parts[static_cast<size_t>(k)]->SetOrientation(vOrientation);
    }
}

// Works in two steps: the first accepted call fixes the start point and returns no GUIDs, the next
// sends the command. The estate is looked up before the mode is tested, so a missing estate warns
// in either mode.
std::vector<int64_t> BridgeBuilder::Place(bool bNewClick)
{
    (void)bNewClick;
    std::vector<int64_t> guids;
    Estate* pEstate = GetEstate(false);
    if (!pEstate)
    {
        Vision::Error.Warning(
            "WARNING: BridgeBuilder could not place an object because the estate to assign could "
            "not be determined.");
        return guids;
    }
    if (!Nimbral::Framework::InReducedMode())
        return guids;
    if (!m_bStartPlaced)
    {
        if (!m_pCurrentBridge)
            Vision::Error.Warning("BridgeBuilder::Place: Failed to find the definition for a bridge.");
        else if (BuildPositionValid())
        {
            m_bStartPlaced = true;
            m_vStartPosition = m_vPosition;
            LayOut();
        }
        return guids;
    }
    // Cleared first, so that the next Update moves the start point again for a new bridge.
    m_bStartPlaced = false;
    BuildAction* pAction = new BuildAction();
    pAction->SetEstate(pEstate);
    for (VSmartPtr<GameEntityProxy>& spPart : m_Parts)
    {
        const int64_t iGUID = PlacementProxy::DrawCommandGUID(guids);
        // A negative GUID ends the loop, and the command goes out with the items gathered so far.
        // The GUIDs already drawn are passed in on each call.
        if (iGUID < 0)
            break;
        guids.push_back(iGUID);
        pAction->AddItem(new BuildAction::Data(iGUID, spPart->GetDefinition(), spPart->GetPosition(),
                                               spPart->GetOrientation(), nullptr, nullptr, nullptr));
    }
    ActionManager::Instance().AddAction(pAction);
    RemoveParts();
    // Fresh previews let the user lay another bridge of the same kind without a new Start.
    MakeInitialParts();
    return guids;
}
} // namespace TorvaneBase
