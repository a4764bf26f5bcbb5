#pragma once
// The decoration styles read from "definitions/decorations.xml" (a style names the entity
// types that may stand on decoration points of that style) and, with the decoration points
// themselves, the registry of live points.

#include "vision/VRefCounter.h"
#include "vision/VisVector.h"

#include <string>
#include <vector>

namespace TorvaneBase
{
class DecorationPoint;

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
    void DeInit();

    const std::vector<DecorationStyle>& GetStyles() const { return m_Styles; }

    // Live decoration points in registration order (a point registers in its BaseInit and
    // leaves in its DeInit). No duplicate test: a point registered twice is listed twice.
    void AddDecorationPoint(DecorationPoint* pPoint);
    // Drops the first entry of the point; nothing when it is not listed.
    void RemoveDecorationPoint(DecorationPoint* pPoint);
    const std::vector<VSmartPtr<DecorationPoint>>& GetDecorationPoints() const;

    // Shows the markers of the free points of the style (occupied ones keep theirs); every other
    // marker is hidden, and with bShow false all of them.
    void ShowDecorationPoints(const char* szStyle, bool bShow);
    // The first registered free point of the style, carried by an entity of the local player
    // (any entity in the framework's tool mode), within the radius of the position on the ground (heights are
    // ignored); none when no point qualifies. The first, not the nearest.
    DecorationPoint* SnapToDecorationPoint(const VisVector_cl& vPosition, float fRadius,
                                           const char* szStyle) const;

private:
    void Compact() const;

    std::vector<DecorationStyle> m_Styles;
    // Each point knows its first slot, and one that leaves leaves a hole (null), dropped once
    // holes are half the list or the list is read: a world of decorated buildings unloading
    // would otherwise move the rest of the list once per point.
    mutable std::vector<VSmartPtr<DecorationPoint>> m_Points;
    mutable size_t m_iHoles = 0;
};
} // namespace TorvaneBase
