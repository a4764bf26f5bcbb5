#pragma once
// The decoration styles read from "definitions/decorations.xml" (a style names the entity
// types that may stand on decoration points of that style) and, with the decoration points
// themselves, the registry of live points.

#include <string>
#include <vector>

namespace TorvaneBase
{
class DecorationManager
{
public:
    struct DecorationStyle
    {
        std::string m_sName;
        std::vector<std::string> m_EntityNames;
    };

    static DecorationManager sm_singleton;

    // Reads the styles of "definitions/decorations.xml", replacing those held. False, with the
    // warning "Unable to open file '%s' (%s); Aborting Load", when it cannot be read.
    bool Init();
    void DeInit() { m_Styles.clear(); }

    const std::vector<DecorationStyle>& GetStyles() const { return m_Styles; }

private:
    std::vector<DecorationStyle> m_Styles;
};
} // namespace TorvaneBase
