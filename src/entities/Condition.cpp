/*
 * Evaluates text conditions over a property list. The text passes through three forms: tokens,
 * compiled tokens that carry a kind with a number or name key, and a postfix program for a small
 * stack machine. Parser settles precedence once while writing the program, and Run then only
 * executes it. The three forms must change together, which is why building from text, replacing a
 * token and loading all end in a compile. Truth is a float near 1, and a condition without tokens
 * holds.
 */
#include "entities/Condition.h"

#include "entities/ConditionManager.h"
#include "framework/LibraryStartup.h"
#include "nimbral/PropertyListComponent.h"
#include "nimbral/StringUtils.h"
#include "nimbral/Tokenizer.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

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

// The entry's value as a number; 0 with a warning (and bWarned set) for none or one of no
// number type.
float ReadNumber(const Nimbral::PropertyListComponent::Property_s* pProperty, const std::string& sToken,
                 bool& bWarned, bool bQuiet = false)
{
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
    // Quiet mode drops the message alone; bWarned still tells the caller that the value was made
    // up.
    if (!bQuiet)
        Vision::Error.Warning("Condition::GetValue: Failed to resolve type: %s", sToken.c_str());
    bWarned = true;
    return 0.0f;
}

// The key of a token list: the same list, the same key, for the life of the process. Each token
// is written with its length first, so no two lists share a text.
uint32_t ProgramKey(const std::vector<std::string>& tokens)
{
    std::string sText;
    for (const std::string& sToken : tokens)
    {
        // The tokens "a", "b" give "1:a1:b", while the single token "ab" gives "2:ab".
        sText += std::to_string(sToken.size());
        sText += ':';
        sText += sToken;
    }
    static std::mutex s_mutex;
    static std::unordered_map<std::string, uint32_t> s_keys;
    const std::lock_guard<std::mutex> lock(s_mutex);
    // emplace leaves an existing entry alone, so a known list gets its old key back. The size is
    // read before the insertion, so the first list gets 0 + 1 = 1. Keys follow the order in which
    // lists first turn up and therefore mean nothing in another process. The lock has to cover
    // both the size and the insertion.
    const auto [it, bAdded] = s_keys.emplace(std::move(sText), static_cast<uint32_t>(s_keys.size()) + 1);
    (void)bAdded;
    return it->second;
}
} // namespace

Condition::Condition(const char* szExpression)
{
    // Whitespace goes before the split, so "a > 5" and "a>5" give the same tokens and share a
    // program key.
    const std::string sText = Nimbral::StringUtils::RemoveWhitespace(szExpression ? szExpression : "");
    m_Tokens = Nimbral::Tokenizer(sText.c_str(), Operators()).GetTokens();
    Compile();
}

// Copies the compiled forms instead of rebuilding them. The program key depends on the tokens
// alone, so it holds for the copy as well.
Condition::Condition(const Condition& other)
    : VisTypedEngineObject_cl(), m_pDefinition(other.m_pDefinition), m_Tokens(other.m_Tokens),
      m_Compiled(other.m_Compiled), m_Program(other.m_Program), m_iStackSize(other.m_iStackSize),
      m_iProgramKey(other.m_iProgramKey)
{
}

// Tries the operators first, then a number, and takes whatever is left as a property name. The
// name key is not worked out here: Compile and SetToken add it, and GetValue does without.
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
            return {kind.m_eKind, 0.0f, {}};
    if (Nimbral::StringUtils::IsNumeric(sToken))
    {
        // Text without a point is read as an integer and then converted: "42" goes through ToInt,
        // "0.5" through ToFloat.
        const float fValue = sToken.find('.') == std::string::npos
                                 ? static_cast<float>(Nimbral::StringUtils::ToInt(sToken))
                                 : Nimbral::StringUtils::ToFloat(sToken);
        return {TOKEN_VALUE, fValue, {}};
    }
    return {TOKEN_NAME, 0.0f, {}};
}

void Condition::Compile()
{
    m_Compiled.clear();
    m_Compiled.reserve(m_Tokens.size());
    for (const std::string& sToken : m_Tokens)
    {
        m_Compiled.push_back(CompileToken(sToken));
        if (m_Compiled.back().m_eKind == TOKEN_NAME)
            m_Compiled.back().m_iNameKey = Nimbral::PropertyListComponent::GetNameKey(sToken);
    }
    CompileProgram();
}

