#include "scenario/ScenarioManager.h"

#include "assets/DefinitionFile.h"
#include "nimbral/StringUtils.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
ScenarioManager ScenarioManager::sm_singleton;

bool ScenarioManager::LoadDefinitions()
{
    m_CallbackIDs.clear();
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load("Definitions/scenario.xml", doc, sPath, sError))
    {
        Vision::Error.Warning("Unable to open the scenario definitions file '%s' (%s)!", sPath.c_str(),
                              sError.c_str());
        return false;
    }
    const tinyxml2::XMLElement* pRoot = doc.FirstChildElement("scenario");
    const tinyxml2::XMLElement* pCallbacks = pRoot ? pRoot->FirstChildElement("callbacks") : nullptr;
    if (!pCallbacks)
        return true;
    for (const tinyxml2::XMLElement* pCallback = pCallbacks->FirstChildElement("callback"); pCallback;
         pCallback = pCallback->NextSiblingElement("callback"))
    {
        const char* szName = pCallback->Attribute("name");
        // An id that is missing or not a number is as invalid as -1.
        int iID = -1;
        pCallback->QueryIntAttribute("id", &iID);
        if (iID == -1)
        {
            Vision::Error.Warning("WARNING: The definition of a scenario callback (%s) is invalid! Please check the "
                                  "scenario definitions file.",
                                  szName ? szName : "");
            continue;
        }
        m_CallbackIDs.emplace(Nimbral::StringUtils::ToLower(szName), iID);
    }
    return true;
}

int32_t ScenarioManager::GetCallbackIDFromName(const char* szName) const
{
    const auto it = m_CallbackIDs.find(Nimbral::StringUtils::ToLower(szName));
    return it != m_CallbackIDs.end() ? it->second : -1;
}
} // namespace TorvaneBase
