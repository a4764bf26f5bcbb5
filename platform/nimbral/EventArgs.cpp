/*
 * Fills the arguments of sound and particle animation events from XML attributes, and creates
 * argument objects by class name. An object made by CreateEventArgs reads its own element through
 * the virtual ReadXMLSettings.
 */
#include "nimbral/EventArgs.h"

#include <tinyxml2.h>

namespace Nimbral
{
V_IMPLEMENT_DYNCREATE(SoundEventArgs, EventArgs, &g_VisionEngineModule)
V_IMPLEMENT_DYNCREATE(ParticleEventArgs, EventArgs, &g_VisionEngineModule)

namespace
{
std::string Text(const tinyxml2::XMLElement* p, const char* szName)
{
    const char* sz = p ? p->Attribute(szName) : nullptr;
    return sz ? sz : "";
}
} // namespace

void SoundEventArgs::ReadXMLSettings(const tinyxml2::XMLElement* pElement)
{
    m_sSound = Text(pElement, "sound");
    m_sSound2 = Text(pElement, "sound2");
}

void ParticleEventArgs::ReadXMLSettings(const tinyxml2::XMLElement* pElement)
{
    m_sFile = Text(pElement, "file");
    m_sBone = Text(pElement, "bone");
    if (pElement)
    {
        // Without an element these numbers keep their present values, while the strings above
        // become empty. A missing attribute gives the default passed here.
        m_fChance = pElement->FloatAttribute("chance", 1.0f);
        m_iLODLimit = pElement->IntAttribute("lod_limit", -1);
        m_fMaxDistance = pElement->FloatAttribute("max_distance", -1.0f);
    }
}

VSmartPtr<EventArgs> CreateEventArgs(const char* szTypeName)
{
    if (!szTypeName)
        return nullptr;
    VTypedObject* pObject = Vision::GetTypeManager().CreateObject(szTypeName, EventArgs::GetClassTypeId());
    return VSmartPtr<EventArgs>(static_cast<EventArgs*>(pObject));
}
} // namespace Nimbral