// Compiles just the changed token but rewrites the whole program, since a new kind can change how
// its neighbours group. The value is taken as one token, with no splitting or whitespace removal,
// so "a+1" would become a property name. An index past the end is ignored.
void Condition::SetToken(size_t iIndex, const std::string& sValue)
{
    if (iIndex >= m_Tokens.size())
        return;
    m_Tokens[iIndex] = sValue;
    m_Compiled[iIndex] = CompileToken(sValue);
    if (m_Compiled[iIndex].m_eKind == TOKEN_NAME)
        m_Compiled[iIndex].m_iNameKey = Nimbral::PropertyListComponent::GetNameKey(sValue);
    CompileProgram();
}

// The test for truth, used for the operands of && and || and for the final result. Being non-zero
// is not enough; the value must lie within TOLERANCE of 1.
bool Condition::IsOne(float fValue)
{
    return std::fabs(fValue - 1.0f) < TOLERANCE;
}

float Condition::GetValue(const Nimbral::PropertyListComponent* pProperties, const std::string& sToken) const
{
    const Compiled_s compiled = CompileToken(sToken);
    if (compiled.m_eKind == TOKEN_VALUE)
        return compiled.m_fValue;
    // The token need not be one of this condition's own, so there is no place to keep the hint for
    // a later call.
    uint32_t iHint = 0;
    return GetPropertyValue(pProperties, sToken, iHint);
}

float Condition::GetPropertyValue(const Nimbral::PropertyListComponent* pProperties,
                                  const std::string& sToken, uint32_t& iHint)
{
    bool bWarned = false;
    return ReadNumber(pProperties ? pProperties->FindProperty(std::string_view(sToken), iHint) : nullptr,
                      sToken, bWarned);
}

// The lookup Run uses: it goes by the key prepared at compile time, and the text serves only for
// the warning.
float Condition::GetPropertyValue(const Nimbral::PropertyListComponent* pProperties, uint32_t iNameKey,
                                  const std::string& sToken, uint32_t& iHint, bool& bWarned, bool bQuiet)
{
    return ReadNumber(pProperties ? pProperties->FindProperty(iNameKey, iHint) : nullptr, sToken, bWarned,
                      bQuiet);
}

// Reads the compiled tokens from the front and writes the program: each rule leaves its value
// as one more on the stack.
struct Condition::Parser
{
    const std::vector<Compiled_s>& m_Tokens;
    std::vector<Op_s>& m_Program;
    size_t m_iPos = 0;
    int m_iDepth = 0;
    bool m_bTooDeep = false;
    // m_iHeld is the number of values on the stack at this point of the program and m_iMostHeld
    // its peak, from which Run sizes its stack.
    uint32_t m_iHeld = 0;
    uint32_t m_iMostHeld = 0;

    bool AtEnd() const { return m_bTooDeep || m_iPos >= m_Tokens.size(); }
    TokenKind_e Peek() const { return m_Tokens[m_iPos].m_eKind; }

    void Push(OpCode_e eCode, uint32_t iToken, float fValue)
    {
        m_Program.push_back({eCode, iToken, fValue});
        m_iMostHeld = std::max(m_iMostHeld, ++m_iHeld);
    }
    // An operator takes two values and leaves one, so one fewer is held. For a+b*c the three
    // pushes reach a peak of 3, then OP_TIMES and OP_PLUS bring the count back to 1.
    void Combine(OpCode_e eCode)
    {
        m_Program.push_back({eCode, 0, 0.0f});
        --m_iHeld;
    }

