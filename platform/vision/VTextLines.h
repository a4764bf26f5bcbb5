#pragma once
// The stand-in's small text formats: a header line "<magic> 1", then lines of words separated by
// white space. Blank lines and lines whose first word starts with "#" are skipped.

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace VTextLines
{
constexpr int NO_HEADER = -1;

// Hands each line after the header to fnLine as its words. Returns 0 when every line was taken,
// the number of the first line refused (by fnLine, or a first line that is not the header), or
// NO_HEADER for a text without lines.
inline int Read(const std::string& sText, const char* szMagic,
                const std::function<bool(const std::vector<std::string>&)>& fnLine)
{
    std::istringstream in(sText);
    std::string sLine;
    int iLine = 0;
    bool bHeader = false;
    while (std::getline(in, sLine))
    {
        ++iLine;
        std::istringstream words(sLine);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        if (w.empty() || w[0][0] == '#')
            continue;
        const bool bOk = bHeader ? fnLine(w) : (bHeader = w.size() == 2 && w[0] == szMagic && w[1] == "1");
        if (!bOk)
            return iLine;
    }
    return bHeader ? 0 : NO_HEADER;
}
} // namespace VTextLines
