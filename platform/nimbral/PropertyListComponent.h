#pragma once
// An object's dynamic properties: named values the class declares, set and read by name from
// code, scripts and editors. A declared value is a number or a text; setting a number property
// from a text parses it (an unparsable text gives 0). Scripts may also store a flag, an integer
// or an object under any name (SetProperty), retyping the entry; an object is held weakly, so a
// property naming an object that has since died reads as none.

#include "vision/VRefCounter.h"
#include "vision/VisTypedEngineObject.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Nimbral
{
class PropertyListComponent : public IVObjectComponent
{
    V_DECLARE_DYNCREATE(PropertyListComponent)

public:
    // The values are the type codes scripts are told (-1: no such entry).
    enum PropertyType_e
    {
        PROPERTY_UNDEFINED = -1,
        PROPERTY_BOOL = 0,
        PROPERTY_INT = 1,
        PROPERTY_NUMBER = 2,
        PROPERTY_STRING = 3,
        PROPERTY_OBJECT = 4
    };

    struct Property_s
    {
        PropertyType_e m_eType = PROPERTY_NUMBER;
        bool m_bValue = false;
        int32_t m_iValue = 0;
        float m_fValue = 0.0f;
        std::string m_sValue;
        VWeakPtr<VisTypedEngineObject_cl> m_pObject;
    };

    PropertyListComponent() { NoteChange(); }

    // Declares a property; an existing one keeps its value.
    void AddProperty(const char* szName, PropertyType_e eType);
    bool HasProperty(const char* szName) const;
    // False (nothing set) for a null name or a property the list does not hold.
    bool SetFloat(const char* szName, float fValue);
    bool SetFromString(const char* szName, const char* szValue);
    // The entry of that name, or null; FindProperty(name) == null is the untyped entry.
    const Property_s* FindProperty(const char* szName) const;
    // The same, trying first the index the hint names and leaving there the index found: a
    // caller that reads one name from many entities of one kind compares one name, not a
    // search's worth.
    const Property_s* FindProperty(std::string_view sName, uint32_t& iHint) const;
    // A property name as a number, the same for the same text in every list, never 0. A caller
    // that reads one name over and over takes its key once and looks it up by the key below,
    // comparing numbers where a lookup by text compares texts.
    static uint32_t GetNameKey(std::string_view sName);
    // The entry whose name has that key, or null; the hint as above. The hint is only where to
    // look first: the key found there is checked, so a list that has gained or lost entries
    // since is never read at a stale place.
    const Property_s* FindProperty(uint32_t iNameKey, uint32_t& iHint) const;
    // Creates or replaces the entry with the value and its type. False for an empty name.
    bool SetProperty(const char* szName, const Property_s& value);
    // False for a missing property or one of another type.
    bool SetBool(const char* szName, bool bValue);
    bool SetInt(const char* szName, int32_t iValue);
    // 0 / "" for a missing property; flags and integers read as numbers.
    float GetFloat(const char* szName) const;
    std::string GetString(const char* szName) const;
    // Property names in name order.
    std::vector<std::string> GetNames() const;

    // How many times any list of the process has changed (a value set, an entry added or
    // retyped, a list loaded, made, attached or let go). A caller that keeps an answer read from
    // lists keeps it only while this stays the same: nothing it read can have changed meanwhile.
    static uint64_t GetChangeCount() { return s_iChanges.load(std::memory_order_relaxed); }

    ~PropertyListComponent() override;
    void SetOwner(VisTypedEngineObject_cl* pOwner) override;

    // Saved with its owner. Record: int32 version (2), uint32 count, then per property in name
    // order: name (string), type (uint8, the type code), then by type: flag (bool), integer
    // (int32), number (float), text (string) or object (an object reference, null for none).
    // Version 1 had type 0 number and 1 text, each followed by a number and a text.
    // Loading replaces the whole list.
    bool WantsSerialization() const override { return true; }
    void Serialize(VArchive& ar) override;
    static constexpr int32_t ARCHIVE_VERSION = 2;

private:
    using Entry = std::pair<std::string, Property_s>;
    // The entry of that name, or null.
    Property_s* Find(std::string_view sName);
    const Property_s* Find(std::string_view sName) const;
    // The entry of that name, made (as a new Property_s) when missing.
    Property_s& FindOrAdd(std::string_view sName);

    // Sorted by name: a list holds a handful of entries, and a save walks every list of a game
    // (a vector keeps them together in memory, where a map's nodes lie one by one).
    std::vector<Entry> m_Properties;
    // The key of each entry's name, index by index with m_Properties.
    std::vector<uint32_t> m_NameKeys;

    static void NoteChange() { s_iChanges.fetch_add(1, std::memory_order_relaxed); }
    static std::atomic<uint64_t> s_iChanges;
};
} // namespace Nimbral
