#include "entities/Condition.h"

#include "entities/ConditionManager.h"
#include "framework/LibraryStartup.h"
#include "nimbral/PropertyListComponent.h"
#include "nimbral/StringUtils.h"
#include "nimbral/Tokenizer.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <cmath>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Condition, VisTypedEngineObject_cl, &g_TorvaneModule)

namespace
{
// The tokenizer's delimiters, in this order.
const std::vector<std::string>& Operators()
{
    static const std::vector<std::string> s_operators = {">", "<", "&&", "||", "(",  ")",
                                                         "+", "-", "*",  "/",  "==", "!="};
    return s_operators;
}
} // namespace

Condition::Condition(const char* szExpression)
{
    const std::string sText = Nimbral::StringUtils::RemoveWhitespace(szExpression ? szExpression : "");
    m_Tokens = Nimbral::Tokenizer(sText.c_str(), Operators()).GetTokens();
    Compile();
}

Condition::Condition(const Condition& other)
    : VisTypedEngineObject_cl(), m_pDefinition(other.m_pDefinition), m_Tokens(other.m_Tokens),
      m_Compiled(other.m_Compiled)
{
}

Condition::Compiled_s Condition::CompileToken(const std::string& sToken)
{
    static const struct
    {
        const char* m_szText;
        TokenKind_e m_eKind;
    } s_kinds[] = {{"&&", TOKEN_AND},  {"||", TOKEN_OR},        {"==", TOKEN_EQUAL}, {">", TOKEN_GREATER},
                   {"<", TOKEN_LESS},  {"!=", TOKEN_NOT_EQUAL}, {"+", TOKEN_PLUS},   {"-", TOKEN_MINUS},
                   {"*", TOKEN_TIMES}, {"/", TOKEN_DIVIDE},     {"(", TOKEN_OPEN},   {")", TOKEN_CLOSE}};
    for (const auto& kind : s_kinds)
        if (sToken == kind.m_szText)
            return {kind.m_eKind, 0.0f, 0};
    if (Nimbral::StringUtils::IsNumeric(sToken))
    {
        const float fValue = sToken.find('.') == std::string::npos
                                 ? static_cast<float>(Nimbral::StringUtils::ToInt(sToken))
                                 : Nimbral::StringUtils::ToFloat(sToken);
        return {TOKEN_VALUE, fValue, 0};
    }
    return {TOKEN_NAME, 0.0f, 0};
}

void Condition::Compile()
{
    m_Compiled.clear();
    m_Compiled.reserve(m_Tokens.size());
    for (const std::string& sToken : m_Tokens)
        m_Compiled.push_back(CompileToken(sToken));
}

void Condition::SetToken(size_t iIndex, const std::string& sValue)
{
    if (iIndex >= m_Tokens.size())
        return;
    m_Tokens[iIndex] = sValue;
    m_Compiled[iIndex] = CompileToken(sValue);
}

bool Condition::IsOne(float fValue)
{
    return std::fabs(fValue - 1.0f) < TOLERANCE;
}

float Condition::GetValue(const Nimbral::PropertyListComponent* pProperties, const std::string& sToken) const
{
    const Compiled_s compiled = CompileToken(sToken);
    if (compiled.m_eKind == TOKEN_VALUE)
        return compiled.m_fValue;
    uint32_t iHint = 0;
    return GetPropertyValue(pProperties, sToken, iHint);
}

float Condition::GetPropertyValue(const Nimbral::PropertyListComponent* pProperties, const std::string& sToken,
                                  uint32_t& iHint)
{
    const Nimbral::PropertyListComponent::Property_s* pProperty =
        pProperties ? pProperties->FindProperty(sToken, iHint) : nullptr;
    if (pProperty)
    {
        switch (pProperty->m_eType)
        {
        case Nimbral::PropertyListComponent::PROPERTY_NUMBER:
            return pProperty->m_fValue;
        case Nimbral::PropertyListComponent::PROPERTY_BOOL:
            return pProperty->m_bValue ? 1.0f : 0.0f;
        case Nimbral::PropertyListComponent::PROPERTY_INT:
            return static_cast<float>(pProperty->m_iValue);
        default:
            break;
        }
    }
    Vision::Error.Warning("Condition::GetValue: Failed to resolve type: %s", sToken.c_str());
    return 0.0f;
}

// Reads the compiled tokens from the front; the condition itself is never changed.
struct Condition::Parser
{
    const Condition& m_Condition;
    const Nimbral::PropertyListComponent* m_pProperties;
    size_t m_iPos = 0;
    int m_iDepth = 0;
    bool m_bTooDeep = false;

