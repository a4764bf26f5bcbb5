/*
 * Fills an entity definition from its XML element and finds its nodes again by name. LoadFromXML
 * sets the name and class, then LoadFromXMLElement hands each kind of child to its own Read method
 * and calls itself for nested groups. The list readers build a local record and append it last, so
 * one that fails part-way leaves nothing behind; the readers of single settings write straight to
 * the members, where a later read replaces an earlier one. Lists are not cleared here, so an
 * element and its groups add up, and so would a second load into the same object. The name must be
 * set before the children are read, because each DefinitionReader is given it and the script table
 * is named after it.
 */
#include "entities/GameEntityDefinition.h"

#include "assets/AnimationManager.h"
#include "assets/ModelManager.h"
#include "assets/PhysicsManager.h"
#include "entities/DefinitionReader.h"
#include "framework/LibraryStartup.h"
#include "nimbral/LuaFuncs.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/StringUtils.h"
#include "pathfinding/ConvexHull2D.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"

#include <lua.hpp>
#include <strings.h>
#include <tinyxml2.h>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(GameEntityDefinition, VTypedObject, &g_TorvaneModule)

namespace
{
const char* const READER = "GameEntityDefinition::LoadFromXMLElement";

using tinyxml2::XMLElement;

// "true" without regard to case.
bool IsTrue(const char* szText)
{
    // A null text, as an absent attribute gives, counts as false, and so do "1" and "yes".
    return szText && strcasecmp(szText, "true") == 0;
}

// An optional integer attribute: absent leaves the value, present but not a number gives 0.
void ReadOptionalInt(const XMLElement* pElement, const char* szName, int32_t& iOut)
{
    if (!pElement->Attribute(szName))
        return;
    int iValue = 0;
    iOut = pElement->QueryIntAttribute(szName, &iValue) == tinyxml2::XML_SUCCESS ? iValue : 0;
}

// Same rule as ReadOptionalInt: an absent attribute keeps the caller's value, so members passed in
// directly keep what an outer element or a default gave them.
void ReadOptionalFloat(const XMLElement* pElement, const char* szName, float& fOut)
{
    if (!pElement->Attribute(szName))
        return;
    float fValue = 0.0f;
    fOut = pElement->QueryFloatAttribute(szName, &fValue) == tinyxml2::XML_SUCCESS ? fValue : 0.0f;
}

// Reads the a, r, g, b integers of a colour element, each kept in 8 bits.
bool ReadColor(DefinitionReader& reader, const XMLElement* pColor, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a)
{
    int ia = 0, ir = 0, ig = 0, ib = 0;
    // The outputs are written only after all four integers have been read, so a failure leaves the
    // caller's colour as it was.
    if (!reader.Int(pColor, "a", ia) || !reader.Int(pColor, "r", ir) || !reader.Int(pColor, "g", ig) ||
        !reader.Int(pColor, "b", ib))
        return false;
    // The casts keep the low 8 bits and do not clamp: 255 stays 255, 256 becomes 0 and -1 becomes
    // 255.
    a = static_cast<uint8_t>(ia);
    r = static_cast<uint8_t>(ir);
    g = static_cast<uint8_t>(ig);
    b = static_cast<uint8_t>(ib);
    return true;
}
} // namespace

GameEntityDefinition::GameEntityDefinition() = default;
GameEntityDefinition::~GameEntityDefinition() = default;

// Compares the corners axis by axis. The box ReadSelectionBox starts from has its minimum above
// its maximum and fails here, while a box whose corners are equal passes.
bool GameEntityDefinition::IsSelectionBoxValid() const
{
    return m_vSelectionMin.x <= m_vSelectionMax.x && m_vSelectionMin.y <= m_vSelectionMax.y &&
           m_vSelectionMin.z <= m_vSelectionMax.z;
}

// Null is dropped here, and ReadNodes appends only a group it has made, so the lookups below can
// use the entries of m_NodeGroups without a null check.
void GameEntityDefinition::AddNodeGroup(NodeGroup* pGroup)
{
    if (pGroup)
        m_NodeGroups.emplace_back(pGroup);
}

// The first group of that name wins. Names can repeat, because ReadNodes makes a new group on each
// call: two group elements named "roof" give two entries and only the first is found. A null name
// is looked up as "".
NodeGroup* GameEntityDefinition::FindNodeGroup(const char* szName) const
{
    for (const VSmartPtr<NodeGroup>& group : m_NodeGroups)
        if (group->GetName() == (szName ? szName : ""))
            return group.GetPtr();
    return nullptr;
}

