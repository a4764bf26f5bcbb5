#pragma once
// A slot on a building where a decoration of a given style can stand. While free it can show a
// shield effect and a marker sprite; the decoration manager lists every live point in the order
// they were made, and offers the free ones of a style to the player placing decorations.

#include "nimbral/LightEntity.h"
#include "vision/VisObject3D.h"

#include <map>
#include <string>

class VisParticleEffect_cl;

namespace TorvaneBase
{
class GameEntity;

class DecorationPoint : public Nimbral::LightEntity
{
    V_DECLARE_DYNCREATE(DecorationPoint)

public:
    // The render-hook stage at which the marker sprite is drawn.
    static constexpr int RENDER_HOOK_ENTRY = 0x8000;
    // The marker sprite's size and render flags.
    static constexpr float MARKER_SIZE = 30.0f;
    static constexpr int MARKER_RENDER_FLAGS = 385;
    static constexpr const char* SHIELD_EFFECT_FILE = "particles/attachment_point_shield.vpfx";
    static constexpr const char* MARKER_TEXTURE_FILE =
        "textures/particles_and_effects/attachment_point.colour.dds";

    DecorationPoint();
    ~DecorationPoint() override;

    // Registers with the decoration manager, makes the (hidden) shield effect unless a restored
    // point brought one, and joins the render hook.
    bool BaseInit() override;
    // Leaves the render hook, lets go of occupant, effect and marker, and unregisters.
    void DeInit() override;

    // The decoration now in the slot (none frees it). The shield shows only on a free slot.
    void OccupyPoint(VisObject3D_cl* pOccupant);
    VisObject3D_cl* GetOccupant() const { return m_spOccupant; }
    bool IsOccupied() const { return m_spOccupant != nullptr; }

    // Style name -> the entity definition to place for it.
    void SetDecorationDefinition(const std::string& sStyle, const std::string& sDefinition)
    {
        m_Decorations[sStyle] = sDefinition;
    }
    // The definition of the style ("" when stored empty); null when the style is not listed.
    const char* GetDecorationDefinition(const char* szStyle) const;
    bool HasDecorationDefinition(const char* szStyle) const;
    const std::map<std::string, std::string>& GetDecorations() const { return m_Decorations; }

    // The entity the point is placed on (its definition made the point); none for a loose one.
    void SetCarrier(GameEntity* pCarrier);
    GameEntity* GetCarrier() const;

    VisParticleEffect_cl* GetShieldEffect() const;
    // Shows or hides the shield effect (its visibility bitmask 1 or 0); nothing without one.
    void SetShieldVisible(bool bVisible);
    bool IsShieldVisible() const;
    const std::string& GetMarkerTexture() const { return m_sMarkerTexture; }
    // How many marker sprites the render hook has drawn (the renderer keeps no sprites).
    int GetSpriteDrawCount() const { return m_iSpritesDrawn; }

    // Record, after the light entity's: int32 version (1); shield effect (object reference);
    // occupant (object reference); uint32 n; n x (style name, definition name) as strings.
    // Reading below version 1 reads nothing more; a count the remaining bytes cannot hold fails
    // the archive.
    void Serialize(VArchive& ar) override;
    static constexpr int32_t ARCHIVE_VERSION = 1;

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    friend class DecorationManager;
    VSmartPtr<VisObject3D_cl> m_spOccupant;
    VWeakPtr<GameEntity> m_pCarrier;
    VSmartPtr<VisParticleEffect_cl> m_spShield;
    std::map<std::string, std::string> m_Decorations;
    std::string m_sMarkerTexture;
    bool m_bOnRenderHook = false;
    int m_iSpritesDrawn = 0;
    // Where the manager lists the point: the slot of its first entry, and how many entries it
    // has (a point registered twice is listed twice).
    size_t m_iManagerSlot = 0;
    int m_iManagerEntries = 0;
};
} // namespace TorvaneBase
