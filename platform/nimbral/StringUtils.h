#pragma once
// The framework's string helpers. Case folding is ASCII only, so every machine folds alike
// whatever its locale.

#include <string>
#include <vector>

namespace Nimbral
{
class StringUtils
{
public:
    // Removes spaces, tabs, carriage returns and line feeds at both ends.
    static std::string Trim(const std::string& sText);
    static std::string TrimLeft(const std::string& sText);
    static std::string ToLower(const std::string& sText);
    static std::string ToLower(const char* szText); // null reads as ""
    static std::string ToUpper(const std::string& sText);
    // ASCII case-insensitive equality; null equals only null.
    static bool EqualsNoCase(const char* szA, const char* szB);
    // Cuts at every separator; empty pieces are kept.
    static std::vector<std::string> Split(const std::string& sText, char cSeparator);
    // Removes every space, tab, carriage return and line feed, wherever it stands.
    static std::string RemoveWhitespace(const std::string& sText);
    // A decimal number: an optional sign, digits with at most one "." among them, and at
    // least one digit. No exponent, no hexadecimal, no surrounding blanks.
    static bool IsNumeric(const std::string& sText);
    // Readings of a numeric text, independent of the locale; 0 for text that is not numeric.
    // An integer beyond the 32-bit range saturates.
    static int ToInt(const std::string& sText);
    static float ToFloat(const std::string& sText);
};
} // namespace Nimbral
