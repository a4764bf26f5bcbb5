#include "nimbral/PropertyListComponent.h"

#include "vision/VArchive.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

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
    switch (it->second.m_eType)
    {
    case PROPERTY_NUMBER:
        it->second.m_fValue = fValue;
        break;
    case PROPERTY_BOOL:
        it->second.m_fValue = fValue != 0.0f ? 1.0f : 0.0f;
        break;
    case PROPERTY_INT:
        it->second.m_iValue = static_cast<int32_t>(fValue);
        break;
    case PROPERTY_STRING:
        it->second.m_sValue = std::to_string(fValue);
        break;
    }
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
    switch (it->second.m_eType)
    {
    case PROPERTY_NUMBER:
        it->second.m_fValue = std::strtof(szText, nullptr);
        break;
    case PROPERTY_BOOL:
        it->second.m_fValue =
            (std::strcmp(szText, "true") == 0 || std::strtol(szText, nullptr, 10) != 0) ? 1.0f : 0.0f;
        break;
    case PROPERTY_INT:
        it->second.m_iValue = static_cast<int32_t>(std::strtol(szText, nullptr, 10));
        break;
    case PROPERTY_STRING:
        it->second.m_sValue = szText;
        break;
    }
    return true;
}

float PropertyListComponent::GetFloat(const char* szName) const
{
    if (!szName)
        return 0.0f;
    auto it = m_Properties.find(szName);
    if (it == m_Properties.end())
        return 0.0f;
    return it->second.m_eType == PROPERTY_INT ? static_cast<float>(it->second.m_iValue) : it->second.m_fValue;
}

const PropertyListComponent::Property_s* PropertyListComponent::GetProperty(const char* szName) const
{
    if (!szName)
        return nullptr;
    auto it = m_Properties.find(std::string_view(szName));
    return it == m_Properties.end() ? nullptr : &it->second;
}

bool PropertyListComponent::SetBool(const char* szName, bool bValue)
{
    auto it = szName ? m_Properties.find(std::string_view(szName)) : m_Properties.end();
    if (it == m_Properties.end() || it->second.m_eType != PROPERTY_BOOL)
        return false;
    it->second.m_fValue = bValue ? 1.0f : 0.0f;
    return true;
}

bool PropertyListComponent::SetInt(const char* szName, int32_t iValue)
{
    auto it = szName ? m_Properties.find(std::string_view(szName)) : m_Properties.end();
    if (it == m_Properties.end() || it->second.m_eType != PROPERTY_INT)
        return false;
    it->second.m_iValue = iValue;
    return true;
}

std::string PropertyListComponent::GetString(const char* szName) const
{
    if (!szName)
        return {};
    auto it = m_Properties.find(szName);
    if (it == m_Properties.end())
        return {};
    if (it->second.m_eType == PROPERTY_STRING)
        return it->second.m_sValue;
    if (it->second.m_eType == PROPERTY_INT)
        return std::to_string(it->second.m_iValue);
    return std::to_string(it->second.m_fValue);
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
            ar << sName << static_cast<uint8_t>(property.m_eType) << property.m_fValue << property.m_sValue;
            if (property.m_eType == PROPERTY_INT)
                ar << property.m_iValue;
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
        if (iType > PROPERTY_INT || sName.empty())
        {
            ar.Fail("bad property in a property list");
            break;
        }
        property.m_eType = static_cast<PropertyType_e>(iType);
        if (property.m_eType == PROPERTY_INT)
            ar >> property.m_iValue;
        m_Properties[sName] = std::move(property);
    }
}
} // namespace Nimbral
