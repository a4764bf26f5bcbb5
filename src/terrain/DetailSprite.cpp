/*
 * Saves and restores one terrain detail patch: its placement as raw values, then its textures as
 * file names that are loaded again on reading. Both directions go through the same methods, so the
 * write and read sequences must stay in the same order.
 */
#include "terrain/DetailSprite.h"

#include "framework/LibraryStartup.h"
#include "vision/VisShaders.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(DetailSprite, VTypedObject, &g_TorvaneModule)

const char* DetailSprite::NameOf(const VTextureObject* pTexture)
{
    return pTexture ? pTexture->GetFilename().AsChar() : "";
}

VTextureObject* DetailSprite::Load(const VString& sName)
{
    return Vision::TextureManager.Load2DTexture(sName.AsChar());
}

void DetailSprite::SerializePlacement(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << m_vPosition;
        for (float f : m_Rotation.m)
            ar << f;
        ar << m_vSize.x << m_vSize.y << m_Bounds.m_vMin << m_Bounds.m_vMax;
        return;
    }
    ar >> m_vPosition;
    for (float& f : m_Rotation.m)
        ar >> f;
    ar >> m_vSize.x >> m_vSize.y >> m_Bounds.m_vMin >> m_Bounds.m_vMax;
}

void DetailSprite::Serialize(VArchive& ar)
{
    SerializePlacement(ar);
    if (ar.IsSaving())
    {
        ar << NameOf(m_spColourTexture) << NameOf(m_spSecondTexture) << NameOf(m_spShapeTexture);
        return;
    }
    // All three names are read before any texture is replaced, so a failed archive keeps the
    // current textures; the placement has already been read over by then.
    const VString colour = ar.ReadStringBinary();
    const VString second = ar.ReadStringBinary();
    const VString shape = ar.ReadStringBinary();
    if (ar.IsFailed())
        return;
    m_spColourTexture = Load(colour);
    m_spSecondTexture = Load(second);
    m_spShapeTexture = Load(shape);
}
} // namespace TorvaneBase