// With a group name only the group FindNodeGroup returns is searched, and a node missing there is
// not looked for elsewhere. With a null or empty group name the groups are searched in list order;
// ReadNodes runs before the nested groups are read, so an element's own nodes come before those of
// its groups.
Node* GameEntityDefinition::FindNode(const char* szGroupName, const char* szNodeName) const
{
    if (szGroupName && *szGroupName)
    {
        const NodeGroup* pGroup = FindNodeGroup(szGroupName);
        return pGroup ? pGroup->FindNode(szNodeName) : nullptr;
    }
    for (const VSmartPtr<NodeGroup>& group : m_NodeGroups)
        if (Node* pNode = group->FindNode(szNodeName))
            return pNode;
    return nullptr;
}

void GameEntityDefinition::LoadFromXML(const XMLElement* pElement)
{
    if (!pElement)
        return;
    SetName(pElement->Attribute("name"));
    // The default class stays unless the type manager knows the one named in the XML, so
    // m_sClassName does not take an unknown class from the file.
    m_sClassName = GetDefaultClassName();
    const char* szClass = pElement->Attribute("class");
    if (szClass && Vision::GetTypeManager().GetType(szClass))
        m_sClassName = szClass;
    // The empty group name makes ReadNodes put the nodes directly under this element into a group
    // called "default".
    LoadFromXMLElement(pElement, "");
}

void GameEntityDefinition::RegisterScriptTable()
{
    if (m_sName.empty())
        return;
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    if (!L)
        return;
    // lua_getglobal pushes a value even when it is nil, so the pop below has to run on both paths
    // to keep the master state's stack level.
    lua_getglobal(L, "_G");
    if (!lua_isnil(L, -1))
        Nimbral::LuaFuncs::CreateTable(L, m_sName.c_str());
    lua_pop(L, 1);
}

// The children are read by kind in a fixed order, not in document order: single-valued kinds
// take the first child of their name, list kinds every one. Groups (read after the kinds
// before them and before those after them) may override what the element set.
void GameEntityDefinition::LoadFromXMLElement(const XMLElement* pElement, const char* szGroupName)
{
    if (!pElement)
        return;
    // Visits direct children only; what lies inside a group element is reached through the
    // recursive call further down.
    auto each = [pElement](const char* szName, auto&& fn)
    {
        for (const XMLElement* pChild = pElement->FirstChildElement(szName); pChild;
             pChild = pChild->NextSiblingElement(szName))
            fn(pChild);
    };

    // Scripting comes first, so a script started here runs before this element's model, lists and
    // nodes have been read.
    if (const XMLElement* pChild = pElement->FirstChildElement("scripting"))
        ReadScripting(pChild);
    // In a group this replaces what the outer element set, since groups are read later. For
    // visibility and wallsnap, read after the groups, the outer element's own attributes win
    // instead.
    if (const XMLElement* pChild = pElement->FirstChildElement("model"))
        ReadModel(pChild);
    if (const XMLElement* pChild = pElement->FirstChildElement("physics"))
        ReadPhysics(pChild);
    if (const XMLElement* pChild = pElement->FirstChildElement("placement"))
        ReadPlacement(pChild);
    each("obstacle", [this](const XMLElement* p) { ReadObstacle(p); });
    each("terraindetail", [this](const XMLElement* p) { ReadTerrainDetail(p); });
    each("wallconnectionpoint", [this](const XMLElement* p) { ReadWallConnectionPoint(p); });
    each("portal", [this](const XMLElement* p) { ReadPortal(p); });
    each("decorationpoint", [this](const XMLElement* p) { ReadDecorationPoint(p); });
    each("footprint", [this](const XMLElement* p) { ReadBox(p, m_Footprints); });
    each("collisionplane", [this](const XMLElement* p) { ReadBox(p, m_CollisionPlanes); });
    ReadNodes(pElement, szGroupName);
    each("light", [this](const XMLElement* p) { ReadLight(p); });
    each("attachment", [this](const XMLElement* p) { ReadAttachment(p); });
    each("particle", [this](const XMLElement* p) { ReadParticle(p); });
    each("volumetriccone", [this](const XMLElement* p) { ReadVolumetricCone(p); });
    if (const XMLElement* pChild = pElement->FirstChildElement("thinkfunction"))
        ReadThinkFunction(pChild);
    if (const XMLElement* pChild = pElement->FirstChildElement("auto_animation"))
        ReadAutoAnimation(pChild);
    // Groups can nest, and the inner name is used alone, not joined to the outer one. A group
    // whose name cannot be read is skipped with everything in it.
    each("group",
         [this](const XMLElement* p)
         {
             DefinitionReader reader(READER, "group", m_sName);
             std::string sName;
             if (reader.Text(p, "name", sName))
                 LoadFromXMLElement(p, sName.c_str());
         });
    if (const XMLElement* pChild = pElement->FirstChildElement("visibility"))
        ReadVisibility(pChild);
    if (const XMLElement* pChild = pElement->FirstChildElement("wallsnap"))
        ReadWallSnap(pChild);
    each("tunnel", [this](const XMLElement* p) { ReadTunnel(p); });
    // Called even when there is no such child, because the reset to the empty box happens inside.
    // The outermost element gets here last, so its box, or the empty one, is what remains after
    // loading.
    ReadSelectionBox(pElement->FirstChildElement("selectionboundingbox"));
}

