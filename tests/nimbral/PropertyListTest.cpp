// The property list's lookup with a hint: whatever the hint says (right, stale, past the end,
// on an empty list), the entry found is the one of that name, and the hint is left where it
// was found; a missing name finds nothing and leaves the hint alone.

#include "nimbral/PropertyListComponent.h"

#include <gtest/gtest.h>

#include <string>

using Nimbral::PropertyListComponent;

TEST(PropertyListTest, AHintedLookupFindsTheNamedEntryWhateverTheHint)
{
    PropertyListComponent empty;
    uint32_t iHint = 0;
    EXPECT_EQ(empty.FindProperty(std::string("m_iPlayerID"), iHint), nullptr);
    EXPECT_EQ(iHint, 0u);

    PropertyListComponent list;
    for (const char* szName : {"Alpha", "Beta", "Gamma"})
        list.AddProperty(szName, PropertyListComponent::PROPERTY_INT);
    list.SetInt("Beta", 7);
    const struct
    {
        const char* m_szCase;
        const char* m_szName;
        uint32_t m_iHint;
        bool m_bFound;
        uint32_t m_iHintAfter;
    } cases[] = {
        {"right hint", "Beta", 1, true, 1},     {"stale hint", "Beta", 0, true, 1},
        {"last index", "Gamma", 2, true, 2},    {"one past the end", "Gamma", 3, true, 2},
        {"far past the end", "Alpha", 99, true, 0}, {"hint on another name, missing", "Delta", 1, false, 1},
        {"missing before the first", "Aa", 0, false, 0},
    };
    for (const auto& c : cases)
    {
        uint32_t iCaseHint = c.m_iHint;
        const PropertyListComponent::Property_s* pFound = list.FindProperty(std::string(c.m_szName), iCaseHint);
        EXPECT_EQ(pFound, list.FindProperty(c.m_szName)) << c.m_szCase;
        EXPECT_EQ(pFound != nullptr, c.m_bFound) << c.m_szCase;
        EXPECT_EQ(iCaseHint, c.m_iHintAfter) << c.m_szCase;
    }
    uint32_t iBeta = 0;
    ASSERT_NE(list.FindProperty(std::string("Beta"), iBeta), nullptr);
    EXPECT_EQ(list.FindProperty(std::string("Beta"), iBeta)->m_iValue, 7);
}
