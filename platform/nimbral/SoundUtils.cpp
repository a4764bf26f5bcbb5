/*
 * Keeps two process-wide tables, the project paths and the events with their ordered parameter
 * names, and separately a cursor position. Loading walks the list file, records each path and
 * feeds that project's event lines to DeclareEvent. Lookups read the event table until UnloadAll
 * empties both.
 */
#include "nimbral/SoundUtils.h"

#include "nimbral/FileManager.h"

#include <fstream>
#include <map>
#include <sstream>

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

std::map<std::string, std::vector<std::string>>& Events()
{
    static std::map<std::string, std::vector<std::string>> s_events;
    return s_events;
}

void ReadProject(const std::string& sName)
{
    std::string sContent;
    if (!FileManager::Instance().ReadFile(sName.c_str(), sContent))
        return;
    std::istringstream lines(sContent);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        std::string sWord, sEvent;
        // Blank lines, "#" lines and an event without a name each fail one of these tests.
        // Extraction skips whitespace, so the carriage return of a Windows line end stays out of
        // the names.
        if (!(words >> sWord) || sWord != "event" || !(words >> sEvent))
            continue;
        std::vector<std::string> parameters;
        while (words >> sWord)
            parameters.push_back(sWord);
        SoundUtils::DeclareEvent(sEvent, parameters);
    }
}
} // namespace

bool SoundUtils::LoadProjectsAndInitFromList(const char* szFolder, const char* szListFile)
{
    std::ifstream list(szListFile ? szListFile : "");
    if (!list)
        return false;
    std::string line;
    while (std::getline(list, line))
    {
        // getline removes only the line feed; a carriage return or blank left at the end would
        // become part of the file name.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        Projects().push_back(std::string(szFolder ? szFolder : "") + "/" + line);
        // The path is already recorded, so a project that cannot be read is still listed and does
        // not stop the rest.
        ReadProject(Projects().back());
    }
    return true;
}

void SoundUtils::UnloadAll()
{
    Projects().clear();
    Events().clear();
}

void SoundUtils::DeclareEvent(const std::string& sEvent, const std::vector<std::string>& parameters)
{
    Events()[sEvent] = parameters;
}

bool SoundUtils::HasEvent(const char* szEvent)
{
    return szEvent && Events().count(szEvent) != 0;
}

bool SoundUtils::GetEventInfoParameterID(const char* szEvent, const char* szParameter, int& iID)
{
    if (!szEvent || !szParameter)
        return false;
    auto it = Events().find(szEvent);
    if (it == Events().end())
        return false;
    for (size_t i = 0; i < it->second.size(); ++i)
        if (it->second[i] == szParameter)
        {
            // After "event Hit Force Speed", Force has id 0 and Speed id 1, so reordering a
            // project's parameters changes their ids.
            iID = static_cast<int>(i);
            return true;
        }
    return false;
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
