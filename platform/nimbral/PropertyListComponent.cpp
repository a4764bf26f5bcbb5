/*
 * Keeps an object's named values in a vector sorted by name, with a parallel vector of numeric
 * name keys. Text lookups search the names by halves, key lookups scan the numbers, and both can
 * try a caller's hint first. New entries go in through FindOrAdd, which keeps order and keys in
 * step, also while Serialize loads a list. Changes to a list raise a process-wide counter, by
 * which callers can tell that answers they kept may be out of date.
 */
#include "nimbral/PropertyListComponent.h"

#include "vision/VArchive.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace Nimbral
{
V_IMPLEMENT_DYNCREATE(PropertyListComponent, IVObjectComponent, &g_VisionEngineModule)

std::atomic<uint64_t> PropertyListComponent::s_iChanges{0};

namespace
{
// The first entry not before the name, in the order of std::string's comparison.
// The most entries a list read from a save makes room for before it reads them.
constexpr size_t MAX_RESERVED_ON_LOAD = 32;

// Entries is deduced as const or not, so one body serves both Find overloads. Comparing string
// views avoids building a std::string for each lookup.
template <class Entries> auto LowerBound(Entries& entries, std::string_view sName)
{
    return std::lower_bound(entries.begin(), entries.end(), sName,
                            [](const auto& entry, std::string_view sKey)
                            { return std::string_view(entry.first) < sKey; });
}
} // namespace

PropertyListComponent::Property_s* PropertyListComponent::Find(std::string_view sName)
{
    const auto it = LowerBound(m_Properties, sName);
    // The search gives the place where the name would stand, which may hold a later name, so
    // equality is still checked.
    return it != m_Properties.end() && it->first == sName ? &it->second : nullptr;
}

const PropertyListComponent::Property_s* PropertyListComponent::Find(std::string_view sName) const
{
    const auto it = LowerBound(m_Properties, sName);
    return it != m_Properties.end() && it->first == sName ? &it->second : nullptr;
}

// Answers read from this list end with it, so its destruction counts as a change.
PropertyListComponent::~PropertyListComponent()
{
    NoteChange();
}

void PropertyListComponent::SetOwner(VisTypedEngineObject_cl* pOwner)
{
    // The owner's answers now come from another list, or none.
    NoteChange();
    IVObjectComponent::SetOwner(pOwner);
}

// The change is noted even when the entry exists, because callers write through the returned
// reference. A later insertion can move the entries, so the reference must not be kept across one.
PropertyListComponent::Property_s& PropertyListComponent::FindOrAdd(std::string_view sName)
{
    NoteChange();
    auto it = LowerBound(m_Properties, sName);
    if (it == m_Properties.end() || it->first != sName)
    {
        // The key goes in first, while the iterator still gives the index; inserting into
        // m_Properties invalidates it. Adding "b" to a list of "a" and "c" puts both key and entry
        // at index 1.
        m_NameKeys.insert(m_NameKeys.begin() + (it - m_Properties.begin()), GetNameKey(sName));
        it = m_Properties.insert(it, Entry(std::string(sName), Property_s()));
    }
    return it->second;
}

// A name already present keeps its type as well as its value, and the early return leaves the
// change counter alone.
void PropertyListComponent::AddProperty(const char* szName, PropertyType_e eType)
{
    if (!szName || !*szName || Find(szName))
        return;
    FindOrAdd(szName).m_eType = eType;
}

bool PropertyListComponent::HasProperty(const char* szName) const
{
    return szName && Find(szName);
}

// The value is converted to the type the entry already has; this never retypes it. An object entry
// refuses a number.
bool PropertyListComponent::SetFloat(const char* szName, float fValue)
{
    Property_s* pProperty = szName ? Find(szName) : nullptr;
    if (!pProperty)
        return false;
    NoteChange();
    Property_s& property = *pProperty;
    switch (property.m_eType)
    {
    case PROPERTY_BOOL:
        property.m_bValue = fValue != 0.0f;
        break;
    case PROPERTY_INT:
        // The upper bound is the largest float below 2^31. Clamping to 2147483647 would round up
        // to 2^31 as a float, and casting that to int32 is undefined.
        property.m_iValue = static_cast<int32_t>(std::clamp(fValue, -2147483648.0f, 2147483520.0f));
        break;
    case PROPERTY_NUMBER:
        property.m_fValue = fValue;
        break;
    case PROPERTY_STRING:
        // std::to_string writes six decimals, so 2.5 becomes "2.500000".
        property.m_sValue = std::to_string(fValue);
        break;
    default:
        return false;
    }
    return true;
}

bool PropertyListComponent::SetFromString(const char* szName, const char* szValue)
{
    Property_s* pProperty = szName ? Find(szName) : nullptr;
    if (!pProperty)
        return false;
    NoteChange();
    // A null value is taken as empty text, which sets a flag to false and a number to 0.
    const char* szText = szValue ? szValue : "";
    Property_s& property = *pProperty;
    switch (property.m_eType)
    {
    case PROPERTY_STRING:
        property.m_sValue = szText;
        return true;
    case PROPERTY_BOOL:
        // Only the exact lower-case "true" or a text starting with a non-zero integer sets the
        // flag: "2" gives true, "True" parses as 0 and gives false.
        property.m_bValue = std::strcmp(szText, "true") == 0 || std::strtol(szText, nullptr, 10) != 0;
        return true;
    case PROPERTY_INT:
        // strtol saturates at the long range; the property keeps the int32 range.
        property.m_iValue =
            static_cast<int32_t>(std::clamp<long>(std::strtol(szText, nullptr, 10), INT32_MIN, INT32_MAX));
        return true;
    default:
        // Numbers are parsed here and stored by SetFloat, which also returns false for an object
        // entry.
        return SetFloat(szName, std::strtof(szText, nullptr));
    }
}

bool PropertyListComponent::SetBool(const char* szName, bool bValue)
{
    Property_s* pProperty = szName ? Find(szName) : nullptr;
    // Unlike SetFloat, this converts nothing: an entry of another type is left as it is.
    if (!pProperty || pProperty->m_eType != PROPERTY_BOOL)
        return false;
    NoteChange();
    pProperty->m_bValue = bValue;
    return true;
}

bool PropertyListComponent::SetInt(const char* szName, int32_t iValue)
{
    Property_s* pProperty = szName ? Find(szName) : nullptr;
    if (!pProperty || pProperty->m_eType != PROPERTY_INT)
        return false;
    NoteChange();
    pProperty->m_iValue = iValue;
    return true;
}

const PropertyListComponent::Property_s* PropertyListComponent::FindProperty(const char* szName) const
{
    return szName ? Find(szName) : nullptr;
}

const PropertyListComponent::Property_s* PropertyListComponent::FindProperty(std::string_view sName,
                                                                             uint32_t& iHint) const
{
    // The hint may be stale or arbitrary, so its range is checked before the entry is read, and
    // the name before it is trusted.
    if (iHint < m_Properties.size() && m_Properties[iHint].first == sName)
        return &m_Properties[iHint].second;
    const auto it = LowerBound(m_Properties, sName);
    if (it == m_Properties.end() || it->first != sName)
        return nullptr;
    // The hint is written only on success; a miss leaves the caller's last index in place.
    iHint = static_cast<uint32_t>(it - m_Properties.begin());
    return &it->second;
}

uint32_t PropertyListComponent::GetNameKey(std::string_view sName)
{
    struct Hash
    {
        using is_transparent = void;
        // Together with std::equal_to<>, the transparent hash lets find take the string view
        // itself, so a known name costs no allocation.
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    // Names come from definitions and scripts, a bounded vocabulary; a key is never given back,
    // so a key held by a caller stays valid as long as the process.
    static std::mutex s_mutex;
    static std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> s_keys;
    // The table is shared by all lists, so lookup and insertion happen under one lock; otherwise
    // two threads could give one name different keys.
    const std::lock_guard<std::mutex> lock(s_mutex);
    const auto it = s_keys.find(sName);
    if (it != s_keys.end())
        return it->second;
    // Numbering starts at 1 and the table never shrinks, so keys are not reused.
    const uint32_t iKey = static_cast<uint32_t>(s_keys.size()) + 1;
    s_keys.emplace(std::string(sName), iKey);
    return iKey;
}

const PropertyListComponent::Property_s* PropertyListComponent::FindProperty(uint32_t iNameKey,
                                                                             uint32_t& iHint) const
{
    // m_NameKeys runs index by index with m_Properties, so a match in one names the entry in the
    // other.
    if (iHint < m_NameKeys.size() && m_NameKeys[iHint] == iNameKey)
        return &m_Properties[iHint].second;
    // Names are unique in a list, so at most one entry has the key; a list holds a handful.
    for (size_t i = 0; i < m_NameKeys.size(); ++i)
        if (m_NameKeys[i] == iNameKey)
        {
            iHint = static_cast<uint32_t>(i);
            return &m_Properties[i].second;
        }
    return nullptr;
}

bool PropertyListComponent::SetProperty(const char* szName, const Property_s& value)
{
    if (!szName || !*szName || value.m_eType == PROPERTY_UNDEFINED)
        return false;
    // The whole entry is replaced, type included, so this can turn a number into an object where
    // the other setters cannot.
    FindOrAdd(szName) = value;
    return true;
}

float PropertyListComponent::GetFloat(const char* szName) const
{
    const Property_s* pProperty = FindProperty(szName);
    if (!pProperty)
        return 0.0f;
    switch (pProperty->m_eType)
    {
    case PROPERTY_BOOL:
        return pProperty->m_bValue ? 1.0f : 0.0f;
    case PROPERTY_INT:
        return static_cast<float>(pProperty->m_iValue);
    case PROPERTY_NUMBER:
        return pProperty->m_fValue;
    // Texts and objects read as 0; a text is not parsed.
    default:
        return 0.0f;
    }
}

std::string PropertyListComponent::GetString(const char* szName) const
{
    if (!szName)
        return {};
    const Property_s* pProperty = Find(szName);
    if (!pProperty)
        return {};
    // Other types pass through GetFloat, so the integer 3 reads as "3.000000".
    return pProperty->m_eType == PROPERTY_STRING ? pProperty->m_sValue : std::to_string(GetFloat(szName));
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
        ar.WriteValues(ARCHIVE_VERSION, static_cast<uint32_t>(m_Properties.size()));
        for (const auto& [sName, property] : m_Properties)
        {
            ar << sName;
            // The type goes out as one byte before the value, because the loader needs it to
            // choose what to read next.
            const uint8_t iType = static_cast<uint8_t>(property.m_eType);
            switch (property.m_eType)
            {
            case PROPERTY_BOOL:
                ar.WriteValues(iType, property.m_bValue);
                break;
            case PROPERTY_INT:
                ar.WriteValues(iType, property.m_iValue);
                break;
            case PROPERTY_NUMBER:
                ar.WriteValues(iType, property.m_fValue);
                break;
            case PROPERTY_STRING:
                ar << iType << property.m_sValue;
                break;
            default:
                ar << iType;
                ar.WriteObject(property.m_pObject.Get());
                break;
            }
        }
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed())
        return;
    // Both checks come before the list is cleared, so an unreadable or unknown version leaves the
    // old entries in place.
    if (iVersion != 1 && iVersion != ARCHIVE_VERSION)
    {
        ar.Fail("unknown property list version");
        return;
    }
    // Noted here and not left to FindOrAdd, which never runs when the loaded list is empty.
    NoteChange();
    m_Properties.clear();
    m_NameKeys.clear();
    // Each property holds at least a string length, its type and a one-byte value.
    const uint32_t iCount = ar.ReadCount(iVersion == 1 ? 13 : 6);
    // Room for the usual list at once (a game loads one per entity); a count a damaged file
    // inflates reserves no more than that.
    const size_t iReserve = std::min<size_t>(iCount, MAX_RESERVED_ON_LOAD);
    m_Properties.reserve(iReserve);
    m_NameKeys.reserve(iReserve);
    // A failure ends the loop but does not undo it: entries read so far stay in the list.
    for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
    {
        std::string sName;
        uint8_t iType = 0;
        Property_s property;
        ar >> sName >> iType;
        if (ar.IsFailed())
            break;
        // The highest valid type depends on the version: 1 in version 1, 4 (object) in version 2.
        if (sName.empty() || iType > (iVersion == 1 ? 1 : PROPERTY_OBJECT))
        {
            ar.Fail("bad property in a property list");
            break;
        }
        if (iVersion == 1)
        {
            // Version 1 stored both values whatever the type, so both must be read to reach the
            // next property.
            ar >> property.m_fValue >> property.m_sValue;
            property.m_eType = iType == 1 ? PROPERTY_STRING : PROPERTY_NUMBER;
        }
        else
        {
            property.m_eType = static_cast<PropertyType_e>(iType);
            switch (property.m_eType)
            {
            case PROPERTY_BOOL:
                ar >> property.m_bValue;
                break;
            case PROPERTY_INT:
                ar >> property.m_iValue;
                break;
            case PROPERTY_NUMBER:
                ar >> property.m_fValue;
                break;
            case PROPERTY_STRING:
                ar >> property.m_sValue;
                break;
            default:
                property.m_pObject = ar.ReadObject<VisTypedEngineObject_cl>();
                break;
            }
        }
        // Checked again after the value, so a half-read property is not added.
        if (ar.IsFailed())
            break;
        // Going through FindOrAdd restores order and keys whatever order the record has; if a name
        // repeats, the later value wins. Records saved in name order simply append.
        FindOrAdd(sName) = std::move(property);
    }
}
} // namespace Nimbral