void GameEntityDefinition::ReadScripting(const XMLElement* pElement)
{
    DefinitionReader reader(READER, "scripting", m_sName);
    std::string sPath;
    if (!reader.Text(pElement, "path", sPath))
        return;
    // The table has to come before the script runs, so that the script finds it in place. An empty
    // path still registers the table but runs nothing.
    RegisterScriptTable();
    m_sScriptPath = sPath;
    // A script that fails only causes a warning: m_sScriptPath keeps the path and the rest of the
    // definition is still read.
    if (!m_sScriptPath.empty() &&
        !Nimbral::ScriptTools::RunLuaScript(m_sScriptPath.c_str(), "OnRegister", true, ""))
        Vision::Error.Warning("GameEntityDefinition::LoadFromXMLElement : Failed to load script '%s' for entity '%s'.",
                              m_sScriptPath.c_str(), m_sName.c_str());
}

// A missing or blank name leaves m_iModelID alone, but a name the model manager does not know sets
// it to 0, even if an outer element had given a valid model.
void GameEntityDefinition::ReadModel(const XMLElement* pElement)
{
    DefinitionReader reader(READER, "model", m_sName);
    std::string sName;
    if (!reader.Text(pElement, "name", sName))
        return;
    sName = Nimbral::StringUtils::Trim(sName);
    if (sName.empty())
        return;
    m_iModelID = ModelManager::Instance().GetDefinitionID(sName.c_str());
    if (m_iModelID == 0)
        Vision::Error.Warning(
            "GameEntityDefinition::LoadFromXMLElement : Unable to find model definition '%s' reference by definition '%s'!",
            sName.c_str(), m_sName.c_str());
}

// Both settings are reset before the attributes are looked at, so a physics element in a group
// replaces the outer one entirely: if it names only a ragdoll, the outer hull is gone.
void GameEntityDefinition::ReadPhysics(const XMLElement* pElement)
{
    m_iHullPhysicsID = 0;
    m_iHullType = HULL_NONE;
    if (const char* szHull = pElement->Attribute("hull"))
    {
        if (strcasecmp(szHull, "Box") == 0)
            m_iHullType = HULL_BOX;
        else if (strcasecmp(szHull, "Convex") == 0)
            m_iHullType = HULL_CONVEX;
        else
        {
            // Any other word is taken as the name of a physics definition. An unknown one leaves
            // HULL_NONE and ID 0, so the hull ID is nonzero exactly when the type is HULL_PHYSICS.
            m_iHullPhysicsID = PhysicsManager::sm_instance.GetDefinitionID(szHull);
            if (m_iHullPhysicsID != 0)
                m_iHullType = HULL_PHYSICS;
        }
    }
    m_iRagdollPhysicsID = 0;
    const char* szRagdoll = pElement->Attribute("ragdoll");
    if (szRagdoll && *szRagdoll)
        m_iRagdollPhysicsID = PhysicsManager::sm_instance.GetDefinitionID(szRagdoll);
}