    void Operand()
    {
        // A missing operand is compiled as 0, so the operator waiting for it still finds two
        // values: the tokens "a", ">" are read as a > 0.
        if (AtEnd())
        {
            Push(OP_VALUE, 0, 0.0f);
            return;
        }
        const Compiled_s& token = m_Tokens[m_iPos];
        if (token.m_eKind == TOKEN_OPEN || token.m_eKind == TOKEN_CLOSE)
        {
            ++m_iPos;
            if (++m_iDepth > MAX_NESTING)
            {
                // Nothing after it is read: every rule finds the tokens at their end.
                m_bTooDeep = true;
                // Counts as a held value to keep the callers' Combine calls balanced. Run returns
                // on reaching this instruction, so what they append after it is not executed.
                Push(OP_TOO_DEEP, 0, 0.0f);
                return;
            }
            Logical();
            --m_iDepth;
            // Logical stops at the first token it cannot use, normally the closing bracket, which
            // is skipped here. A group that runs to the end of the tokens has none to skip.
            if (!AtEnd())
                ++m_iPos;
            return;
        }
        // The position moves on before the token is used, hence the m_iPos - 1 for the property's
        // index below.
        ++m_iPos;
        if (token.m_eKind == TOKEN_VALUE)
            Push(OP_VALUE, 0, token.m_fValue);
        else // compiled as no number: the text names a property
            Push(OP_PROPERTY, static_cast<uint32_t>(m_iPos - 1), 0.0f);
    }

    // Each rule reads its operands through the next tighter one, which gives the precedence:
    // Operand, Product, Sum, Comparison, Logical. The loop combines as it goes, so equal operators
    // group from the left: 8/4/2 becomes 8 4 / 2 / and yields 1.
    void Product()
    {
        Operand();
        while (!AtEnd() && (Peek() == TOKEN_DIVIDE || Peek() == TOKEN_TIMES))
        {
            const OpCode_e eCode = Peek() == TOKEN_DIVIDE ? OP_DIVIDE : OP_TIMES;
            ++m_iPos;
            Operand();
            Combine(eCode);
        }
    }

    void Sum()
    {
        Product();
        while (!AtEnd() && (Peek() == TOKEN_MINUS || Peek() == TOKEN_PLUS))
        {
            const OpCode_e eCode = Peek() == TOKEN_MINUS ? OP_MINUS : OP_PLUS;
            ++m_iPos;
            Product();
            Combine(eCode);
        }
    }

    // A comparison leaves a plain 1 or 0 that the next one goes on with: 3>2>1 is (3>2)>1, so 1>1,
    // which is 0.
    void Comparison()
    {
        Sum();
        while (!AtEnd() && (Peek() == TOKEN_EQUAL || Peek() == TOKEN_GREATER || Peek() == TOKEN_LESS ||
                            Peek() == TOKEN_NOT_EQUAL))
        {
            const TokenKind_e eOperator = Peek();
            ++m_iPos;
            Sum();
            Combine(eOperator == TOKEN_EQUAL     ? OP_EQUAL
                    : eOperator == TOKEN_GREATER ? OP_GREATER
                    : eOperator == TOKEN_LESS    ? OP_LESS
                                                 : OP_NOT_EQUAL);
        }
    }

    // && and || share one level and group from the left: a||b&&c is read as (a||b)&&c. With a = 1,
    // b = 0 and c = 0 that is false; a||(b&&c) needs its brackets written out.
    void Logical()
    {
        Comparison();
        while (!AtEnd() && (Peek() == TOKEN_AND || Peek() == TOKEN_OR))
        {
            const OpCode_e eCode = Peek() == TOKEN_AND ? OP_AND : OP_OR;
            ++m_iPos;
            // The right side is always read, also when the result is already decided.
            Comparison();
            Combine(eCode);
        }
    }
};

void Condition::CompileProgram()
{
    m_iProgramKey = ProgramKey(m_Tokens);
    m_Program.clear();
    m_iStackSize = 0;
    // An empty condition keeps an empty program, and Run answers true before it gets that far.
    if (m_Compiled.empty())
        return;
    Parser parser{m_Compiled, m_Program};
    parser.Logical();
    m_iStackSize = parser.m_iMostHeld;
}

bool Condition::Evaluate(const Nimbral::PropertyListComponent* pProperties) const
{
    bool bWarned = false;
    return Evaluate(pProperties, bWarned);
}

// bWarned is only ever set here, not cleared, so a caller can gather it over several conditions
// and has to start it at false.
bool Condition::Evaluate(const Nimbral::PropertyListComponent* pProperties, bool& bWarned) const
{
    return Run(pProperties, bWarned, false);
}

