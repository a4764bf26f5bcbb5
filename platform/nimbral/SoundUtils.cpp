#include "nimbral/SoundUtils.h"

#include <fstream>

namespace Nimbral
{
namespace
{
std::vector<std::string>& Projects()
{
    static std::vector<std::string> s_projects;
    return s_projects;
}
CursorPosition g_Cursor;
} // namespace

bool SoundUtils::LoadProjectsAndInitFromList(const char* szFolder, const char* szListFile)
{
    std::ifstream list(szListFile ? szListFile : "");
    if (!list)
        return false;
    std::string line;
    while (std::getline(list, line))
    {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        Projects().push_back(std::string(szFolder ? szFolder : "") + "/" + line);
    }
    return true;
}

void SoundUtils::UnloadAll()
{
    Projects().clear();
}

const std::vector<std::string>& SoundUtils::GetLoadedProjects()
{
    return Projects();
}

CursorPosition GetCursorPosition()
{
    return g_Cursor;
}

void SetCursorPosition(int iX, int iY)
{
    g_Cursor = {iX, iY};
}
} // namespace Nimbral
