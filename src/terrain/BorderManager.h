#pragma once
// The frame of scenery around the playable terrain: the border kinds read from
// "definitions/borders.xml" (keyed by their lower-cased "type"), built around a loaded world
// and removed before it unloads. So far the definitions' keys and their edge and corner meshes;
// decorations and the building of the frame arrive with the border issue.

#include <map>
#include <string>

namespace TorvaneBase
{
class BorderManager
{
public:
    struct BorderDefinition_s
    {
        std::string m_sEdgeMesh;
        std::string m_sCornerMesh;
    };

    static BorderManager sm_singleton;

    // Empties the definitions and stores as the loaded flag what LoadDefinitions returns.
    void Init(const char* szFile);
    // Empties the definitions and clears the loaded flag.
    void DeInit();

    // Reads the border kinds of the file. False, with the warning "Unable to open file '%s'
    // (%s); Aborting Load", when it cannot be read; true otherwise (also when it defines none).
    bool LoadDefinitions(const char* szFile);
    void ClearDefinitions() { m_Definitions.clear(); }

    bool IsLoaded() const { return m_bLoaded; }
    void SetLoaded(bool bLoaded) { m_bLoaded = bLoaded; }

    // The definition of a kind name, looked up lower-cased; null when none.
    const BorderDefinition_s* GetDefinition(const char* szName) const;
    size_t GetDefinitionCount() const { return m_Definitions.size(); }

private:
    std::map<std::string, BorderDefinition_s> m_Definitions;
    bool m_bLoaded = false;
};
} // namespace TorvaneBase
