#include "nimbral/StringUtils.h"

namespace Nimbral
{
namespace
{
bool IsTrimmed(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

std::string StringUtils::Trim(const std::string& sText)
{
    size_t iBegin = 0, iEnd = sText.size();
    while (iBegin < iEnd && IsTrimmed(sText[iBegin]))
        ++iBegin;
    while (iEnd > iBegin && IsTrimmed(sText[iEnd - 1]))
        --iEnd;
    return sText.substr(iBegin, iEnd - iBegin);
}

std::string StringUtils::TrimLeft(const std::string& sText)
{
    size_t iBegin = 0;
    while (iBegin < sText.size() && IsTrimmed(sText[iBegin]))
        ++iBegin;
    return sText.substr(iBegin);
}

std::string StringUtils::ToLower(const std::string& sText)
{
    std::string out = sText;
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

std::string StringUtils::ToLower(const char* szText)
{
    return ToLower(std::string(szText ? szText : ""));
}

bool StringUtils::EqualsNoCase(const char* szA, const char* szB)
{
    if (!szA || !szB)
        return szA == szB;
    for (; *szA && *szB; ++szA, ++szB)
        if (LowerAscii(*szA) != LowerAscii(*szB))
            return false;
    return *szA == *szB;
}

std::vector<std::string> StringUtils::Split(const std::string& sText, char cSeparator)
{
    std::vector<std::string> pieces;
    size_t iStart = 0;
    while (true)
    {
        const size_t iPos = sText.find(cSeparator, iStart);
        if (iPos == std::string::npos)
        {
            pieces.push_back(sText.substr(iStart));
            return pieces;
        }
        pieces.push_back(sText.substr(iStart, iPos - iStart));
        iStart = iPos + 1;
    }
}
} // namespace Nimbral
