#include "EntityTestSupport.h"

#include "entities/Condition.h"
#include "entities/ConditionManager.h"
#include "nimbral/PropertyListComponent.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

using namespace TorvaneBase;
using Nimbral::PropertyListComponent;

namespace
{
class ConditionTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        m_spProperties = new PropertyListComponent();
        m_spProperties->AddProperty("Ready", PropertyListComponent::PROPERTY_BOOL);
        m_spProperties->SetBool("Ready", true);
        m_spProperties->AddProperty("Level", PropertyListComponent::PROPERTY_INT);
        m_spProperties->SetInt("Level", 2);
        m_spProperties->AddProperty("Health", PropertyListComponent::PROPERTY_NUMBER);
        m_spProperties->SetFloat("Health", 40.5f);
        m_spProperties->AddProperty("Title", PropertyListComponent::PROPERTY_STRING);
        m_spProperties->SetFromString("Title", "Lord");
    }
    void TearDown() override
    {
        ConditionManager::sm_singleton.DeInit();
        EntityFixture::TearDown();
    }

    bool Passes(const char* szExpression)
    {
        VSmartPtr<Condition> spCondition = new Condition(szExpression);
        return spCondition->Evaluate(m_spProperties);
    }

    std::vector<std::string> Tokens(const char* szText)
    {
        VSmartPtr<Condition> spCondition = ConditionManager::sm_singleton.CreateCondition(szText);
        return spCondition ? spCondition->GetTokens() : std::vector<std::string>{"<null>"};
    }

    VSmartPtr<PropertyListComponent> m_spProperties;
};

TEST_F(ConditionTest, ExpressionsEvaluateByPrecedenceAndAssociativity)
{
    const struct
    {
        const char* m_szExpression;
        bool m_bPasses;
    } cases[] = {
        {"(1+2*3==7)", true},             // products bind tighter than sums
        {"(4>2+3)", false},               // the right side of a comparison is a whole sum: 4 > 5
        {"(8-2-3==3)", true},             // sums group from the left
        {"(8/2/2==2)", true},             // products group from the left
        {"((((2))) * (1+1) == 4)", true}, // nested groups, whitespace removed
        {"(1/0>5)", true},                // a zero divisor gives an infinity
        {"(0/0==0)", false},              // 0/0 is undefined and equals nothing
        {"(0.0000001==0.0000002)", true}, // "==" allows the tolerance
        {"(0.0000001!=0.0000002)", true}, // "!=" does not
        {"(1==1.0000002)", false},        // two epsilons apart is not equal
        {"(Ready)", true},
        {"(Ready&&Ready)", true},
        {"(Level)", false}, // 2 is not 1
        {"(Level>1)", true},
        {"(Health>40&&Health<41)", true},
        {"(2||0)", false}, // only 1 counts as true
        {"(0||1)", true},
        {"(1&&0||1)", true}, // one level, left to right
        {"(3+)", false},
        {"1+", true},        // a missing operand reads 0: 1 + 0
        {"(1==1))))", true}, // surplus tokens are ignored
        {"(1==1", true},     // an unclosed group ends with the tokens
        {"", true},          // an empty condition passes
        {")1==1(", true},    // a closing bracket opens a group as an opening one does
        {"(1==1)&&", false}, // a missing right side reads 0
        {"&&1", false},      // so does a missing left side
        {"(1>0>0)", true},   // comparisons group from the left: (1 > 0) > 0
        {"(2*3+4*5-1==25&&1<2||0)", true},
        {"(Level*Health/3==27&&(Ready+Level==3))", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Passes(c.m_szExpression), c.m_bPasses) << c.m_szExpression;
}

TEST_F(ConditionTest, UnresolvedOperandsWarnAndReadZero)
{
    const struct
    {
        const char* m_szExpression;
        const char* m_szUnresolved;
        bool m_bPasses;
    } cases[] = {
        {"(Missing==0)", "Missing", true},
        {"(Title==0)", "Title", true}, // a text property has no value
        {"(2>=1)", "=1", true},        // no ">=": 2 > (=1 reads 0)
    };
    for (const auto& c : cases)
    {
        VisLogCapture log;
        EXPECT_EQ(Passes(c.m_szExpression), c.m_bPasses) << c.m_szExpression;
        EXPECT_TRUE(
            log.Contains(std::string("Condition::GetValue: Failed to resolve type: ") + c.m_szUnresolved))
            << c.m_szExpression;
    }
}

TEST_F(ConditionTest, NestingStopsAtItsLimit)
{
    auto nested = [](int iDepth)
    {
        return std::string(static_cast<size_t>(iDepth), '(') + "1" +
               std::string(static_cast<size_t>(iDepth), ')');
    };
    {
        VisLogCapture log;
        EXPECT_TRUE(Passes(nested(Condition::MAX_NESTING).c_str()));
        EXPECT_EQ(log.Count(VLogLevel_e::Warning), 0u);
    }
    VisLogCapture log;
    EXPECT_FALSE(Passes(nested(Condition::MAX_NESTING + 1).c_str()));
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u);
}

