#pragma once
// The framework's GUI: movies loaded by name, each taking calls into its script ("Invoke" with a
// function name and a printf-style argument text). Headless, nothing is shown: a movie keeps
// every call it was given, in order, for tests and tools to read back.

#include "vision/VRefCounter.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Nimbral
{
class ScaleformMovie : public VRefCounter
{
public:
    explicit ScaleformMovie(std::string sName) : m_sName(std::move(sName)) {}
    const std::string& GetName() const { return m_sName; }

    using Call_t = std::pair<std::string, std::string>; // function, formatted arguments
    void Invoke(const char* szFunction, const char* szFormat, ...) __attribute__((format(printf, 3, 4)));
    const std::vector<Call_t>& GetInvokes() const { return m_Invokes; }
    void ClearInvokes() { m_Invokes.clear(); }

private:
    std::string m_sName;
    std::vector<Call_t> m_Invokes;
};

class GUIManager
{
public:
    static GUIManager& Instance();
    // Loads a movie (the one already loaded under that name, compared exactly).
    ScaleformMovie* LoadMovie(const char* szName);
    // The loaded movie of that name, or null.
    ScaleformMovie* GetMovie(const char* szName) const;
    void UnloadMovie(const char* szName);
    // Whether the engine's on-screen messages (the debug text lines) are shown.
    void SetOnscreenMessageDisplay(bool bShow) { m_bOnscreenMessages = bShow; }
    bool GetOnscreenMessageDisplay() const { return m_bOnscreenMessages; }
    void Reset()
    {
        m_Movies.clear();
        m_bOnscreenMessages = true;
    }

private:
    bool m_bOnscreenMessages = true;
    std::map<std::string, VSmartPtr<ScaleformMovie>> m_Movies;
};
} // namespace Nimbral
