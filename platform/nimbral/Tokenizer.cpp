/*
 * Makes one pass over the text, gathering plain characters in a run and closing that run whenever
 * an operator matches, so the token and flag vectors grow in step and share an index.
 */
#include "nimbral/Tokenizer.h"

#include <cstring>

namespace Nimbral
{
Tokenizer::Tokenizer(const char* szText, const std::vector<std::string>& operators)
{
    if (!szText)
        return;
    const size_t iLength = std::strlen(szText);
    std::string sRun;
    size_t i = 0;
    while (i < iLength)
    {
        const std::string* pMatch = nullptr;
        // An empty operator is skipped: it would match everywhere and never advance i. With "<"
        // and "<=" listed, "a<=b" gives "a", "<=", "b".
        for (const std::string& op : operators)
            if (!op.empty() && op.size() <= iLength - i && (!pMatch || op.size() > pMatch->size()) &&
                std::memcmp(op.data(), szText + i, op.size()) == 0)
                pMatch = &op;
        if (!pMatch)
        {
            sRun += szText[i++];
            continue;
        }
        if (!sRun.empty())
        {
            m_Tokens.push_back(std::move(sRun));
            m_IsOperator.push_back(false);
            sRun.clear();
        }
        m_Tokens.push_back(*pMatch);
        m_IsOperator.push_back(true);
        i += pMatch->size();
    }
    if (!sRun.empty())
    {
        m_Tokens.push_back(std::move(sRun));
        m_IsOperator.push_back(false);
    }
}
} // namespace Nimbral