TEST_F(ConditionTest, ManagerLoadsNamesUpperCasedAndSkipsDuplicatesAndIncompleteElements)
{
    Write("definitions/conditions.xml", R"X(<conditions>
  <condition name="low_health" expression="(Health&lt;20)"/>
  <condition name="HP_BELOW" expression="(Health &lt; LIMIT)"><argument name="LIMIT" default="50"/></condition>
  <condition name="Low_Health" expression="(1)"/>
  <condition expression="(1)"/>
  <condition name="NO_EXPRESSION"/>
  <condition name="PAIR" expression="(A+B==A)"><argument name="A" default="5"/><argument name="B" default="6"/></condition>
  <condition name="NAMELESS_ARG" expression="(1)"><argument default="2"/></condition>
</conditions>)X");
    VisLogCapture log;
    ASSERT_TRUE(ConditionManager::sm_singleton.LoadDefinitions());
    const auto& definitions = ConditionManager::sm_singleton.GetDefinitions();
    ASSERT_EQ(definitions.size(), 4u);
    EXPECT_EQ(definitions[0]->m_sName, "LOW_HEALTH");
    EXPECT_EQ(definitions[0]->m_iNumber, 1);
    EXPECT_EQ(definitions[2]->m_sName, "PAIR");
    EXPECT_EQ(definitions[2]->m_iNumber, 3);
    EXPECT_EQ(definitions[0]->m_spTemplate->GetDefinition(), definitions[0].get());
    EXPECT_TRUE(log.Contains(
        "ConditionManager::LoadDefinitions : Definition 'LOW_HEALTH' already loaded; aborting load!"));
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 3u);

    using V = std::vector<std::string>;
    const struct
    {
        const char* m_szText;
        V m_Tokens;
    } cases[] = {
        {"HP_BELOW(20)", {"(", "Health", "<", "20", ")"}},
        {"HP_BELOW", {"(", "Health", "<", "50", ")"}},
        {"HP_BELOW()", {"(", "Health", "<", "50", ")"}},
        {"HP_BELOW( 7)", {"(", "Health", "<", " 7", ")"}},   // values are not trimmed
        {"PAIR(1)", {"(", "1", "+", "6", "==", "A", ")"}},   // only the first token is replaced
        {"PAIR(1,,3)", {"(", "1", "+", "", "==", "A", ")"}}, // empty piece; the 3 is ignored
        {"PAIR(1,)", {"(", "1", "+", "6", "==", "A", ")"}},  // nothing left for B: its default
        {"low_health", {"<null>"}},                          // names are case-sensitive
        {"Health>10", {"<null>"}},                           // not an expression: a name
        {"(Health>10)", {"(", "Health", ">", "10", ")"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tokens(c.m_szText), c.m_Tokens) << c.m_szText;

    VSmartPtr<Condition> spCondition = ConditionManager::sm_singleton.CreateCondition("HP_BELOW(41)");
    EXPECT_TRUE(spCondition->Evaluate(m_spProperties));
    EXPECT_EQ(spCondition->GetDefinition(), definitions[1].get());

    log.Clear();
    VSmartPtr<Condition> spNameless = ConditionManager::sm_singleton.CreateCondition("NAMELESS_ARG(9)");
    EXPECT_TRUE(log.Contains("Failed to replace token '' with value '9' in condition 'NAMELESS_ARG'."));
    EXPECT_TRUE(spNameless);
}

TEST_F(ConditionTest, ManagerReadsNothingAfterADeclaration)
{
    Write("definitions/conditions.xml",
          R"X(<?xml version="1.0"?><conditions><condition name="A" expression="(1)"/></conditions>)X");
    EXPECT_TRUE(ConditionManager::sm_singleton.LoadDefinitions());
    EXPECT_EQ(ConditionManager::sm_singleton.GetDefinitionCount(), 0u);
}

TEST_F(ConditionTest, ArchiveKeepsTokensAndFindsTheDefinitionByName)
{
    Write(
        "definitions/conditions.xml",
        R"X(<conditions><condition name="A" expression="(1)"/><condition name="B" expression="(X&gt;N)"><argument name="N" default="3"/></condition></conditions>)X");
    ASSERT_TRUE(ConditionManager::sm_singleton.LoadDefinitions());
    VSmartPtr<Condition> spFromDefinition = ConditionManager::sm_singleton.CreateCondition("B(4)");
    VSmartPtr<Condition> spPlain = ConditionManager::sm_singleton.CreateCondition("(Level + 1 == 3)");

    VArchive out;
    out.WriteObject(spFromDefinition);
    out.WriteObject(spPlain);
    // The definitions are read again in another order: the name still finds B.
    ConditionManager::sm_singleton.DeInit();
    Write(
        "definitions/conditions.xml",
        R"X(<conditions><condition name="B" expression="(X&gt;N)"/><condition name="A" expression="(1)"/></conditions>)X");
    ASSERT_TRUE(ConditionManager::sm_singleton.LoadDefinitions());

    VArchive in(out.GetBuffer());
    VSmartPtr<Condition> spRead1 = in.ReadObject<Condition>();
    VSmartPtr<Condition> spRead2 = in.ReadObject<Condition>();
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(spRead1 && spRead2);
    EXPECT_EQ(spRead1->GetTokens(), spFromDefinition->GetTokens());
    EXPECT_EQ(spRead1->GetDefinition(), ConditionManager::sm_singleton.GetDefinitions()[0].get());
    EXPECT_EQ(spRead2->GetTokens(), spPlain->GetTokens());
    EXPECT_EQ(spRead2->GetDefinition(), nullptr);
    EXPECT_TRUE(spRead2->Evaluate(m_spProperties));

    // A record cut short fails the load cleanly.
    std::vector<uint8_t> bytes = out.GetBuffer();
    bytes.resize(bytes.size() - 3);
    VArchive cut(bytes);
    VSmartPtr<Condition> spA = cut.ReadObject<Condition>();
    VSmartPtr<Condition> spB = cut.ReadObject<Condition>();
    EXPECT_FALSE(cut.Close());
}
} // namespace