void GameEntityDefinition::ReadPlacement(const XMLElement* pElement)
{
    ReadOptionalInt(pElement, "type", m_iPlacementType);
    // The presence test keeps the current flag when the attribute is absent; without it the local
    // 0 would turn the flag off.
    if (pElement->Attribute("intersection"))
    {
        int32_t iValue = 0;
        ReadOptionalInt(pElement, "intersection", iValue);
        // Only 1 sets the flag; 2, or text that is not a number, clears it.
        m_bIntersection = iValue == 1;
    }
}

void GameEntityDefinition::ReadObstacle(const XMLElement* pElement)
{
    DefinitionReader reader(READER, "obstacle", m_sName);
    std::vector<VisVector_cl> points;
    if (const XMLElement* pPoints = pElement->FirstChildElement("points"))
        for (const XMLElement* pPoint = pPoints->FirstChildElement("point"); pPoint;
             pPoint = pPoint->NextSiblingElement("point"))
        {
            DefinitionVector_s v;
            // One unreadable point drops the whole obstacle, as an outline lacking a corner would
            // have another shape.
            if (!reader.PointOf(pPoint, v))
                return;
            points.emplace_back(v.x, v.y, v.z);
        }
    if (points.empty())
        return;
    ObstacleInfo info;
    info.m_pHull = std::make_unique<ConvexHull2D>();
    // The outline is taken as written: no hull is computed.
    info.m_pHull->SetPoints(points);
    // The floored outline is derived from the hull's points, so this must follow SetPoints.
    info.m_pHull->GetFlooredOutline(info.m_Outline);
    const char* szType = pElement->Attribute("type");
    // Case counts here, unlike for the hull names in ReadPhysics: "HollowCombined" does not set
    // the flag.
    info.m_bHollowCombined = szType && std::string(szType) == "hollowcombined";
    m_Obstacles.push_back(std::move(info));
}

// The textures child with its diffuse and normals is required; the alpha mask has a default and
// the bounding box may be absent.
void GameEntityDefinition::ReadTerrainDetail(const XMLElement* pElement)
{
    DefinitionReader reader(READER, "terraindetail", m_sName);
    TerrainDetailInfo info;
    const XMLElement* pTextures = reader.Child(pElement, "textures");
    if (!pTextures || !reader.Text(pTextures, "diffuse", info.m_sDiffuse) ||
        !reader.Text(pTextures, "normals", info.m_sNormals))
        return;
    const char* szAlpha = pTextures->Attribute("alphamask");
    info.m_sAlphaMask = szAlpha ? szAlpha : "textures/buildings/generic/fadeoutsquare.dds";
    if (const XMLElement* pBox = pElement->FirstChildElement("bounding_box"))
    {
        DefinitionVector_s vPosition, vExtents;
        DefinitionRotation_s rotation;
        // Presence is noted separately because the optional reads also succeed when the child is
        // absent. Without these flags the untouched local values would overwrite what m_Box starts
        // with.
        const bool bPosition = pBox->FirstChildElement("position") != nullptr;
        const bool bRotation = pBox->FirstChildElement("rotation") != nullptr;
        const bool bExtents = pBox->FirstChildElement("extents") != nullptr;
        if (!reader.OptionalPoint(pBox, "position", vPosition) || !reader.OptionalRotation(pBox, "rotation", rotation) ||
            !reader.OptionalPoint(pBox, "extents", vExtents))
            return;
        if (bPosition)
            info.m_Box.SetCenter(VisVector_cl(vPosition.x, vPosition.y, vPosition.z));
        if (bRotation)
            info.m_Box.SetRotation(rotation.m);
        if (bExtents)
            info.m_Box.SetExtents(VisVector_cl(vExtents.x, vExtents.y, vExtents.z));
    }
    m_TerrainDetails.push_back(std::move(info));
}

void GameEntityDefinition::ReadWallConnectionPoint(const XMLElement* pElement)
{
    DefinitionReader reader(READER, "wallconnectionpoint", m_sName);
    WallConnectionPointInfo info;
    if (!reader.OptionalPoint(pElement, "position", info.m_vPosition) ||
        !reader.OptionalPoint(pElement, "embedded_position", info.m_vEmbeddedPosition))
        return;
    // The child may be absent, but once it is there its value must be readable or the connection
    // point is dropped.
    if (const XMLElement* pData = pElement->FirstChildElement("script_userdata"))
        if (!reader.Text(pData, "value", info.m_sScriptUserData))
            return;
    m_WallConnectionPoints.push_back(std::move(info));
}

