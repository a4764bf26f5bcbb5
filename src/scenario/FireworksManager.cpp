#include "scenario/FireworksManager.h"

#include "assets/DefinitionFile.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
FireworksManager FireworksManager::sm_singleton;

bool FireworksManager::Init()
{
    m_bDefinitionsRead = LoadDefinitions();
    if (!m_bDefinitionsRead)
    {
        Vision::Error.Warning("FireworksManager::Init : Fireworks definitions could not be read!");
        return false;
    }
    return true;
}

void FireworksManager::DeInit()
{
    m_ProjectileClassNames.clear();
    m_ProjectileNames.clear();
    m_ExplosionClassNames.clear();
    m_bDefinitionsRead = false;
}

bool FireworksManager::LoadDefinitions()
{
    m_ProjectileClassNames.clear();
    m_ProjectileNames.clear();
    m_ExplosionClassNames.clear();
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load("Definitions/Fireworks.xml", doc, sPath, sError))
    {
        Vision::Error.Warning("Unable to open file '%s' (%s)! Aborting Load.", sPath.c_str(), sError.c_str());
        return false;
    }
    const tinyxml2::XMLElement* pRoot = doc.FirstChildElement("fireworks");
    if (!pRoot)
        return true;
    if (const tinyxml2::XMLElement* pProjectiles = pRoot->FirstChildElement("projectiles"))
    {
        for (const tinyxml2::XMLElement* p = pProjectiles->FirstChildElement("projectile"); p;
             p = p->NextSiblingElement("projectile"))
        {
            const char* szName = p->Attribute("name");
            const char* szClassName = p->Attribute("className");
            if (!szName || !szClassName)
                continue;
            // A repeated name keeps its first type.
            m_ProjectileNames.emplace(szName, static_cast<int>(m_ProjectileClassNames.size()));
            m_ProjectileClassNames.push_back(szClassName);
        }
    }
    if (const tinyxml2::XMLElement* pExplosions = pRoot->FirstChildElement("explosions"))
    {
        for (const tinyxml2::XMLElement* p = pExplosions->FirstChildElement("explosion"); p;
             p = p->NextSiblingElement("explosion"))
        {
            if (const char* szClassName = p->Attribute("className"))
                m_ExplosionClassNames.push_back(szClassName);
        }
    }
    return true;
}

int FireworksManager::GetProjectileIndex(const char* szName) const
{
    const auto it = m_ProjectileNames.find(szName ? szName : "");
    return it != m_ProjectileNames.end() ? it->second : -1;
}
} // namespace TorvaneBase
