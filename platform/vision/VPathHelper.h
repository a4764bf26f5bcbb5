#pragma once
// The engine's small helpers on file names as the game data writes them ("\" or "/").

#include <string>

class VPathHelper
{
public:
    // The extension of the last name segment, without its dot ("dds" of "textures\a.DDS" keeps
    // its case: "DDS"); "" when that segment has no dot.
    static std::string GetExtension(const char* szPath)
    {
        const std::string sPath = szPath ? szPath : "";
        const size_t iSeparator = sPath.find_last_of("/\\");
        const size_t iDot = sPath.rfind('.');
        if (iDot == std::string::npos || (iSeparator != std::string::npos && iDot < iSeparator))
            return std::string();
        return sPath.substr(iDot + 1);
    }
};