void GameEntityDefinition::ReadPortal(const XMLElement* pElement)
{
    DefinitionReader reader(READER, "portal", m_sName);
    PortalInfo info;
    if (!reader.OptionalPoint(pElement, "target", info.m_vTarget))
        return;
    if (const XMLElement* pPoints = pElement->FirstChildElement("points"))
    {
        int iCount = 0;
        // Stops at four, the size of m_vCorners, so further points are ignored. Three points leave
        // iCount at 3 and the portal is refused below; a portal with no points element at all is
        // kept with its default corners.
        for (const XMLElement* pPoint = pPoints->FirstChildElement("point"); pPoint && iCount < 4;
             pPoint = pPoint->NextSiblingElement("point"), ++iCount)
            if (!reader.PointOf(pPoint, info.m_vCorners[iCount]))
                return;
        // A quad needs its four corners.
        if (iCount < 4)
        {
            reader.Fail("points");
            return;
        }
    }
    m_Portals.push_back(info);
}

void GameEntityDefinition::ReadDecorationPoint(const XMLElement* pElement)
{
    DefinitionReader reader(READER, "decorationpoint", m_sName);
    DecorationPointInfo info;
    if (!reader.OptionalPoint(pElement, "position", info.m_vPosition) ||
        !reader.OptionalRotation(pElement, "rotation", info.m_Rotation))
        return;
    for (const XMLElement* pStyle = pElement->FirstChildElement("decoration_style"); pStyle;
         pStyle = pStyle->NextSiblingElement("decoration_style"))
    {
        // A bad style is skipped on its own; the point keeps its other styles.
        DefinitionReader styleReader(READER, "decoration_style", m_sName);
        std::string sName, sEntity;
        // A style name that occurs twice keeps the entity of its last occurrence. A point without
        // any usable style is still added.
        if (styleReader.Text(pStyle, "name", sName) && styleReader.Text(pStyle, "entity", sEntity))
            info.m_Styles[sName] = sEntity;
    }
    m_DecorationPoints.push_back(std::move(info));
}

void GameEntityDefinition::ReadBox(const XMLElement* pElement, std::vector<BoxInfo>& list)
{
    // Footprints and collision planes share this reader, so the element's own tag says which of
    // the two a report is about.
    DefinitionReader reader(READER, pElement->Name(), m_sName);
    BoxInfo info;
    if (!reader.OptionalPoint(pElement, "position", info.m_vPosition) ||
        !reader.OptionalRotation(pElement, "rotation", info.m_Rotation) ||
        !reader.OptionalPoint(pElement, "min", info.m_vMin) || !reader.OptionalPoint(pElement, "max", info.m_vMax))
        return;
    if (const XMLElement* pDetail = pElement->FirstChildElement("detail_texture"))
    {
        // Attribute returns null for an absent name, and a std::string must not be built from
        // null, hence the empty strings below.
        const char* szColour = pDetail->Attribute("colour");
        const char* szSecond = pDetail->Attribute("second");
        const char* szShape = pDetail->Attribute("shape");
        info.m_sColourTexture = szColour ? szColour : "";
        info.m_sSecondTexture = szSecond ? szSecond : "";
        info.m_sShapeTexture = szShape ? szShape : "";
    }
    list.push_back(info);
}

// A bad node is skipped on its own and the others are kept, unlike the points of an obstacle,
// where one failure drops the record.
void GameEntityDefinition::ReadNodes(const XMLElement* pElement, const char* szGroupName)
{
    VSmartPtr<NodeGroup> spGroup;
    for (const XMLElement* pNode = pElement->FirstChildElement("node"); pNode;
         pNode = pNode->NextSiblingElement("node"))
    {
        DefinitionReader reader(READER, "node", m_sName);
        std::string sName;
        DefinitionVector_s vPosition;
        DefinitionRotation_s rotation;
        if (!reader.Text(pNode, "name", sName) || !reader.Point(pNode, "position", vPosition) ||
            !reader.Rotation(pNode, "rotation", rotation))
            continue;
        // The group is made at the first good node, so an element with no nodes, or only bad ones,
        // adds no empty group. An existing group of the same name is not reused.
        if (!spGroup)
            spGroup = new NodeGroup(szGroupName && *szGroupName ? szGroupName : "default");
        spGroup->AddNode(new Node(sName.c_str(), VisVector_cl(vPosition.x, vPosition.y, vPosition.z), rotation.m));
    }
    if (spGroup)
        m_NodeGroups.push_back(spGroup);
}