bool Condition::EvaluateQuietly(const Nimbral::PropertyListComponent* pProperties, bool& bWarned) const
{
    return Run(pProperties, bWarned, true);
}

// Values and properties push, operators replace the top two values by their result. With a = 3,
// a+2>4 pushes 3 and 2, adds them to 5, pushes 4, compares to 1 and so holds.
bool Condition::Run(const Nimbral::PropertyListComponent* pProperties, bool& bWarned, bool bQuiet) const
{
    if (m_Tokens.empty())
        return true;
    // Most conditions hold a few values at once; a deeper one takes a stack of its own.
    constexpr uint32_t LOCAL_STACK = 32;
    float local[LOCAL_STACK];
    std::vector<float> deep;
    float* pStack = local;
    // m_iStackSize is the peak Parser counted for this very program; a program written without
    // that count could overrun either array.
    if (m_iStackSize > LOCAL_STACK)
    {
        deep.resize(m_iStackSize);
        pStack = deep.data();
    }
    uint32_t iTop = 0;
    for (const Op_s& op : m_Program)
    {
        switch (op.m_eCode)
        {
        case OP_VALUE:
            pStack[iTop++] = op.m_fValue;
            continue;
        case OP_PROPERTY:
        {
            const Compiled_s& name = m_Compiled[op.m_iToken];
            // The hint outlives the call, though the method is const, and speeds nothing but the
            // lookup. Relaxed order is enough, as no other data is published through it.
            uint32_t iHint = name.m_Hint.m_iValue.load(std::memory_order_relaxed);
            pStack[iTop++] =
                GetPropertyValue(pProperties, name.m_iNameKey, m_Tokens[op.m_iToken], iHint, bWarned, bQuiet);
            name.m_Hint.m_iValue.store(iHint, std::memory_order_relaxed);
            continue;
        }
        case OP_TOO_DEEP:
            if (!bQuiet)
                Vision::Error.Warning("Condition::Evaluate : Groups nested deeper than %d; the condition reads 0",
                                  MAX_NESTING);
            bWarned = true;
            return false;
        default:
            break;
        }
        // The right operand was pushed last and lies on top; the order matters for -, /, < and >.
        const float fLeft = pStack[iTop - 2], fRight = pStack[iTop - 1];
        float fValue = 0.0f;
        switch (op.m_eCode)
        {
        case OP_TIMES:
            fValue = fLeft * fRight;
            break;
        case OP_DIVIDE:
            fValue = fLeft / fRight;
            break;
        case OP_PLUS:
            fValue = fLeft + fRight;
            break;
        case OP_MINUS:
            fValue = fLeft - fRight;
            break;
        case OP_EQUAL:
            fValue = std::fabs(fLeft - fRight) < TOLERANCE ? 1.0f : 0.0f;
            break;
        case OP_GREATER:
            fValue = fLeft > fRight ? 1.0f : 0.0f;
            break;
        case OP_LESS:
            fValue = fLeft < fRight ? 1.0f : 0.0f;
            break;
        case OP_NOT_EQUAL:
            fValue = fLeft != fRight ? 1.0f : 0.0f;
            break;
        case OP_AND:
            fValue = IsOne(fLeft) && IsOne(fRight) ? 1.0f : 0.0f;
            break;
        default: // OP_OR
            fValue = IsOne(fLeft) || IsOne(fRight) ? 1.0f : 0.0f;
            break;
        }
        // Drops the right operand and writes over the left one: with iTop at 2, the result goes to
        // slot 0 and iTop becomes 1.
        pStack[--iTop - 1] = fValue;
    }
    return iTop > 0 && IsOne(pStack[iTop - 1]);
}

void Condition::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsSaving())
    {
        // Only the definition's name and the tokens are stored; keys and program are rebuilt on
        // loading, as they belong to the running process.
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
    // Stops once the archive has failed instead of adding tokens for the rest of the count.
    for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
    {
        std::string sToken;
        ar >> sToken;
        // Tokens are appended, so the condition being loaded has to start without any.
        m_Tokens.push_back(std::move(sToken));
    }
    m_pDefinition = ConditionManager::sm_singleton.FindDefinition(sDefinition);
    // Comes last because it builds everything else from the finished token list.
    Compile();
}
} // namespace TorvaneBase
