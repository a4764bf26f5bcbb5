/*
 * Turns JSON text into a tree of JsonValue nodes and back. ParseJson decodes UTF-8 to 16-bit code
 * units, then JsonValue::Parse looks at the first unit and hands over to a helper for strings,
 * numbers, arrays or objects; the two container helpers call Parse again for what they hold, one
 * level deeper. The parsing functions share one cursor, passed by reference and left just past
 * what was read, and a null or false result travels straight up and discards the partial tree.
 * Writing runs the other way: StringifyTo walks the tree into one growing string, which
 * StringifyJsonUTF8 encodes.
 */
#include "online/JsonValue.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace TorvaneBase
{
namespace
{
bool IsWhitespace(char16_t c)
{
    return c == 9 || c == 10 || c == 13 || c == 32;
}

void SkipWhitespace(const char16_t*& p)
{
    while (*p && IsWhitespace(*p))
        ++p;
}

// The text at p spells szWord in any ASCII letter case (the NUL ends a too-short text).
bool MatchLiteral(const char16_t* p, const char* szWord)
{
    for (; *szWord; ++p, ++szWord)
    {
        char16_t c = *p;
        if (c == 0)
            return false;
        // Only the text is folded, so szWord has to be given in lower case: "TRUE" matches "true",
        // but nothing could match a word written "True".
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<char16_t>(*szWord))
            return false;
    }
    return true;
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Gives -1 for anything but a hex digit, the NUL included; ParseString relies on that to stop at
// the end of the text.
int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// The cursor is on the opening quote.
bool ParseString(const char16_t*& p, JsonString& sOut)
{
    ++p;
    for (;;)
    {
        const char16_t c = *p;
        if (c == 0)
            return false;
        if (c == u'"')
        {
            ++p;
            return true;
        }
        if (c == u'\\')
        {
            // The cursor moves onto the character after the backslash; each case leaves it on the
            // last character of its escape, and the shared step below moves past it. A backslash
            // that ends the text puts it on the NUL, which the default case refuses.
            ++p;
            switch (*p)
            {
            case u'"':
            case u'/':
            case u'\\':
                sOut.push_back(*p);
                break;
            case u'b':
                sOut.push_back(8);
                break;
            case u'f':
                sOut.push_back(12);
                break;
            case u'n':
                sOut.push_back(10);
                break;
            case u'r':
                sOut.push_back(13);
                break;
            case u't':
                sOut.push_back(9);
                break;
            case u'u':
            {
                unsigned iUnit = 0;
                for (int i = 1; i <= 4; ++i)
                {
                    const int iDigit = HexDigit(p[i]); // a NUL stops here before reading past it
                    if (iDigit < 0)
                        return false;
                    iUnit = iUnit * 16 + static_cast<unsigned>(iDigit);
                }
                sOut.push_back(static_cast<char16_t>(iUnit));
                p += 4;
                break;
            }
            default:
                return false;
            }
            ++p;
            continue;
        }
        if (c < 32 && c != 9)
            return false;
        sOut.push_back(c);
        ++p;
    }
}

// Reads sign, whole part, fraction and exponent in that order into one double. For "-2.5e3" the
// value goes 2, 2.5, 25, 250, 2500 and last -2500. Null means a required digit is absent, as in
// "-", "1." or "1e".
std::unique_ptr<JsonValue> ParseNumber(const char16_t*& p)
{
    bool bNegative = false;
    if (*p == u'-')
    {
        bNegative = true;
        ++p;
    }
    double fValue = 0.0;
    // A leading zero stands alone: in "012" the cursor stops at the 1, and the caller refuses the
    // text because neither a separator nor the end follows.
    if (*p == u'0')
        ++p;
    else if (*p >= u'1' && *p <= u'9')
    {
        while (IsDigit(*p))
            fValue = fValue * 10.0 + (*p++ - u'0');
    }
    else
        return nullptr;

    if (*p == u'.')
    {
        ++p;
        if (!IsDigit(*p))
            return nullptr;
        double fFactor = 0.1, fSum = 0.0;
        while (IsDigit(*p))
        {
            fSum += fFactor * (*p++ - u'0');
            fFactor *= 0.1;
        }
        fValue += fSum;
    }

    if (*p == u'e' || *p == u'E')
    {
        ++p;
        bool bNegativeExponent = false;
        if (*p == u'+' || *p == u'-')
            bNegativeExponent = *p++ == u'-';
        if (!IsDigit(*p))
            return nullptr;
        double fExponent = 0.0;
        while (IsDigit(*p))
            fExponent = fExponent * 10.0 + (*p++ - u'0');
        // Once the value is zero or infinite no further step can change it, so a huge exponent
        // costs a few hundred steps at most.
        for (double i = 0.0; i < fExponent && fValue != 0.0 && !std::isinf(fValue); i += 1.0)
            fValue = bNegativeExponent ? fValue / 10.0 : fValue * 10.0;
    }
    if (bNegative)
        fValue *= -1.0;
    return std::make_unique<JsonValue>(fValue);
}

std::unique_ptr<JsonValue> ParseArray(const char16_t*& p, int iDepth)
{
    ++p;
    JsonArray elements;
    for (;;)
    {
        SkipWhitespace(p);
        if (*p == 0)
            return nullptr;
        // Closing at this point is allowed only while nothing has been read, so "[]" is an empty
        // array, while in "[1,]" the bracket goes to Parse, which refuses it.
        if (elements.empty() && *p == u']')
        {
            ++p;
            break;
        }
        auto pElement = JsonValue::Parse(p, iDepth + 1);
        if (!pElement)
            return nullptr;
        elements.push_back(std::move(pElement));
        SkipWhitespace(p);
        const char16_t c = *p;
        if (c == 0)
            return nullptr;
        ++p;
        if (c == u']')
            break;
        if (c != u',')
            return nullptr;
    }
    return std::make_unique<JsonValue>(std::move(elements));
}

std::unique_ptr<JsonValue> ParseObject(const char16_t*& p, int iDepth)
{
    ++p;
    JsonObject members;
    bool bAny = false;
    for (;;)
    {
        SkipWhitespace(p);
        if (*p == 0)
            return nullptr;
        // After a comma bAny is set, so the brace in {"a":1,} is taken for the start of a key and
        // fails the quote test.
        if (!bAny && *p == u'}')
        {
            ++p;
            break;
        }
        if (*p != u'"')
            return nullptr;
        JsonString sKey;
        if (!ParseString(p, sKey))
            return nullptr;
        SkipWhitespace(p);
        if (*p++ != u':') // a NUL fails here as well
            return nullptr;
        SkipWhitespace(p);
        if (*p == 0)
            return nullptr;
        auto pValue = JsonValue::Parse(p, iDepth + 1);
        if (!pValue)
            return nullptr;
        members[std::move(sKey)] = std::move(pValue); // the last occurrence wins
        bAny = true;
        SkipWhitespace(p);
        const char16_t c = *p;
        if (c == 0)
            return nullptr;
        ++p;
        if (c == u'}')
            break;
        if (c != u',')
            return nullptr;
    }
    return std::make_unique<JsonValue>(std::move(members));
}

void AppendASCII(JsonString& sOut, const char* sz)
{
    while (*sz)
        sOut.push_back(static_cast<char16_t>(static_cast<unsigned char>(*sz++)));
}

// Keys and string values both go through here, and ParseString reads the result back to the same
// code units. Lone surrogates are copied unchanged.
void AppendQuoted(JsonString& sOut, const JsonString& sText)
{
    sOut.push_back(u'"');
    for (const char16_t c : sText)
    {
        switch (c)
        {
        case u'"':
        case u'\\':
        case u'/':
            sOut.push_back(u'\\');
            sOut.push_back(c);
            break;
        case 8:
            AppendASCII(sOut, "\\b");
            break;
        case 12:
            AppendASCII(sOut, "\\f");
            break;
        case 10:
            AppendASCII(sOut, "\\n");
            break;
        case 13:
            AppendASCII(sOut, "\\r");
            break;
        case 9:
            AppendASCII(sOut, "\\t");
            break;
        default:
            if (c < 32)
            {
                char szEscape[8];
                std::snprintf(szEscape, sizeof(szEscape), "\\u%04X", static_cast<unsigned>(c));
                AppendASCII(sOut, szEscape);
            }
            else
                sOut.push_back(c);
        }
    }
    sOut.push_back(u'"');
}
} // namespace

const JsonValue* JsonValue::Find(const JsonString& sKey) const
{
    if (m_eType != JSON_OBJECT)
        return nullptr;
    const auto it = m_Object.find(sKey);
    return it == m_Object.end() ? nullptr : it->second.get();
}

// Nothing is converted: a member "error" holding the text "0" is not found when JSON_NUMBER is
// asked for, so callers treat a wrong type like a missing member.
const JsonValue* JsonValue::Find(const JsonString& sKey, JsonType_e eType) const
{
    const JsonValue* pValue = Find(sKey);
    return pValue && pValue->m_eType == eType ? pValue : nullptr;
}

// The first character decides the kind, since no two kinds of value begin alike. Leading
// whitespace is not skipped here and would fail, so callers step over it first. iDepth is the
// number of containers already open around this value.
std::unique_ptr<JsonValue> JsonValue::Parse(const char16_t*& p, int iDepth)
{
    const char16_t c = *p;
    if (c == u'"')
    {
        JsonString sText;
        if (!ParseString(p, sText))
            return nullptr;
        return std::make_unique<JsonValue>(std::move(sText));
    }
    if (MatchLiteral(p, "true"))
    {
        p += 4;
        return std::make_unique<JsonValue>(true);
    }
    if (MatchLiteral(p, "false"))
    {
        p += 5;
        return std::make_unique<JsonValue>(false);
    }
    if (MatchLiteral(p, "null"))
    {
        p += 4;
        return std::make_unique<JsonValue>();
    }
    if (c == u'-' || IsDigit(c))
        return ParseNumber(p);
    if (c == u'[' || c == u'{')
    {
        // The outermost container has depth 0, so 512 nested containers are read and the 513th is
        // refused. The test comes before the helpers recurse, which bounds the stack used.
        if (iDepth >= MAX_DEPTH)
            return nullptr;
        return c == u'[' ? ParseArray(p, iDepth) : ParseObject(p, iDepth);
    }
    return nullptr;
}

JsonString JsonValue::Stringify() const
{
    JsonString sOut;
    StringifyTo(sOut);
    return sOut;
}

// Appends to the caller's string, so nested values need no strings of their own. An element or
// member whose pointer is null, which the reader never makes but code filling a tree can, is
// written as null.
void JsonValue::StringifyTo(JsonString& sOut) const
{
    switch (m_eType)
    {
    case JSON_NULL:
        AppendASCII(sOut, "null");
        break;
    case JSON_BOOL:
        AppendASCII(sOut, m_bBool ? "true" : "false");
        break;
    case JSON_NUMBER:
        // JSON has no spelling for NaN or infinity, and "%g" would print words the reader refuses.
        if (std::isnan(m_fNumber) || std::isinf(m_fNumber))
            AppendASCII(sOut, "null");
        else
        {
            char szNumber[32];
            // Six significant digits turn 1234567 into 1.23457e+06, so a longer number that must
            // stay exact has to travel as a string.
            std::snprintf(szNumber, sizeof(szNumber), "%g", m_fNumber);
            AppendASCII(sOut, szNumber);
        }
        break;
    case JSON_STRING:
        AppendQuoted(sOut, m_sString);
        break;
    case JSON_ARRAY:
        sOut.push_back(u'[');
        for (size_t i = 0; i < m_Array.size(); ++i)
        {
            if (i)
                sOut.push_back(u',');
            if (m_Array[i])
                m_Array[i]->StringifyTo(sOut);
            else
                AppendASCII(sOut, "null");
        }
        sOut.push_back(u']');
        break;
    case JSON_OBJECT:
    {
        sOut.push_back(u'{');
        bool bFirst = true;
        for (const auto& [sKey, pValue] : m_Object)
        {
            if (!bFirst)
                sOut.push_back(u',');
            bFirst = false;
            AppendQuoted(sOut, sKey);
            sOut.push_back(u':');
            if (pValue)
                pValue->StringifyTo(sOut);
            else
                AppendASCII(sOut, "null");
        }
        sOut.push_back(u'}');
        break;
    }
    }
}

std::unique_ptr<JsonValue> ParseJson(const char* szText)
{
    if (!szText)
        return nullptr;
    JsonString sWide;
    if (!DecodeUTF8(std::string(szText), sWide))
        return nullptr;
    const char16_t* p = sWide.c_str();
    SkipWhitespace(p);
    if (*p == 0)
        return nullptr;
    auto pValue = JsonValue::Parse(p);
    if (!pValue)
        return nullptr;
    SkipWhitespace(p);
    // Text after the value, or a NUL the reply carried inside it, makes it no single value.
    if (*p != 0 || p != sWide.c_str() + sWide.size())
        return nullptr;
    return pValue;
}

std::unique_ptr<JsonValue> ParseJson(const std::string& sText)
{
    // A reply with a NUL byte inside is not one JSON text: the NUL would cut it short.
    if (sText.find('\0') != std::string::npos)
        return nullptr;
    return ParseJson(sText.c_str());
}

JsonString StringifyJson(const JsonValue* pValue)
{
    return pValue ? pValue->Stringify() : JsonString();
}

std::string StringifyJsonUTF8(const JsonValue* pValue)
{
    return EncodeUTF8(StringifyJson(pValue));
}

// Takes the length from the lead byte, adds six bits per following byte, then checks the finished
// code. The bytes E2 82 AC start as 0x2 and become 0x82, then 0x20AC. On failure sOut keeps what
// was decoded so far.
bool DecodeUTF8(const std::string& sText, JsonString& sOut)
{
    sOut.clear();
    sOut.reserve(sText.size());
    const auto* p = reinterpret_cast<const unsigned char*>(sText.data());
    const auto* pEnd = p + sText.size();
    while (p < pEnd)
    {
        const unsigned c = *p;
        unsigned iCode;
        int iMore;
        if (c < 0x80)
        {
            iCode = c;
            iMore = 0;
        }
        else if ((c & 0xE0) == 0xC0)
        {
            iCode = c & 0x1F;
            iMore = 1;
        }
        else if ((c & 0xF0) == 0xE0)
        {
            iCode = c & 0x0F;
            iMore = 2;
        }
        else if ((c & 0xF8) == 0xF0)
        {
            iCode = c & 0x07;
            iMore = 3;
        }
        else
            return false;
        // The whole sequence must lie before pEnd: a two-byte lead as the last byte leaves 1 <= 1
        // and is refused before p[1] is read.
        if (pEnd - p <= iMore)
            return false;
        for (int i = 1; i <= iMore; ++i)
        {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            iCode = (iCode << 6) | (p[i] & 0x3F);
        }
        // The lowest code each length may carry, indexed by the number of following bytes. C0 80
        // would decode to 0, below the 0x80 of its length, and is refused as overlong.
        static constexpr unsigned MIN_CODE[] = {0, 0x80, 0x800, 0x10000};
        if (iCode < MIN_CODE[iMore] || iCode > 0x10FFFF || (iCode >= 0xD800 && iCode <= 0xDFFF))
            return false;
        if (iCode >= 0x10000)
        {
            // Above 0xFFFF a code becomes a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose
            // upper ten bits give 0xD83D and lower ten 0xDE00.
            iCode -= 0x10000;
            sOut.push_back(static_cast<char16_t>(0xD800 + (iCode >> 10)));
            sOut.push_back(static_cast<char16_t>(0xDC00 + (iCode & 0x3FF)));
        }
        else
            sOut.push_back(static_cast<char16_t>(iCode));
        p += iMore + 1;
    }
    return true;
}

std::string EncodeUTF8(const JsonString& sText)
{
    std::string sOut;
    sOut.reserve(sText.size());
    for (size_t i = 0; i < sText.size(); ++i)
    {
        unsigned iCode = sText[i];
        // A high surrogate takes the next unit with it only when that is a low one: D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra ++i keeps the low half from being
        // written again.
        if (iCode >= 0xD800 && iCode <= 0xDBFF && i + 1 < sText.size() && sText[i + 1] >= 0xDC00 &&
            sText[i + 1] <= 0xDFFF)
        {
            iCode = 0x10000 + ((iCode - 0xD800) << 10) + (sText[i + 1] - 0xDC00);
            ++i;
        }
        else if (iCode >= 0xD800 && iCode <= 0xDFFF)
            iCode = 0xFFFD;
        if (iCode < 0x80)
            sOut.push_back(static_cast<char>(iCode));
        else if (iCode < 0x800)
        {
            sOut.push_back(static_cast<char>(0xC0 | (iCode >> 6)));
            sOut.push_back(static_cast<char>(0x80 | (iCode & 0x3F)));
        }
        else if (iCode < 0x10000)
        {
            sOut.push_back(static_cast<char>(0xE0 | (iCode >> 12)));
            sOut.push_back(static_cast<char>(0x80 | ((iCode >> 6) & 0x3F)));
            sOut.push_back(static_cast<char>(0x80 | (iCode & 0x3F)));
        }
        else
        {
            sOut.push_back(static_cast<char>(0xF0 | (iCode >> 18)));
            sOut.push_back(static_cast<char>(0x80 | ((iCode >> 12) & 0x3F)));
            sOut.push_back(static_cast<char>(0x80 | ((iCode >> 6) & 0x3F)));
            sOut.push_back(static_cast<char>(0x80 | (iCode & 0x3F)));
        }
    }
    return sOut;
}

// Gives a text for any input: where DecodeUTF8 refuses it, each byte is converted by itself, so a
// valid multi-byte character in such text is lost too, one U+FFFD per byte.
JsonString ToJsonString(const std::string& sUTF8)
{
    JsonString sOut;
    if (DecodeUTF8(sUTF8, sOut))
        return sOut;
    // Text that is not UTF-8 keeps its ASCII; every other byte stands as U+FFFD.
    sOut.clear();
    for (const char c : sUTF8)
        sOut.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : u'\uFFFD');
    return sOut;
}
} // namespace TorvaneBase