// The operands are read, and the unresolved ones warned of, left to right on every evaluation,
// the right side of a decided "&&" or "||" included; a replaced token changes what the
// condition reads, a bracket for a number included.
TEST_F(ConditionTest, EveryEvaluationReadsItsOperandsInOrderAndFollowsAReplacedToken)
{
    VSmartPtr<Condition> spCondition = new Condition("(First>0&&Second>0||Ready)");
    for (int i = 0; i < 2; ++i)
    {
        VisLogCapture log;
        EXPECT_TRUE(spCondition->Evaluate(m_spProperties));
        ASSERT_EQ(log.Count(VLogLevel_e::Warning), 2u);
        EXPECT_NE(log.GetTexts(VLogLevel_e::Warning)[0].find("First"), std::string::npos);
        EXPECT_NE(log.GetTexts(VLogLevel_e::Warning)[1].find("Second"), std::string::npos);
    }
    // "(", "First", ">", "0", ...: the name becomes a number.
    spCondition->SetToken(1, "1");
    {
        VisLogCapture log;
        EXPECT_TRUE(spCondition->Evaluate(m_spProperties));
        EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u);
    }
    // The "||" becomes "&&" (Second reads 0), then a bracket: "(1>0&&Second>0(Ready)", whose
    // group is surplus.
    spCondition->SetToken(8, "&&");
    {
        VisLogCapture log;
        EXPECT_FALSE(spCondition->Evaluate(m_spProperties));
    }
    spCondition->SetToken(8, "(");
    {
        VisLogCapture log;
        EXPECT_FALSE(spCondition->Evaluate(m_spProperties));
        EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u);
    }
    // A name put in place of another reads its own property.
    VSmartPtr<Condition> spLevel = new Condition("(Ready==2)");
    EXPECT_FALSE(spLevel->Evaluate(m_spProperties));
    spLevel->SetToken(1, "Level");
    VisLogCapture log;
    EXPECT_TRUE(spLevel->Evaluate(m_spProperties));
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 0u);
}