// Each child and attribute read through the reader is required, and the light is appended only at
// the very end, so any one failure drops it whole.
void GameEntityDefinition::ReadLight(const XMLElement* pElement)
{
    DefinitionReader reader(READER, "light", m_sName);
    LightInfo info;
    std::string sType, sLensFlare;
    if (!reader.Text(pElement, "name", info.m_sName) || !reader.Text(pElement, "type", sType) ||
        !reader.Text(pElement, "lens_flare", sLensFlare) || !reader.Point(pElement, "position", info.m_vPosition) ||
        !reader.Rotation(pElement, "rotation", info.m_Rotation))
        return;
    // The match is exact: "Spot" gives 5, while "spot" or any unknown type falls through to 1.
    info.m_iType = sType == "Directional" ? 3 : (sType == "Spot" ? 5 : 1);
    info.m_bLensFlare = IsTrue(sLensFlare.c_str());

    const XMLElement* pColor = reader.Child(pElement, "color");
    if (!pColor || !ReadColor(reader, pColor, info.m_iRed, info.m_iGreen, info.m_iBlue, info.m_iAlpha))
        return;

    const XMLElement* pProjection = reader.Child(pElement, "projection");
    float fAngle = 0.0f;
    if (!pProjection || !reader.Float(pProjection, "angle", fAngle) ||
        !reader.Text(pProjection, "texture", info.m_sProjectionTexture))
        return;
    // Only the upper end is limited: 200 becomes 179 and 60 stays 60.
    info.m_fProjectionAngle = fAngle > 179.0f ? 179.0f : fAngle;

    const XMLElement* pCorona = reader.Child(pElement, "corona");
    std::string sEnabled, sMode;
    if (!pCorona || !reader.Text(pCorona, "enabled", sEnabled) ||
        !reader.Text(pCorona, "texture", info.m_sCoronaTexture) ||
        !reader.Float(pCorona, "scale", info.m_fCoronaScale) || !reader.Text(pCorona, "mode", sMode))
        return;
    info.m_bCoronaEnabled = IsTrue(sEnabled.c_str());
    // Matched exactly as well, one mode at a time: "Rotating" gives 128, and text that is not
    // listed gives 0 without dropping the light.
    info.m_iCoronaMode = sMode == "Distance"       ? 1
                         : sMode == "Visible Area" ? 2
                         : sMode == "Fade Out"     ? 64
                         : sMode == "Rotating"     ? 128
                                                   : 0;

    const XMLElement* pShadows = reader.Child(pElement, "shadows");
    std::string sWorld, sObject;
    if (!pShadows || !reader.Text(pShadows, "world", sWorld) || !reader.Text(pShadows, "object", sObject))
        return;
    info.m_bWorldShadows = IsTrue(sWorld.c_str());
    info.m_bObjectShadows = IsTrue(sObject.c_str());

    const XMLElement* pAttenuation = reader.Child(pElement, "attenuation");
    if (!pAttenuation || !reader.Float(pAttenuation, "radius", info.m_fRadius) ||
        !reader.Float(pAttenuation, "intensity", info.m_fIntensity) ||
        !reader.Float(pAttenuation, "intensity_multiplier", info.m_fIntensityMultiplier) ||
        !reader.Text(pAttenuation, "texture", info.m_sAttenuationTexture))
        return;
    m_Lights.push_back(std::move(info));
}

void GameEntityDefinition::ReadAttachment(const XMLElement* pElement)
{
    DefinitionReader reader(READER, "attachment", m_sName);
    AttachmentInfo info;
    if (!reader.Text(pElement, "name", info.m_sName) || !reader.Text(pElement, "type", info.m_sType) ||
        !reader.Point(pElement, "position", info.m_vPosition) || !reader.Rotation(pElement, "rotation", info.m_Rotation))
        return;
    // The type is stored as text and not checked here, so an unknown one still enters the list.
    m_Attachments.push_back(std::move(info));
}

void GameEntityDefinition::ReadParticle(const XMLElement* pElement)
{
    DefinitionReader reader(READER, "particle", m_sName);
    ParticleInfo info;
    if (!reader.Text(pElement, "name", info.m_sName) || !reader.Text(pElement, "path", info.m_sPath) ||
        !reader.Float(pElement, "scale", info.m_fScale) || !reader.Point(pElement, "position", info.m_vPosition) ||
        !reader.Rotation(pElement, "rotation", info.m_Rotation))
        return;
    m_Particles.push_back(std::move(info));
}

