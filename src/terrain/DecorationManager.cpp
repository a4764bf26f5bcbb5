#include "terrain/DecorationManager.h"

#include "entities/DecorationPoint.h"
#include "entities/GameEntity.h"
#include "players/PlayerManager.h"

#include "assets/DefinitionFile.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
DecorationManager DecorationManager::sm_singleton;

bool DecorationManager::Init()
{
    m_Styles.clear();
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load("definitions/decorations.xml", doc, sPath, sError))
    {
        Vision::Error.Warning("Unable to open file '%s' (%s); Aborting Load", sPath.c_str(), sError.c_str());
        return false;
    }
    const tinyxml2::XMLElement* pRoot = DefinitionFile::GetRootElement(doc);
    if (!pRoot)
        return true;
    for (const tinyxml2::XMLElement* pStyle = pRoot->FirstChildElement("decoration_style"); pStyle;
         pStyle = pStyle->NextSiblingElement("decoration_style"))
    {
        const char* szName = pStyle->Attribute("name");
        if (!szName)
            continue;
        DecorationStyle style;
        style.m_sName = szName;
        if (const tinyxml2::XMLElement* pEntities = pStyle->FirstChildElement("decoration_entities"))
        {
            for (const tinyxml2::XMLElement* pEntity = pEntities->FirstChildElement("decoration_entity");
                 pEntity; pEntity = pEntity->NextSiblingElement("decoration_entity"))
            {
                if (const char* szEntity = pEntity->Attribute("name"))
                    style.m_EntityNames.push_back(szEntity);
            }
        }
        m_Styles.push_back(std::move(style));
    }
    return true;
}

void DecorationManager::DeInit()
{
    m_Styles.clear();
    m_Points.clear();
}

void DecorationManager::AddDecorationPoint(DecorationPoint* pPoint)
{
    m_Points.emplace_back(pPoint);
}

void DecorationManager::RemoveDecorationPoint(DecorationPoint* pPoint)
{
    for (auto it = m_Points.begin(); it != m_Points.end(); ++it)
        if (it->GetPtr() == pPoint)
        {
            m_Points.erase(it);
            return;
        }
}

void DecorationManager::ShowDecorationPoints(const char* szStyle, bool bShow)
{
    for (const VSmartPtr<DecorationPoint>& spPoint : m_Points)
    {
        if (bShow && spPoint->HasDecorationDefinition(szStyle))
        {
            if (!spPoint->IsOccupied())
                spPoint->SetShieldVisible(true);
        }
        else
            spPoint->SetShieldVisible(false);
    }
}

DecorationPoint* DecorationManager::SnapToDecorationPoint(const VisVector_cl& vPosition, float fRadius,
                                                          const char* szStyle) const
{
    const Player* pLocal = PlayerManager::sm_singleton.GetLocalPlayer();
    for (const VSmartPtr<DecorationPoint>& spPoint : m_Points)
    {
        const GameEntity* pCarrier = spPoint->GetCarrier();
        if (!spPoint->HasDecorationDefinition(szStyle) || spPoint->IsOccupied() || !pCarrier)
            continue;
        if (!m_bToolMode && (!pCarrier->GetPlayer() || pCarrier->GetPlayer() != pLocal))
            continue;
        const float dx = spPoint->GetPosition().x - vPosition.x;
        const float dy = spPoint->GetPosition().y - vPosition.y;
        if (dx * dx + dy * dy <= fRadius * fRadius)
            return spPoint;
    }
    return nullptr;
}
} // namespace TorvaneBase
