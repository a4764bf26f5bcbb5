#pragma once
// Splits a text at operator strings: every operator found is a token of its own, and every
// run of other characters between operators is one token, in text order. Nothing is trimmed.
// Where several operators match at one place, the longest wins (the first listed on a tie).

#include <string>
#include <vector>

namespace Nimbral
{
class Tokenizer
{
public:
    Tokenizer(const char* szText, const std::vector<std::string>& operators);

    const std::vector<std::string>& GetTokens() const { return m_Tokens; }
    size_t GetTokenCount() const { return m_Tokens.size(); }
    const std::string& GetToken(size_t iIndex) const { return m_Tokens[iIndex]; }
    bool IsOperator(size_t iIndex) const { return m_IsOperator[iIndex]; }

private:
    std::vector<std::string> m_Tokens;
    std::vector<bool> m_IsOperator;
};
} // namespace Nimbral