void GameEntityDefinition::ReadVolumetricCone(const XMLElement* pElement)
{
    DefinitionReader reader(READER, "volumetriccone", m_sName);
    VolumetricConeInfo info;
    if (!reader.Point(pElement, "position", info.m_vPosition) || !reader.Rotation(pElement, "rotation", info.m_Rotation))
        return;
    // Unlike in ReadLight the colour may be left out, which keeps the defaults of the record; a
    // colour that is present but incomplete drops the cone.
    if (const XMLElement* pColor = pElement->FirstChildElement("color"))
        if (!ReadColor(reader, pColor, info.m_iRed, info.m_iGreen, info.m_iBlue, info.m_iAlpha))
            return;
    const XMLElement* pAngle = reader.Child(pElement, "angle");
    if (!pAngle || !reader.Float(pAngle, "x", info.m_fAngleX) || !reader.Float(pAngle, "y", info.m_fAngleY))
        return;
    if (!reader.Float(pElement, "density", info.m_fDensity) || !reader.Float(pElement, "length", info.m_fLength) ||
        !reader.Float(pElement, "start_size", info.m_fStartSize) ||
        !reader.Float(pElement, "start_distance", info.m_fStartDistance))
        return;
    const char* szTexture = pElement->Attribute("texture");
    info.m_sTexture = szTexture ? szTexture : "";
    m_VolumetricCones.push_back(std::move(info));
}

void GameEntityDefinition::ReadThinkFunction(const XMLElement* pElement)
{
    DefinitionReader reader(READER, "thinkfunction", m_sName);
    std::string sEnabled;
    // If the attribute cannot be read the flag keeps its value; any text other than "true" turns
    // it off.
    if (reader.Text(pElement, "enabled", sEnabled))
        m_bThink = IsTrue(sEnabled.c_str());
}

void GameEntityDefinition::ReadAutoAnimation(const XMLElement* pElement)
{
    DefinitionReader reader(READER, "auto_animation", m_sName);
    std::string sName;
    if (!reader.Text(pElement, "name", sName))
        return;
    // An empty name means no animation and skips the lookup, so a group can take away the one its
    // outer element set. A name that cannot be read returned earlier and changed nothing.
    m_iAutoAnimationID = sName.empty() ? 0 : AnimationManager::sm_singleton.GetDefinitionID(sName.c_str());
}

void GameEntityDefinition::ReadVisibility(const XMLElement* pElement)
{
    // Exactly "false" (after trimming, case counts) hides; any other text shows.
    if (const char* szGame = pElement->Attribute("game"))
        m_bVisibleInGame = Nimbral::StringUtils::Trim(szGame) != "false";
    if (const char* szEditor = pElement->Attribute("editor"))
        m_bVisibleInEditor = Nimbral::StringUtils::Trim(szEditor) != "false";
}

void GameEntityDefinition::ReadWallSnap(const XMLElement* pElement)
{
    ReadOptionalInt(pElement, "type", m_iWallSnapType);
    ReadOptionalFloat(pElement, "embed_offset", m_fEmbedOffset);
    if (pElement->Attribute("wallgap"))
    {
        int32_t iGap = 0;
        ReadOptionalInt(pElement, "wallgap", iGap);
        // Any nonzero number sets the flag, so 2 counts here although ReadPlacement accepts only
        // 1. Text that is not a number reads as 0 and clears it.
        m_bWallGap = iGap != 0;
    }
    ReadOptionalInt(pElement, "connection_points", m_iConnectionPoints);
}

