#pragma once
// The framework's interface movies by name, each keeping the calls the game makes into it
// (function and formatted arguments), since nothing is shown headless. The host loads a movie;
// the game looks it up and invokes its functions.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Nimbral
{
class ScaleformMovie
{
public:
    explicit ScaleformMovie(std::string sName) : m_sName(std::move(sName)) {}
    const std::string& GetName() const { return m_sName; }
    // Calls the movie's function with the arguments printf-formatted by szFormat; kept as
    // "Function(arguments)".
    void Invoke(const char* szFunction, const char* szFormat, ...) __attribute__((format(printf, 3, 4)));
    const std::vector<std::string>& GetInvokes() const { return m_Invokes; }

private:
    std::string m_sName;
    std::vector<std::string> m_Invokes;
};

class GUIManager
{
public:
    static GUIManager& Instance();
    // The movie of that name, made on first load.
    ScaleformMovie* LoadMovie(const char* szName);
    // The loaded movie of that name, or null.
    ScaleformMovie* GetMovie(const char* szName) const;
    void Reset() { m_Movies.clear(); }

private:
    std::map<std::string, std::unique_ptr<ScaleformMovie>> m_Movies;
};
} // namespace Nimbral
