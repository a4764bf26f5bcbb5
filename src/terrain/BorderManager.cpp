#include "terrain/BorderManager.h"

#include "assets/DefinitionFile.h"
#include "nimbral/StringUtils.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
BorderManager BorderManager::sm_singleton;

namespace
{
std::string FirstChildAttribute(const tinyxml2::XMLElement* pParent, const char* szChild, const char* szAttribute)
{
    const tinyxml2::XMLElement* pChild = pParent->FirstChildElement(szChild);
    const char* szValue = pChild ? pChild->Attribute(szAttribute) : nullptr;
    return szValue ? szValue : "";
}
} // namespace

void BorderManager::Init(const char* szFile)
{
    ClearDefinitions();
    m_bLoaded = LoadDefinitions(szFile);
}

void BorderManager::DeInit()
{
    ClearDefinitions();
    m_bLoaded = false;
}

bool BorderManager::LoadDefinitions(const char* szFile)
{
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load(szFile, doc, sPath, sError))
    {
        Vision::Error.Warning("Unable to open file '%s' (%s); Aborting Load", sPath.c_str(), sError.c_str());
        return false;
    }
    const tinyxml2::XMLElement* pRoot = doc.FirstChildElement("borders");
    if (!pRoot)
        return true;
    for (const tinyxml2::XMLElement* pBorder = pRoot->FirstChildElement("border"); pBorder;
         pBorder = pBorder->NextSiblingElement("border"))
    {
        // The first border of a kind wins.
        const std::string sKey = Nimbral::StringUtils::ToLower(pBorder->Attribute("type"));
        if (m_Definitions.count(sKey))
            continue;
        BorderDefinition_s& definition = m_Definitions[sKey];
        definition.m_sCornerMesh = FirstChildAttribute(pBorder, "corner_mesh", "mesh");
        definition.m_sEdgeMesh = FirstChildAttribute(pBorder, "edge_mesh", "mesh");
    }
    return true;
}

const BorderManager::BorderDefinition_s* BorderManager::GetDefinition(const char* szName) const
{
    const auto it = m_Definitions.find(Nimbral::StringUtils::ToLower(szName));
    return it != m_Definitions.end() ? &it->second : nullptr;
}
} // namespace TorvaneBase