// A condition remembers where each name was found. Read against a list that has since gained
// entries before the name, against lists of other layouts in turn (units of two kinds), against
// one where another name stands at the remembered place or the place is past the end, and against
// a list a load replaced, it reads the name itself, and warns only where the name is missing.
TEST_F(ConditionTest, ANameIsReadWhereTheListHoldsItNowNotWhereItWasFound)
{
    VSmartPtr<Condition> spCondition = new Condition("(Zeta==7)");
    const auto MakeList = [](std::initializer_list<std::pair<const char*, int32_t>> entries) {
        VSmartPtr<PropertyListComponent> spList = new PropertyListComponent();
        for (const auto& [szName, iValue] : entries)
        {
            spList->AddProperty(szName, PropertyListComponent::PROPERTY_INT);
            spList->SetInt(szName, iValue);
        }
        return spList;
    };
    VSmartPtr<PropertyListComponent> spGrowing = MakeList({{"Zeta", 7}});
    VSmartPtr<PropertyListComponent> spOther = MakeList({{"Alpha", 1}, {"Zeta", 7}, {"Zz", 1}});
    VSmartPtr<PropertyListComponent> spWithout = MakeList({{"Alpha", 7}, {"Beta", 7}});
    VSmartPtr<PropertyListComponent> spShort = MakeList({{"Alpha", 7}});
    const struct
    {
        const char* m_szCase;
        PropertyListComponent* m_pList;
        bool m_bPasses;
        size_t m_iWarnings;
    } first[] = {
        {"found at 0", spGrowing, true, 0},
        {"another layout, found at 1", spOther, true, 0},
        {"another name at 1, 7 at 0 and 1", spWithout, false, 1},
        {"1 one past the end, 7 at 0", spShort, false, 1},
        {"back to the first layout, 1 one past the end", spGrowing, true, 0},
    };
    for (const auto& c : first)
    {
        VisLogCapture log;
        EXPECT_EQ(spCondition->Evaluate(c.m_pList), c.m_bPasses) << c.m_szCase;
        EXPECT_EQ(log.Count(VLogLevel_e::Warning), c.m_iWarnings) << c.m_szCase;
    }
    // Found at 0 last; an entry added before it moves it to 1, where 0 now reads 1.
    ASSERT_TRUE(spCondition->Evaluate(spGrowing));
    spGrowing->AddProperty("Alpha", PropertyListComponent::PROPERTY_INT);
    spGrowing->SetInt("Alpha", 1);
    EXPECT_TRUE(spCondition->Evaluate(spGrowing));
    spGrowing->SetInt("Zeta", 6);
    EXPECT_FALSE(spCondition->Evaluate(spGrowing));
    // Found at 1 last; a load replaces the list by one of two entries without the name, 7 at 1.
    VArchive out;
    spWithout->Serialize(out);
    VArchive in(out.GetBuffer());
    spGrowing->Serialize(in);
    ASSERT_FALSE(in.IsFailed());
    VisLogCapture log;
    EXPECT_FALSE(spCondition->Evaluate(spGrowing));
    ASSERT_EQ(log.Count(VLogLevel_e::Warning), 1u);
    EXPECT_NE(log.GetTexts(VLogLevel_e::Warning)[0].find("Zeta"), std::string::npos);
}
