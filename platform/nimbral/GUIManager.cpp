#include "nimbral/GUIManager.h"

#include <cstdarg>
#include <cstdio>

namespace Nimbral
{
void ScaleformMovie::Invoke(const char* szFunction, const char* szFormat, ...)
{
    std::string sArguments;
    if (szFormat)
    {
        va_list args;
        va_start(args, szFormat);
        va_list copy;
        va_copy(copy, args);
        const int iLength = std::vsnprintf(nullptr, 0, szFormat, copy);
        va_end(copy);
        if (iLength > 0)
        {
            sArguments.resize(static_cast<size_t>(iLength) + 1);
            std::vsnprintf(sArguments.data(), sArguments.size(), szFormat, args);
            sArguments.resize(static_cast<size_t>(iLength));
        }
        va_end(args);
    }
    m_Invokes.emplace_back(szFunction ? szFunction : "", std::move(sArguments));
}

GUIManager& GUIManager::Instance()
{
    static GUIManager s_instance;
    return s_instance;
}

ScaleformMovie* GUIManager::LoadMovie(const char* szName)
{
    if (!szName || !*szName)
        return nullptr;
    VSmartPtr<ScaleformMovie>& spMovie = m_Movies[szName];
    if (!spMovie)
        spMovie = new ScaleformMovie(szName);
    return spMovie;
}

ScaleformMovie* GUIManager::GetMovie(const char* szName) const
{
    const auto it = szName ? m_Movies.find(szName) : m_Movies.end();
    return it != m_Movies.end() ? it->second.GetPtr() : nullptr;
}

void GUIManager::UnloadMovie(const char* szName)
{
    if (szName)
        m_Movies.erase(szName);
}
} // namespace Nimbral