void GameEntityDefinition::ReadTunnel(const XMLElement* pElement)
{
    DefinitionReader reader(READER, "tunnel", m_sName);
    TunnelInfo info;
    if (const char* szName = pElement->Attribute("name"))
        info.m_sName = szName;
    ReadOptionalInt(pElement, "penalty", info.m_iPenalty);
    const char* szEnabled = pElement->Attribute("enabled");
    // A tunnel is enabled unless the text is "false" in any case; absent or other text leaves it
    // on.
    info.m_bEnabled = !(szEnabled && strcasecmp(szEnabled, "False") == 0);
    const char* szRestricted = pElement->Attribute("restricted_to_player");
    // The default is the other way round: absent means unrestricted, but any text except "false"
    // restricts, even "0".
    info.m_bRestrictedToPlayer = szRestricted && strcasecmp(szRestricted, "False") != 0;

    const VisVector_cl vControl(-8.0f, 0.0f, 0.0f);
    // The point1 child decides whether the pair is read: with it point2 is required too, and a
    // point2 alone is ignored. Path nodes listed under pathnodes are appended after the pair, so a
    // tunnel may have both.
    if (pElement->FirstChildElement("point1"))
    {
        DefinitionVector_s p1, p2;
        if (!reader.Point(pElement, "point1", p1) || !reader.Point(pElement, "point2", p2))
            return;
        info.m_PathNodes.emplace_back(VisVector_cl(p1.x, p1.y, p1.z), vControl, vControl, 0);
        info.m_PathNodes.emplace_back(VisVector_cl(p2.x, p2.y, p2.z), vControl, vControl, 0);
    }
    if (const XMLElement* pPathNodes = pElement->FirstChildElement("pathnodes"))
        for (const XMLElement* pNode = pPathNodes->FirstChildElement("pathnode"); pNode;
             pNode = pNode->NextSiblingElement("pathnode"))
        {
            int32_t iIn = 0, iOut = 0;
            ReadOptionalInt(pNode, "in", iIn);
            ReadOptionalInt(pNode, "out", iOut);
            DefinitionVector_s vPosition;
            if (!reader.Point(pNode, "position", vPosition))
                return;
            // Packs both values into one byte, out in the high four bits and in in the low four:
            // in 3 and out 2 give 2 * 16 + 3 = 35. Both must lie in 0 to 15; in 17 with out 0
            // would give 17, the same byte as in 1 with out 1.
            info.m_PathNodes.emplace_back(VisVector_cl(vPosition.x, vPosition.y, vPosition.z), vControl, vControl,
                                          static_cast<uint8_t>(iOut * 16 + iIn));
            // Only nodes with a transition child add an entry, and the point1 and point2 nodes add
            // none. m_Transitions can therefore be shorter than m_PathNodes, and the same index
            // need not mean the same node.
            if (const XMLElement* pTransition = pNode->FirstChildElement("transition"))
            {
                int32_t iType = 0, iDimension = 0;
                ReadOptionalInt(pTransition, "type", iType);
                ReadOptionalInt(pTransition, "dimension", iDimension);
                const bool bIgnoreRotation = IsTrue(pTransition->Attribute("ignore_rotation"));
                // The three parts share one byte: type 1, dimension 4 and the flag give 1 | 4 | 32
                // = 37. They can be told apart only while type and dimension use different bits
                // and leave 32 free.
                info.m_Transitions.push_back(static_cast<uint8_t>(iType | iDimension | (bIgnoreRotation ? 32 : 0)));
            }
        }
    m_Tunnels.push_back(std::move(info));
}

void GameEntityDefinition::ReadSelectionBox(const XMLElement* pElement)
{
    // Starts from an inverted box, so each early return below leaves a box that
    // IsSelectionBoxValid rejects.
    m_vSelectionMin = {EMPTY_BOX_EXTENT, EMPTY_BOX_EXTENT, EMPTY_BOX_EXTENT, 1.0f};
    m_vSelectionMax = {-EMPTY_BOX_EXTENT, -EMPTY_BOX_EXTENT, -EMPTY_BOX_EXTENT, 1.0f};
    if (!pElement)
        return;
    DefinitionReader reader(READER, "selectionboundingbox", m_sName);
    const XMLElement* pMin = reader.Child(pElement, "min");
    const XMLElement* pMax = reader.Child(pElement, "max");
    // Both corners are needed: with only one of them the box stays empty, not half filled.
    if (!pMin || !pMax)
        return;
    // Absent coordinates are 0 here.
    auto read = [](const XMLElement* p, DefinitionVector_s& v)
    {
        // Clears the extent stored by the reset, which ReadOptionalFloat would otherwise keep for
        // an absent coordinate. A min element with only x="-1" thus gives (-1, 0, 0).
        v = DefinitionVector_s();
        ReadOptionalFloat(p, "x", v.x);
        ReadOptionalFloat(p, "y", v.y);
        ReadOptionalFloat(p, "z", v.z);
    };
    read(pMin, m_vSelectionMin);
    read(pMax, m_vSelectionMax);
}
} // namespace TorvaneBase
