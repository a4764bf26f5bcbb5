/*
 * Keeps GUI movies in a map keyed by name behind one shared manager, which creates a movie on its
 * first load and hands out plain pointers while it keeps ownership.
 */
#include "nimbral/GUIManager.h"

#include <cstdarg>
#include <cstdio>

namespace Nimbral
{
void ScaleformMovie::Invoke(const char* szFunction, const char* szFormat, ...)
{
    char buffer[512] = {};
    if (szFormat)
    {
        va_list args;
        va_start(args, szFormat);
        // Text beyond 511 characters is cut off; the result is still terminated.
        std::vsnprintf(buffer, sizeof(buffer), szFormat, args);
        va_end(args);
    }
    m_Invokes.push_back(std::string(szFunction ? szFunction : "") + "(" + buffer + ")");
}

GUIManager& GUIManager::Instance()
{
    static GUIManager s_instance;
    return s_instance;
}

ScaleformMovie* GUIManager::LoadMovie(const char* szName)
{
    if (!szName)
        return nullptr;
    std::unique_ptr<ScaleformMovie>& pMovie = m_Movies[szName];
    if (!pMovie)
        pMovie = std::make_unique<ScaleformMovie>(szName);
    return pMovie.get();
}

ScaleformMovie* GUIManager::GetMovie(const char* szName) const
{
    if (!szName)
        return nullptr;
    // find leaves the map as it is for an unknown name; operator[] would add one.
    auto it = m_Movies.find(szName);
    return it == m_Movies.end() ? nullptr : it->second.get();
}
} // namespace Nimbral
