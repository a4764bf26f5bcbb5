// The property list's lookup with a hint: whatever the hint says (right, stale, past the end,
// on an empty list), the entry found is the one of that name, and the hint is left where it
// was found; a missing name finds nothing and leaves the hint alone.

#include "nimbral/PropertyListComponent.h"
#include "vision/VArchive.h"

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
        {"first index", "Alpha", 0, true, 0},   {"far past the end", "Alpha", 99, true, 0},
        {"hint on another name, missing", "Delta", 1, false, 1},
        {"missing before the first", "Aa", 0, false, 0},
        {"a name no list holds", "NoListHoldsThisName", 0, false, 0},
    };
    // By the name's text and by its key alike.
    for (const auto& c : cases)
    {
        uint32_t iCaseHint = c.m_iHint;
        const PropertyListComponent::Property_s* pFound = list.FindProperty(std::string(c.m_szName), iCaseHint);
        EXPECT_EQ(pFound, list.FindProperty(c.m_szName)) << c.m_szCase;
        EXPECT_EQ(pFound != nullptr, c.m_bFound) << c.m_szCase;
        EXPECT_EQ(iCaseHint, c.m_iHintAfter) << c.m_szCase;
        uint32_t iKeyHint = c.m_iHint;
        EXPECT_EQ(pFound, list.FindProperty(PropertyListComponent::GetNameKey(c.m_szName), iKeyHint)) << c.m_szCase;
        EXPECT_EQ(iKeyHint, c.m_iHintAfter) << c.m_szCase;
    }
    uint32_t iBeta = 0;
    ASSERT_NE(list.FindProperty(std::string("Beta"), iBeta), nullptr);
    EXPECT_EQ(list.FindProperty(std::string("Beta"), iBeta)->m_iValue, 7);
}

// The lookup by a name's key after entries were added before the hinted one, or the list was
// replaced by a load (the hints of a list as it stands are in the table above).
TEST(PropertyListTest, AKeyedLookupFindsWhatTheTextFinds)
{
    const uint32_t iBeta = PropertyListComponent::GetNameKey("Beta");
    EXPECT_NE(iBeta, 0u);
    EXPECT_EQ(PropertyListComponent::GetNameKey(std::string("Be") + "ta"), iBeta);
    EXPECT_NE(PropertyListComponent::GetNameKey("beta"), iBeta);
    EXPECT_NE(PropertyListComponent::GetNameKey("Bet"), iBeta);

    PropertyListComponent list;
    for (const char* szName : {"Alpha", "Beta", "Gamma"})
        list.AddProperty(szName, PropertyListComponent::PROPERTY_INT);

    // Found at 1; an entry sorted before it moves it to 2, one after it leaves it.
    uint32_t iHint = 0;
    ASSERT_EQ(list.FindProperty(iBeta, iHint), list.FindProperty("Beta"));
    ASSERT_EQ(iHint, 1u);
    list.AddProperty("Aardvark", PropertyListComponent::PROPERTY_INT);
    list.AddProperty("Zeta", PropertyListComponent::PROPERTY_INT);
    PropertyListComponent::Property_s flag;
    flag.m_eType = PropertyListComponent::PROPERTY_BOOL;
    list.SetProperty("Ab", flag);
    EXPECT_EQ(list.FindProperty(iBeta, iHint), list.FindProperty("Beta"));
    EXPECT_EQ(iHint, 3u);
    // A list without it, loaded over it: nothing found, the hint left as it was.
    VSmartPtr<PropertyListComponent> spOther = new PropertyListComponent();
    for (const char* szName : {"A", "B", "C", "D", "E"})
        spOther->AddProperty(szName, PropertyListComponent::PROPERTY_INT);
    VArchive out;
    spOther->Serialize(out);
    VArchive in(out.GetBuffer());
    list.Serialize(in);
    EXPECT_EQ(list.GetNames().size(), 5u);
    EXPECT_EQ(list.FindProperty(iBeta, iHint), nullptr);
    EXPECT_EQ(iHint, 3u);
    uint32_t iEHint = 0;
    EXPECT_EQ(list.FindProperty(PropertyListComponent::GetNameKey("E"), iEHint), list.FindProperty("E"));
    EXPECT_EQ(iEHint, 4u);
}