    bool AtEnd() const { return m_bTooDeep || m_iPos >= m_Condition.m_Compiled.size(); }
    TokenKind_e Peek() const { return m_Condition.m_Compiled[m_iPos].m_eKind; }

    float Operand()
    {
        if (AtEnd())
            return 0.0f;
        const Compiled_s& token = m_Condition.m_Compiled[m_iPos];
        if (token.m_eKind == TOKEN_OPEN || token.m_eKind == TOKEN_CLOSE)
        {
            ++m_iPos;
            if (++m_iDepth > MAX_NESTING)
            {
                Vision::Error.Warning(
                    "Condition::Evaluate : Groups nested deeper than %d; the condition reads 0", MAX_NESTING);
                m_bTooDeep = true;
                return 0.0f;
            }
            const float fValue = Logical();
            --m_iDepth;
            if (!AtEnd())
                ++m_iPos;
            return fValue;
        }
        ++m_iPos;
        if (token.m_eKind == TOKEN_VALUE)
            return token.m_fValue;
        // Compiled as no number: the text names a property.
        return GetPropertyValue(m_pProperties, m_Condition.m_Tokens[m_iPos - 1], token.m_iHint);
    }

    float Product()
    {
        float fValue = Operand();
        while (!AtEnd() && (Peek() == TOKEN_DIVIDE || Peek() == TOKEN_TIMES))
        {
            const bool bDivide = Peek() == TOKEN_DIVIDE;
            ++m_iPos;
            const float fRight = Operand();
            fValue = bDivide ? fValue / fRight : fValue * fRight;
        }
        return fValue;
    }

    float Sum()
    {
        float fValue = Product();
        while (!AtEnd() && (Peek() == TOKEN_MINUS || Peek() == TOKEN_PLUS))
        {
            const bool bMinus = Peek() == TOKEN_MINUS;
            ++m_iPos;
            const float fRight = Product();
            fValue = bMinus ? fValue - fRight : fValue + fRight;
        }
        return fValue;
    }

    float Comparison()
    {
        float fValue = Sum();
        while (!AtEnd() && (Peek() == TOKEN_EQUAL || Peek() == TOKEN_GREATER || Peek() == TOKEN_LESS ||
                            Peek() == TOKEN_NOT_EQUAL))
        {
            const TokenKind_e eOperator = Peek();
            ++m_iPos;
            const float fRight = Sum();
            bool bHolds = false;
            switch (eOperator)
            {
            case TOKEN_EQUAL:
                bHolds = std::fabs(fValue - fRight) < TOLERANCE;
                break;
            case TOKEN_GREATER:
                bHolds = fValue > fRight;
                break;
            case TOKEN_LESS:
                bHolds = fValue < fRight;
                break;
            default:
                bHolds = fValue != fRight;
                break;
            }
            fValue = bHolds ? 1.0f : 0.0f;
        }
        return fValue;
    }

    float Logical()
    {
        float fValue = Comparison();
        while (!AtEnd() && (Peek() == TOKEN_AND || Peek() == TOKEN_OR))
        {
            const bool bAnd = Peek() == TOKEN_AND;
            ++m_iPos;
            // The right side is always read, also when the result is already decided.
            const float fRight = Comparison();
            const bool bHolds = bAnd ? (IsOne(fValue) && IsOne(fRight)) : (IsOne(fValue) || IsOne(fRight));
            fValue = bHolds ? 1.0f : 0.0f;
        }
        return fValue;
    }
};

bool Condition::Evaluate(const Nimbral::PropertyListComponent* pProperties) const
{
    if (m_Tokens.empty())
        return true;
    Parser parser{*this, pProperties};
    const float fValue = parser.Logical();
    return !parser.m_bTooDeep && IsOne(fValue);
}

void Condition::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << (m_pDefinition != nullptr);
        if (m_pDefinition)
            ar << m_pDefinition->m_sName;
        ar.WriteCount(static_cast<uint32_t>(m_Tokens.size()));
        for (const std::string& sToken : m_Tokens)
            ar << sToken;
        return;
    }
    int32_t iVersion = 0;
    bool bHasDefinition = false;
    ar >> iVersion >> bHasDefinition;
    std::string sDefinition;
    if (bHasDefinition)
        ar >> sDefinition;
    // A token is at least its length (4 bytes).
    const uint32_t iCount = ar.ReadCount(4);
    for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
    {
        std::string sToken;
        ar >> sToken;
        m_Tokens.push_back(std::move(sToken));
    }
    m_pDefinition = ConditionManager::sm_singleton.FindDefinition(sDefinition);
    Compile();
}
} // namespace TorvaneBase
