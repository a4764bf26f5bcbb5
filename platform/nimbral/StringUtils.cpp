/*
 * Trims, folds, splits and parses text byte by byte without consulting the locale. The
 * blank-handling functions share IsTrimmed, and the lower-case and comparison functions share
 * LowerAscii. Both number readers let IsNumeric judge the text first and rely on its guarantees
 * while parsing.
 */
#include "nimbral/StringUtils.h"

#include <charconv>
#include <cstdint>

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
    // Bytes outside A to Z pass through unchanged, so the bytes of UTF-8 multi-byte characters
    // survive.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

std::string StringUtils::Trim(const std::string& sText)
{
    size_t iBegin = 0, iEnd = sText.size();
    while (iBegin < iEnd && IsTrimmed(sText[iBegin]))
        ++iBegin;
    // The bound on iBegin matters for text that is all blanks: both indexes meet at the end and
    // the result is empty.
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
    // With at least one null, the pointers are equal only when both are null.
    if (!szA || !szB)
        return szA == szB;
    for (; *szA && *szB; ++szA, ++szB)
        if (LowerAscii(*szA) != LowerAscii(*szB))
            return false;
    // The loop stops at the first terminator, so the texts match only if both ended: "ab" against
    // "ABC" compares the terminator with "C" and fails.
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
            // The last piece is always added, even when empty: "a,,b" gives "a", "" and "b", "a,"
            // gives "a" and "", and empty text gives one empty piece.
            pieces.push_back(sText.substr(iStart));
            return pieces;
        }
        pieces.push_back(sText.substr(iStart, iPos - iStart));
        iStart = iPos + 1;
    }
}

std::string StringUtils::RemoveWhitespace(const std::string& sText)
{
    std::string sResult;
    sResult.reserve(sText.size());
    for (char c : sText)
        if (!IsTrimmed(c))
            sResult += c;
    return sResult;
}

bool StringUtils::IsNumeric(const std::string& sText)
{
    size_t i = 0;
    if (i < sText.size() && (sText[i] == '-' || sText[i] == '+'))
        ++i;
    bool bDigit = false, bDot = false;
    for (; i < sText.size(); ++i)
    {
        const char c = sText[i];
        if (c >= '0' && c <= '9')
            bDigit = true;
        else if (c == '.' && !bDot)
            bDot = true;
        else
            return false;
    }
    // Requiring a digit refuses "", "+" and ".", while "5." and ".5" pass.
    return bDigit;
}

int StringUtils::ToInt(const std::string& sText)
{
    // This also turns away empty text, so the sign test below has a character to read.
    if (!IsNumeric(sText))
        return 0;
    const char* p = sText.data();
    const char* pEnd = p + sText.size();
    bool bNegative = false;
    if (*p == '-' || *p == '+')
        bNegative = *p++ == '-';
    int64_t iValue = 0;
    // Stops at the dot, so the fraction is cut off and "-3.9" gives -3. Digits are added only
    // while the value is at most 2147483648, so it never exceeds 21474836489 and cannot overflow
    // 64 bits, however long the text.
    for (; p < pEnd && *p != '.'; ++p)
        if (iValue <= INT64_C(0x7FFFFFFF) + 1)
            iValue = iValue * 10 + (*p - '0');
    // The sign is applied in 64 bits before clamping, so "-2147483648" comes through exactly and
    // "2147483648" saturates to 2147483647.
    iValue = bNegative ? -iValue : iValue;
    if (iValue > INT32_MAX)
        return INT32_MAX;
    if (iValue < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(iValue);
}

float StringUtils::ToFloat(const std::string& sText)
{
    if (!IsNumeric(sText))
        return 0.0f;
    const char* p = sText.data();
    const char* pEnd = p + sText.size();
    // from_chars takes no leading "+".
    if (*p == '+')
        ++p;
    float fValue = 0.0f;
    const std::from_chars_result result = std::from_chars(p, pEnd, fValue, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range)
    {
        // Too large or too small for a float: the double reading rounds to infinity or zero.
        double dValue = 0.0;
        std::from_chars(p, pEnd, dValue, std::chars_format::fixed);
        return static_cast<float>(dValue);
    }
    return fValue;
}
} // namespace Nimbral

namespace Nimbral
{
std::string StringUtils::ToUpper(const std::string& sText)
{
    std::string s = sText;
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}
} // namespace Nimbral
