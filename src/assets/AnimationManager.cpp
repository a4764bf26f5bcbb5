/*
 * Reads the animation definitions from XML, numbers them, and answers lookups by id, name or name
 * prefix. LoadDefinitions walks the groups through the recursive ReadGroup, which hands each
 * animation element to ReadAnimation; the ids of prop animations are filled in once the walk is
 * over. An id is the definition's position in m_Definitions plus one, with 0 meaning none, so
 * entries must keep their places until DeInit drops them together. Sequence sets are loaded on
 * request and shared between definitions that name the same file.
 */
#include "assets/AnimationManager.h"

#include "assets/DefinitionFile.h"
#include "assets/ModelManager.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/StringUtils.h"
#include "vision/VString.h"
#include "vision/VisError.h"

#include <tinyxml2.h>

namespace TorvaneBase
{
AnimationManager AnimationManager::sm_singleton;

bool AnimationManager::LoadDefinitions()
{
    tinyxml2::XMLDocument doc;
    std::string sPath, sError;
    if (!DefinitionFile::Load("definitions/animations.xml", doc, sPath, sError))
    {
        Vision::Error.Warning("Unable to open file '%s' (%s); Aborting", sPath.c_str(), sError.c_str());
        DefinitionFile::AddRequiredFileError(DefinitionFile::DescribeFailure(doc, sPath, sError));
        return false;
    }
    tinyxml2::XMLElement* pRoot = DefinitionFile::GetRootElement(doc);
    if (!pRoot)
    {
        // Kept as it always was (nothing defined), but never silently.
        Vision::Error.Warning("AnimationManager::LoadDefinitions : '%s' does not begin with its root "
                              "element; no animation read",
                              sPath.c_str());
        return true;
    }
    ReadGroup(pRoot, "");
    // Names are resolved after the whole file is read, since a prop may name an animation defined
    // further down. A name that matches nothing leaves the id at 0.
    for (const auto& [key, sName] : m_PendingPropAnimations)
        m_Definitions[key.first]->m_Props[key.second]->m_iAnimationID = GetDefinitionID(sName.c_str());
    m_PendingPropAnimations.clear();
    return true;
}

void AnimationManager::ReadGroup(tinyxml2::XMLElement* pElement, const std::string& sParentPrefix)
{
    std::string sPrefix = sParentPrefix;
    if (const char* szName = pElement->Attribute("name"))
        sPrefix = sParentPrefix.empty() ? std::string(szName) : sParentPrefix + "." + szName;
    // A group's own animations are read before its nested groups, whatever their order in the
    // file, and ids follow that reading order. Prefixes join with dots: group "a" inside group
    // "unit" gives "unit.a".
    for (tinyxml2::XMLElement* p = pElement->FirstChildElement("animation"); p;
         p = p->NextSiblingElement("animation"))
        ReadAnimation(p, sPrefix);
    for (tinyxml2::XMLElement* p = pElement->FirstChildElement("group"); p;
         p = p->NextSiblingElement("group"))
        ReadGroup(p, sPrefix);
}

void AnimationManager::ReadAnimation(tinyxml2::XMLElement* pElement, const std::string& sPrefix)
{
    const char* szName = pElement->Attribute("name");
    if (!szName)
    {
        Vision::Error.SystemMessage("AnimationManager::LoadDefinitions : Unable to load NULL animation name "
                                    "for group '%s'; Skipping.",
                                    sPrefix.c_str());
        return;
    }
    const std::string sUpper = Nimbral::StringUtils::ToUpper(szName);
    const std::string sFullName = sPrefix.empty() ? sUpper : sPrefix + "." + sUpper;
    // The lookup ignores case, so this catches repeats that differ in case alone; the first
    // definition stays. This skip and the two below come before an id is taken, so they leave no
    // gap in the numbering.
    if (GetDefinitionID(sFullName.c_str()) != 0)
    {
        Vision::Error.Warning("AnimationManager::LoadDefinitions : Definition '%s' already loaded; Skipping!",
                              sFullName.c_str());
        return;
    }
    const char* szSequence = pElement->Attribute("sequence");
    if (!szSequence)
    {
        Vision::Error.Warning("AnimationManager::LoadDefinitions : Unable to load NULL sequence; Skipping!");
        return;
    }
    const char* szFile = pElement->Attribute("file");
    if (!szFile)
    {
        Vision::Error.Warning("AnimationManager::LoadDefinitions : Unable to load NULL file name; Skipping!");
        return;
    }

    auto pDef = std::make_unique<AnimationDefinition>();
    pDef->m_iID = static_cast<uint32_t>(m_Definitions.size()) + 1;
    pDef->m_sName = sFullName;
    pDef->m_sSequence = szSequence;
    pDef->m_sFile = szFile;
    const char* szNoBlend = pElement->Attribute("noblend");
    // Needs the exact text "true": "True" or "1" leaves the flag off.
    pDef->m_bNoBlend = szNoBlend && std::string(szNoBlend) == "true";

    for (tinyxml2::XMLElement* p = pElement->FirstChildElement("prop"); p; p = p->NextSiblingElement("prop"))
    {
        const char* szModel = p->Attribute("model");
        const char* szJoint = p->Attribute("joint");
        if (!szModel || !szJoint)
        {
            Vision::Error.Warning("AnimationManager::LoadDefinitions : Unable to load prop without a valid "
                                  "model ID; Skipping.");
            continue;
        }
        auto pProp = std::make_unique<AnimationProp>();
        pProp->m_iModelID = ModelManager::Instance().GetDefinitionID(szModel);
        pProp->m_sJoint = szJoint;
        // The key is the index this definition will take when it is pushed at the end, with the
        // prop's place in it. From here on the method must not leave before that push, or the
        // entry would point at another definition or past the end.
        if (const char* szAnim = p->Attribute("animation"))
            m_PendingPropAnimations[{m_Definitions.size(), pDef->m_Props.size()}] = szAnim;
        pDef->m_Props.push_back(std::move(pProp));
    }

    for (tinyxml2::XMLElement* p = pElement->FirstChildElement("event"); p;
         p = p->NextSiblingElement("event"))
    {
        auto pEvent = std::make_unique<AnimationEvent>();
        // A time wins over a frame number when both are present; frame number N becomes N /
        // FRAMES_PER_SECOND.
        if (p->Attribute("frame_time"))
            pEvent->m_fTime = p->FloatAttribute("frame_time", 0.0f);
        else if (p->Attribute("frame_number"))
            pEvent->m_fTime = p->FloatAttribute("frame_number", 0.0f) / FRAMES_PER_SECOND;
        else
        {
            Vision::Error.Warning(
                "AnimationManager::LoadDefinitions : No frame time specified for event; Skipping.");
            continue;
        }
        if (const char* szType = p->Attribute("args_type"))
        {
            pEvent->m_spArgs = Nimbral::CreateEventArgs(szType);
            if (pEvent->m_spArgs)
                pEvent->m_spArgs->ReadXMLSettings(p);
            else
                Vision::Error.Warning("AnimationManager::LoadDefinitions : Invalid args type for event; "
                                      "Continuing without them.");
        }
        // Without a name of its own an event is called after its arguments and time, which is why
        // both are read first: a description of "Step" at 0.5 gives "Step.0.500000". An event with
        // neither name nor arguments is dropped, while the animation is still defined.
        if (const char* szEventName = p->Attribute("name"))
            pEvent->m_sName = szEventName;
        else if (pEvent->m_spArgs)
            pEvent->m_sName =
                pEvent->m_spArgs->GetDescription() + "." + VString::Printf("%f", pEvent->m_fTime);
        else
        {
            Vision::Error.Warning(
                "AnimationManager::LoadDefinitions : Unable to generate event name for '%s'; "
                "skipping...",
                sFullName.c_str());
            continue;
        }
        pEvent->m_iEventID =
            Nimbral::EventDefinitionManager::Instance().GetEventID(pEvent->m_sName.c_str(), true);
        pDef->m_Events.push_back(std::move(pEvent));
    }

    // Group prefixes kept their case until now: "unit.WALK" becomes "UNIT.WALK", the form
    // GetDefinitionID searches for.
    pDef->m_sName = Nimbral::StringUtils::ToUpper(pDef->m_sName);
    // The index gets a plain pointer, taken before the move below empties pDef. It stays good as
    // m_Definitions grows, since the vector moves the unique_ptr and not the definition.
    m_NameIndex[pDef->m_sName] = pDef.get();
    m_Definitions.push_back(std::move(pDef));
}

void AnimationManager::DeInit()
{
    m_Definitions.clear();
    m_SetCache.clear();
    m_NameIndex.clear();
    m_PrefixCache.clear();
    m_PendingPropAnimations.clear();
}

const char* AnimationManager::GetDefinitionName(uint32_t iID) const
{
    const AnimationDefinition* pDef = GetDefinition(iID);
    return pDef ? pDef->m_sName.c_str() : nullptr;
}

// A failed lookup returns 0 and leaves pIDs as it was, so callers have to check the return value
// before they read the list.
uint32_t AnimationManager::GetDefinitionID(const char* szName, std::vector<uint32_t>* pIDs)
{
    if (!szName)
    {
        Vision::Error.Warning("AnimationManager::GetDefinitionID : Cannot process a NULL string; Aborting");
        return 0;
    }
    if (!*szName)
    {
        Vision::Error.Warning("AnimationManager::GetDefinitionID : Cannot process an empty string; Aborting");
        return 0;
    }
    std::string sName = Nimbral::StringUtils::ToUpper(szName);
    if (sName.find('*') == std::string::npos)
    {
        auto it = m_NameIndex.find(sName);
        if (it == m_NameIndex.end())
            return 0;
        if (pIDs)
            *pIDs = {it->second->m_iID};
        return it->second->m_iID;
    }
    // The star is expected at the end: "UNIT.WALK*" becomes the prefix "UNIT.WALK", which matches
    // "UNIT.WALK" and "UNIT.WALK_FAST" alike. Matches are gathered in id order, so the single id
    // returned is the lowest.
    sName.pop_back();
    // Only a non-empty answer is reused: one asked while the definitions were still being read
    // (a name written with a "*") would otherwise hide every animation read after it.
    auto it = m_PrefixCache.find(sName);
    if (it == m_PrefixCache.end() || it->second.empty())
    {
        std::vector<uint32_t> ids;
        for (const std::unique_ptr<AnimationDefinition>& pDef : m_Definitions)
            if (pDef->m_sName.compare(0, sName.size(), sName) == 0)
                ids.push_back(pDef->m_iID);
        it = m_PrefixCache.insert_or_assign(sName, std::move(ids)).first;
    }
    if (it->second.empty())
        return 0;
    if (pIDs)
        *pIDs = it->second;
    return it->second.front();
}

AnimationDefinition* AnimationManager::GetDefinition(uint32_t iID) const
{
    if (iID == 0 || iID > m_Definitions.size())
        return nullptr;
    return m_Definitions[iID - 1].get();
}

VisAnimSequenceSet_cl* AnimationManager::GetAnimationSet(uint32_t iID)
{
    AnimationDefinition* pDef = GetDefinition(iID);
    if (!pDef)
        return nullptr;
    // The definition holds the set after the first success. A failed load leaves the pointer null,
    // so the next request tries again.
    if (!pDef->m_spAnimationSet)
        pDef->m_spAnimationSet = GetAnimationSet(pDef->m_sFile.c_str());
    return pDef->m_spAnimationSet;
}

VisAnimSequenceSet_cl* AnimationManager::GetAnimationSet(const char* szFile)
{
    const std::string sFile = szFile ? szFile : "";
    auto it = m_SetCache.find(sFile);
    if (it != m_SetCache.end() && it->second)
        return it->second;
    VSmartPtr<VisAnimSequenceSet_cl> spSet =
        VisAnimSequenceSetManager_cl::GlobalManager().LoadAnimSequenceSet(szFile);
    if (!spSet)
    {
        Vision::Error.Warning(
            "AnimationManager::GetAnimationSet : Failed to load animation set from the file '%s'",
            sFile.c_str());
        return nullptr;
    }
    // The cache takes its reference before the local one is released, so the plain pointer
    // returned stays valid while the entry lives.
    m_SetCache[sFile] = spSet;
    return spSet;
}

// Gathers the animation's file and the resources of its props' models. A prop whose model is
// unknown is passed over, and a prop's own animation is not followed.
void AnimationManager::AddAnimationResources(Nimbral::ResourcePackage& package,
                                             const AnimationDefinition& definition) const
{
    package.AddResource("Animations", definition.m_sFile.c_str());
    ModelManager& models = ModelManager::Instance();
    for (const std::unique_ptr<AnimationProp>& pProp : definition.m_Props)
        if (ModelDefinition* pModel = models.GetDefinition(pProp->m_iModelID))
            pModel->AddResources(package, -1);
}
} // namespace TorvaneBase
