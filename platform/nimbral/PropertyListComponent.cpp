#include "nimbral/PropertyListComponent.h"

#include "vision/VArchive.h"

#include <cstdlib>

namespace Nimbral
{
V_IMPLEMENT_DYNCREATE(PropertyListComponent, IVObjectComponent, &g_VisionEngineModule)

void PropertyListComponent::AddProperty(const char* szName, PropertyType_e eType)
{
    if (!szName || !*szName || m_Properties.count(szName))
        return;
    Property_s property;
    property.m_eType = eType;
    m_Properties.emplace(szName, property);
}

bool PropertyListComponent::HasProperty(const char* szName) const
{
    return szName && m_Properties.count(szName) != 0;
}

bool PropertyListComponent::SetFloat(const char* szName, float fValue)
{
    if (!szName)
        return false;
    auto it = m_Properties.find(szName);
    if (it == m_Properties.end())
        return false;
    if (it->second.m_eType == PROPERTY_NUMBER)
        it->second.m_fValue = fValue;
    else
        it->second.m_sValue = std::to_string(fValue);
    return true;
}

bool PropertyListComponent::SetFromString(const char* szName, const char* szValue)
{
    if (!szName)
        return false;
    auto it = m_Properties.find(szName);
    if (it == m_Properties.end())
        return false;
    const char* szText = szValue ? szValue : "";
    if (it->second.m_eType == PROPERTY_NUMBER)
        it->second.m_fValue = std::strtof(szText, nullptr);
    else
        it->second.m_sValue = szText;
    return true;
}

float PropertyListComponent::GetFloat(const char* szName) const
{
    if (!szName)
        return 0.0f;
    auto it = m_Properties.find(szName);
    return it == m_Properties.end() ? 0.0f : it->second.m_fValue;
}

std::string PropertyListComponent::GetString(const char* szName) const
{
    if (!szName)
        return {};
    auto it = m_Properties.find(szName);
    if (it == m_Properties.end())
        return {};
    return it->second.m_eType == PROPERTY_STRING ? it->second.m_sValue : std::to_string(it->second.m_fValue);
}

std::vector<std::string> PropertyListComponent::GetNames() const
{
    std::vector<std::string> names;
    for (const auto& entry : m_Properties)
        names.push_back(entry.first);
    return names;
}

void PropertyListComponent::Serialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION;
        ar.WriteCount(static_cast<uint32_t>(m_Properties.size()));
        for (const auto& [sName, property] : m_Properties)
        {
            ar << sName << static_cast<uint8_t>(property.m_eType == PROPERTY_STRING ? 1 : 0) << property.m_fValue
               << property.m_sValue;
        }
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed())
        return;
    if (iVersion != ARCHIVE_VERSION)
    {
        ar.Fail("unknown property list version");
        return;
    }
    m_Properties.clear();
    // Each property holds at least two string lengths, its type and its number (13 bytes).
    const uint32_t iCount = ar.ReadCount(13);
    for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
    {
        std::string sName;
        uint8_t iType = 0;
        Property_s property;
        ar >> sName >> iType >> property.m_fValue >> property.m_sValue;
        if (ar.IsFailed())
            break;
        if (iType > 1 || sName.empty())
        {
            ar.Fail("bad property in a property list");
            break;
        }
        property.m_eType = iType == 1 ? PROPERTY_STRING : PROPERTY_NUMBER;
        m_Properties[sName] = std::move(property);
    }
}
} // namespace Nimbral
