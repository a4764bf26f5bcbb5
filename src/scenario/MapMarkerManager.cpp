#include "scenario/MapMarkerManager.h"

#include "assets/DefinitionFile.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
MapMarkerManager MapMarkerManager::sm_singleton;

bool MapMarkerManager::LoadDefinitions()
{
    m_Definitions.clear();
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load("Definitions/map_markers.xml", doc, sPath, sError))
    {
        Vision::Error.Warning("Unable to open the map marker definitions file '%s' (%s)!", sPath.c_str(),
                              sError.c_str());
        return false;
    }
    const tinyxml2::XMLElement* pRoot = doc.FirstChildElement("map_markers");
    if (!pRoot)
        return true;
    for (const tinyxml2::XMLElement* pMarker = pRoot->FirstChildElement("map_marker"); pMarker;
         pMarker = pMarker->NextSiblingElement("map_marker"))
    {
        if (const char* szDefinition = pMarker->Attribute("entityDefinition"))
            m_Definitions.push_back(szDefinition);
    }
    return true;
}
} // namespace TorvaneBase
