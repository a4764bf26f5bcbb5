#pragma once
// A small arithmetic and logical expression over an entity's dynamic properties, such as
// (Health>50&&Morale<3). Queries, scans and scripts use one as a filter: an entity passes when
// the expression, read against its property list, gives 1.
//
// Grammar, loosest first, every level left-associative:
//   logical     comparison (("&&" | "||") comparison)*     -> 1 or 0
//   comparison  sum (("==" | ">" | "<" | "!=") sum)*       -> 1 or 0
//   sum         product (("+" | "-") product)*
//   product     operand (("*" | "/") operand)*
//   operand     number | property name | "(" logical ")"
// All arithmetic is in 32-bit floats. "==" and the truth of a value (1 counts as true, nothing
// else does) allow the float epsilon; "!=" compares exactly. Malformed text is not refused: a
// missing operand reads 0, an unclosed group ends with the tokens, surplus tokens are ignored.
// No unary minus, no "!", no "<=" or ">=".
//
// A Condition never changes when evaluated, so one object may be shared by many holders.
//
// Archive record (after the engine base's): int32 version (1); bool has definition; [string
// definition name]; uint32 token count; the tokens as strings. A definition is found again by
// its name, so saves survive a reordered definition file.

#include "vision/VisTypedEngineObject.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Nimbral
{
class PropertyListComponent;
}

namespace TorvaneBase
{
struct ConditionDefinition;

class Condition : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(Condition)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    // The float epsilon, 2^-23.
    static constexpr float TOLERANCE = 1.1920929e-7f;
    // Groups nested deeper than this read 0 with a warning: the text comes from data files
    // and scripts, and must not be able to exhaust the stack.
    static constexpr int MAX_NESTING = 256;

    Condition() = default;
    explicit Condition(const char* szExpression);
    Condition(const Condition& other);
    ~Condition() override = default;

    // True for an empty condition; otherwise whether the whole expression is 1.
    bool Evaluate(const Nimbral::PropertyListComponent* pProperties) const;
    // The same, telling whether the evaluation warned (an operand that did not resolve to a
    // number, groups nested too deep): an answer given without a warning depends on nothing but
    // the numbers read from the list.
    bool Evaluate(const Nimbral::PropertyListComponent* pProperties, bool& bWarned) const;
    // The same without writing the warnings: bWarned tells that Evaluate would have written one.
    // For a caller that asks ahead of time and asks again, aloud, where the answer counts.
    bool EvaluateQuietly(const Nimbral::PropertyListComponent* pProperties, bool& bWarned) const;
    // The same number for conditions of the same tokens, whoever made them, and never 0: two
    // conditions with one key give one answer for one property list.
    uint32_t GetProgramKey() const { return m_iProgramKey; }
    // A number token by its reading, else the property of that name; 0 with a warning for
    // anything else.
    float GetValue(const Nimbral::PropertyListComponent* pProperties, const std::string& sToken) const;

    const std::vector<std::string>& GetTokens() const { return m_Tokens; }
    // Replaces one token (argument substitution); keeps the compiled form in step.
    void SetToken(size_t iIndex, const std::string& sValue);
    ConditionDefinition* GetDefinition() const { return m_pDefinition; }
    void SetDefinition(ConditionDefinition* pDefinition) { m_pDefinition = pDefinition; }

    static bool IsOne(float fValue);

    void Serialize(VArchive& ar) override;

private:
    enum TokenKind_e : uint8_t
    {
        TOKEN_VALUE, // a number, already read
        TOKEN_NAME,  // a property name (or text that is neither)
        TOKEN_AND,
        TOKEN_OR,
        TOKEN_EQUAL,
        TOKEN_GREATER,
        TOKEN_LESS,
        TOKEN_NOT_EQUAL,
        TOKEN_PLUS,
        TOKEN_MINUS,
        TOKEN_TIMES,
        TOKEN_DIVIDE,
        TOKEN_OPEN,
        TOKEN_CLOSE
    };
    struct Compiled_s
    {
        TokenKind_e m_eKind;
        float m_fValue;
        // Where the property name was last found (TOKEN_NAME only); a speed hint, read and
        // written by any thread that evaluates the condition (a wrong one costs a search).
        struct Hint_s
        {
            mutable std::atomic<uint32_t> m_iValue{0};
            Hint_s() = default;
            Hint_s(const Hint_s& other) : m_iValue(other.m_iValue.load(std::memory_order_relaxed)) {}
            Hint_s& operator=(const Hint_s& other)
            {
                m_iValue.store(other.m_iValue.load(std::memory_order_relaxed), std::memory_order_relaxed);
                return *this;
            }
        } m_Hint;
        // The name's key in property lists (TOKEN_NAME only), taken once at compile time.
        uint32_t m_iNameKey = 0;
    };
    // The expression as a program for a stack, in the order the grammar above reads it: the
    // grammar's choices depend on the tokens' kinds alone, never on a value, so one reading at
    // compile time serves every evaluation. Each evaluation then reads the same operands, warns
    // of the same ones, and works the same float operations in the same order as a reading
    // of the tokens would.
    enum OpCode_e : uint8_t
    {
        OP_VALUE,    // push m_fValue
        OP_PROPERTY, // push the property named by token m_iToken
        OP_TIMES,    // the rest pop two and push one
        OP_DIVIDE,
        OP_PLUS,
        OP_MINUS,
        OP_EQUAL,
        OP_GREATER,
        OP_LESS,
        OP_NOT_EQUAL,
        OP_AND,
        OP_OR,
        OP_TOO_DEEP // warn; the condition reads false
    };
    struct Op_s
    {
        OpCode_e m_eCode;
        uint32_t m_iToken;
        float m_fValue;
    };
    struct Parser;

    void Compile();
    // The program of m_Compiled.
    void CompileProgram();
    static Compiled_s CompileToken(const std::string& sToken);
    // The property the token names; 0 with a warning when there is none of a number type. The
    // hint is where the name was found last (see PropertyListComponent::FindProperty).
    static float GetPropertyValue(const Nimbral::PropertyListComponent* pProperties,
                                  const std::string& sToken, uint32_t& iHint);
    // The same, found by the name's key (m_iNameKey); the token is for the warning, which also
    // sets bWarned.
    static float GetPropertyValue(const Nimbral::PropertyListComponent* pProperties, uint32_t iNameKey,
                                  const std::string& sToken, uint32_t& iHint, bool& bWarned,
                                  bool bQuiet = false);
    bool Run(const Nimbral::PropertyListComponent* pProperties, bool& bWarned, bool bQuiet) const;

    ConditionDefinition* m_pDefinition = nullptr;
    std::vector<std::string> m_Tokens;
    // The tokens classified once, so evaluation reads no text but property names.
    std::vector<Compiled_s> m_Compiled;
    std::vector<Op_s> m_Program;
    // The most values the program holds at once.
    uint32_t m_iStackSize = 0;
    uint32_t m_iProgramKey = 0;
};
} // namespace TorvaneBase
