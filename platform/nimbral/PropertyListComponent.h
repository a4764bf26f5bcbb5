#pragma once
// An object's dynamic properties: named values the class declares, set and read by name from
// code, scripts and editors. A value is a number (float), a flag, a signed 32-bit integer or a
// text; setting a number property from a text parses it (an unparsable text gives 0).

#include "vision/VisTypedEngineObject.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Nimbral
{
class PropertyListComponent : public IVObjectComponent
{
    V_DECLARE_DYNCREATE(PropertyListComponent)

public:
    enum PropertyType_e
    {
        PROPERTY_NUMBER,
        PROPERTY_STRING,
        PROPERTY_BOOL,
        PROPERTY_INT
    };
    // A property as readers of its type see it.
    struct Property_s
    {
        PropertyType_e m_eType = PROPERTY_NUMBER;
        float m_fValue = 0.0f; // number; a flag reads 0 or 1
        int32_t m_iValue = 0;  // integer
        std::string m_sValue;  // text
    };

    PropertyListComponent() = default;

    // Declares a property; an existing one keeps its value.
    void AddProperty(const char* szName, PropertyType_e eType);
    bool HasProperty(const char* szName) const;
    // False (nothing set) for a null name or a property the list does not hold.
    bool SetFloat(const char* szName, float fValue);
    bool SetFromString(const char* szName, const char* szValue);
    // 0 / "" for a missing property.
    float GetFloat(const char* szName) const;
    // The property of that name, or null.
    const Property_s* GetProperty(const char* szName) const;
    // False for a missing property or one of another type.
    bool SetBool(const char* szName, bool bValue);
    bool SetInt(const char* szName, int32_t iValue);
    std::string GetString(const char* szName) const;
    // Property names in name order.
    std::vector<std::string> GetNames() const;

    // Saved with its owner. Record: int32 version (1), uint32 count, then per property in name
    // order: name (string), type (uint8: 0 number, 1 text, 2 flag, 3 integer), number (float),
    // text (string), and for an integer its value (int32).
    // Loading replaces the whole list.
    bool WantsSerialization() const override { return true; }
    void Serialize(VArchive& ar) override;
    static constexpr int32_t ARCHIVE_VERSION = 1;

private:
    std::map<std::string, Property_s, std::less<>> m_Properties;
};
} // namespace Nimbral
