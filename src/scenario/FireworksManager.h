#pragma once
// The scripted fireworks show over map markers. So far the projectile and explosion types of
// "Definitions/Fireworks.xml" by name; the show itself arrives with the fireworks issue.

#include "vision/VisCallback.h"

#include <map>
#include <string>
#include <vector>

namespace TorvaneBase
{
class FireworksManager : public IVisCallbackHandler_cl
{
public:
    static FireworksManager sm_singleton;

    // Reads the definitions. False, with the warning "FireworksManager::Init : Fireworks
    // definitions could not be read!", when they cannot be read.
    bool Init();
    // Empties the types and clears the definitions-read flag.
    void DeInit();

    // Reads "Definitions/Fireworks.xml", replacing the types held. False, with the warning
    // "Unable to open file '%s' (%s)! Aborting Load.", when it cannot be read.
    bool LoadDefinitions();

    bool AreDefinitionsRead() const { return m_bDefinitionsRead; }
    // Projectile types (by class name) in file order, and the name map: name -> index.
    const std::vector<std::string>& GetProjectileClassNames() const { return m_ProjectileClassNames; }
    int GetProjectileIndex(const char* szName) const;
    const std::vector<std::string>& GetExplosionClassNames() const { return m_ExplosionClassNames; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }

private:
    std::vector<std::string> m_ProjectileClassNames;
    std::map<std::string, int> m_ProjectileNames;
    std::vector<std::string> m_ExplosionClassNames;
    bool m_bDefinitionsRead = false;
};
} // namespace TorvaneBase
