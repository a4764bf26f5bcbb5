/*
 * Reads the wall-specific part of a definition out of its XML element. The base class reads the
 * element first, then one pass takes the shape from the element's own name, the dimensions and
 * walkable flag from its attributes, and the models and entity names from its children. A missing
 * or unreadable value never stops the load: the field falls back, or just the affected group or
 * model is dropped. The results stay in the members that the header's getters expose.
 */
#include "entities/WallDefinition.h"

#include "assets/ModelManager.h"
#include "entities/DefinitionReader.h"
#include "framework/LibraryStartup.h"
#include "nimbral/FileManager.h"
#include "vision/VDynamicMesh.h"
#include "vision/VisError.h"

#include <strings.h>
#include <tinyxml2.h>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(WallDefinition, GameEntityDefinition, &g_TorvaneModule)

namespace
{
const char* const READER = "WallDefinition::LoadFromXMLElement";
}

WallDefinition::~WallDefinition()
{
    // The meshes go before the common part of the definition.
    for (AttachmentGroup& group : m_AttachmentGroups)
        for (AttachmentModel& model : group.m_Models)
            model.m_spMesh = nullptr;
}

// A null element still goes to the base reader; only the wall part is skipped.
void WallDefinition::LoadFromXML(const tinyxml2::XMLElement* pElement)
{
    GameEntityDefinition::LoadFromXML(pElement);
    if (pElement)
        LoadWallData(pElement);
}

void WallDefinition::LoadWallData(const tinyxml2::XMLElement* pElement)
{
    using tinyxml2::XMLElement;
    const char* szShape = pElement->Name();
    // The match ignores case, so "Curved" gives WALLTYPE_CURVED. Any other name gives
    // WALLTYPE_NONE, and the rest of the element is still read.
    m_eWallType = strcasecmp(szShape, "straight") == 0 ? WALLTYPE_STRAIGHT
                  : strcasecmp(szShape, "curved") == 0 ? WALLTYPE_CURVED
                  : strcasecmp(szShape, "cutoff") == 0 ? WALLTYPE_CUTOFF
                                                       : WALLTYPE_NONE;
    // QueryFloatAttribute leaves its target alone on failure, so an element without a readable
    // wall_height ends up with 0, not the 660 set at construction.
    m_fWallHeight = 0.0f;
    pElement->QueryFloatAttribute("wall_height", &m_fWallHeight);
    {
        DefinitionReader reader(READER, pElement->Name(), GetName());
        float fWidth = DEFAULT_WALL_WIDTH;
        // An absent width keeps the construction value after the warning.
        if (reader.Float(pElement, "wall_width", fWidth))
            m_fWallWidth = fWidth;
    }
    int iWalkable = 0;
    // Only a value that parses as the integer 1 makes the wall walkable; an absent attribute,
    // "true" or 2 all give false.
    m_bWalkable = pElement->QueryIntAttribute("walkable", &iWalkable) == tinyxml2::XML_SUCCESS && iWalkable == 1;

    for (const XMLElement* pGroup = pElement->FirstChildElement("attachment_group"); pGroup;
         pGroup = pGroup->NextSiblingElement("attachment_group"))
    {
        DefinitionReader reader(READER, "attachment_group", GetName());
        AttachmentGroup group;
        // Without a type the whole group is dropped, including its models.
        if (!reader.Int(pGroup, "type", group.m_iType))
            continue;
        for (const XMLElement* pModel = pGroup->FirstChildElement("attachment_model"); pModel;
             pModel = pModel->NextSiblingElement("attachment_model"))
        {
            DefinitionReader modelReader(READER, "attachment_model", GetName());
            AttachmentModel model;
            std::string sName;
            // The first value that fails ends the chain and skips this model alone; its siblings
            // are still read.
            if (!modelReader.Text(pModel, "name", sName) || !modelReader.Float(pModel, "spacing", model.m_fSpacing) ||
                !modelReader.Float(pModel, "offset_x", model.m_vOffset.x) ||
                !modelReader.Float(pModel, "offset_y", model.m_vOffset.y) ||
                !modelReader.Float(pModel, "offset_z", model.m_vOffset.z))
                continue;
            model.m_sPath = Nimbral::FileManager::Instance().ResolveAbsolutePath(sName.c_str());
            model.m_vOffset.w = 1.0f;
            model.m_iPlacement = 2;
            model.m_bEnabled = true;
            // The mesh of the model's first level of detail, once models are read; none so far.
            (void)ModelManager::Instance().GetDefinitionID(model.m_sPath.c_str());
            group.m_Models.push_back(std::move(model));
        }
        // A group is kept even when none of its models could be read, so its list may be empty.
        m_AttachmentGroups.push_back(std::move(group));
    }

    auto readName = [this](const XMLElement* pParent, const char* szChild, std::string& sOut)
    {
        // An absent child returns before a reader is built and leaves the output string untouched.
        const XMLElement* pChild = pParent->FirstChildElement(szChild);
        if (!pChild)
            return false;
        DefinitionReader reader(READER, szChild, GetName());
        return reader.Text(pChild, "name", sOut);
    };
    readName(pElement, "end_entity", m_sEndEntity);
    readName(pElement, "proxy_entity", m_sProxyEntity);
    readName(pElement, "curve_entity", m_sCurveEntity);
    std::string sConstruction;
    if (readName(pElement, "construction_model", sConstruction))
    {
        m_iConstructionModelID = ModelManager::Instance().GetDefinitionID(sConstruction.c_str());
        // An ID of 0 means no such model; it stays stored and loading goes on.
        if (m_iConstructionModelID == 0)
            Vision::Error.Warning("WallDefinition::LoadFromXMLElement : Unable to find model '%s'!",
                                  sConstruction.c_str());
    }
    readName(pElement, "mousetip_badge", m_sMouseTipBadge);
}
} // namespace TorvaneBase
