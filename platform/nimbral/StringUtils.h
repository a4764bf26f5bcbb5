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
    // ASCII case-insensitive equality; null equals only null.
    static bool EqualsNoCase(const char* szA, const char* szB);
    // Cuts at every separator; empty pieces are kept.
    static std::vector<std::string> Split(const std::string& sText, char cSeparator);
};
} // namespace Nimbral
