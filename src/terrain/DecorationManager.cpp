/*
 * Loads decoration styles from XML and keeps a registry of decoration points that the marker and
 * snapping code walks. Each point stores its number of entries and the slot of its first one, so a
 * removal finds its entry without a search and leaves a null hole behind. Compact closes the holes
 * when they make up half the list or when GetDecorationPoints is called. Code that walks m_Points
 * directly must therefore skip nulls, and every change to the list must keep the points' own
 * counters in step.
 */
#include "terrain/DecorationManager.h"

#include "entities/DecorationPoint.h"
#include "entities/GameEntity.h"
#include "framework/GameFramework.h"
#include "players/PlayerManager.h"

#include "assets/DefinitionFile.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
DecorationManager DecorationManager::sm_singleton;

bool DecorationManager::Init()
{
    // Cleared before the file is opened, so a failed load leaves no styles rather than the old
    // ones.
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
    // The counters live in the points, which may outlive the list; at zero, a later
    // RemoveDecorationPoint returns at once.
    for (const VSmartPtr<DecorationPoint>& spPoint : m_Points)
        if (spPoint)
            spPoint->m_iManagerEntries = 0;
    m_Points.clear();
    m_iHoles = 0;
}

void DecorationManager::AddDecorationPoint(DecorationPoint* pPoint)
{
    // Only the first entry sets the slot; a repeated registration raises the count alone.
    if (pPoint && pPoint->m_iManagerEntries++ == 0)
        pPoint->m_iManagerSlot = m_Points.size();
    m_Points.emplace_back(pPoint);
}

void DecorationManager::RemoveDecorationPoint(DecorationPoint* pPoint)
{
    if (!pPoint || pPoint->m_iManagerEntries == 0)
        return;
    const size_t iSlot = pPoint->m_iManagerSlot;
    if (iSlot >= m_Points.size() || m_Points[iSlot] != pPoint)
        return;
    if (--pPoint->m_iManagerEntries > 0)
    {
        // The count says another entry remains, and the stored slot is the lowest one, so the scan
        // forward must meet it.
        size_t iNext = iSlot + 1;
        while (m_Points[iNext] != pPoint)
            ++iNext;
        pPoint->m_iManagerSlot = iNext;
    }
    // Last: the list's reference may be the point's last one.
    m_Points[iSlot] = nullptr;
    // With 8 slots, the fourth hole gives 4 * 2 >= 8 and compacts.
    if (++m_iHoles * 2 >= m_Points.size())
        Compact();
}

const std::vector<VSmartPtr<DecorationPoint>>& DecorationManager::GetDecorationPoints() const
{
    if (m_iHoles > 0)
        Compact();
    return m_Points;
}

void DecorationManager::Compact() const
{
    size_t iKept = 0;
    for (size_t i = 0; i < m_Points.size(); ++i)
        if (m_Points[i])
        {
            // Only a point's first entry matches its stored slot. For [A, null, B, A], B moves
            // from 2 to 1 and the second A from 3 to 2, while A's stored slot stays 0.
            if (m_Points[i]->m_iManagerSlot == i)
                m_Points[i]->m_iManagerSlot = iKept;
            if (iKept != i)
                m_Points[iKept] = std::move(m_Points[i]);
            ++iKept;
        }
    m_Points.resize(iKept);
    m_iHoles = 0;
}

void DecorationManager::ShowDecorationPoints(const char* szStyle, bool bShow)
{
    for (const VSmartPtr<DecorationPoint>& spPoint : m_Points)
    {
        if (!spPoint)
            continue;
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
    // The map tools place decorations on anyone's buildings.
    const bool bToolMode = GameFramework::Instance().IsReducedMode();
    for (const VSmartPtr<DecorationPoint>& spPoint : m_Points)
    {
        if (!spPoint)
            continue;
        const GameEntity* pCarrier = spPoint->GetCarrier();
        if (!spPoint->HasDecorationDefinition(szStyle) || spPoint->IsOccupied() || !pCarrier)
            continue;
        // A carrier without a player does not qualify here, even when there is no local player and
        // both would be null.
        if (!bToolMode && (!pCarrier->GetPlayer() || pCarrier->GetPlayer() != pLocal))
            continue;
        const float dx = spPoint->GetPosition().x - vPosition.x;
        const float dy = spPoint->GetPosition().y - vPosition.y;
        if (dx * dx + dy * dy <= fRadius * fRadius)
            return spPoint;
    }
    return nullptr;
}
} // namespace TorvaneBase
