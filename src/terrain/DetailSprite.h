#pragma once
// One detail-texture patch in one terrain sector: where it lies (centre, orientation, width and
// depth), the bounds it was placed with, and its three textures: the shape drawn into its
// layer's mask, the colour texture (its layer's key) and the second texture.
//
// Record: the typed object's (nothing), position, rotation (9 floats), size (2 floats), bounds
// (min and max), then the file names of the colour, second and shape textures; reading loads
// each texture by name.

#include "vision/VArchive.h"
#include "vision/VRefCounter.h"
#include "vision/VTextureObject.h"
#include "vision/VTypedObject.h"
#include "vision/VVertex2f.h"
#include "vision/VisBoundingBox.h"
#include "vision/VisMatrix.h"

#include <cfloat>

namespace TorvaneBase
{
class DetailSprite : public VTypedObject, public VRefCounter
{
    V_DECLARE_DYNCREATE(DetailSprite)

public:
    VisVector_cl m_vPosition;
    VisMatrix3x3_cl m_Rotation;
    VVertex2f m_vSize;
    VisBoundingBox_cl m_Bounds{VisVector_cl(FLT_MAX, FLT_MAX, FLT_MAX),
                               VisVector_cl(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
    VSmartPtr<VTextureObject> m_spColourTexture;
    VSmartPtr<VTextureObject> m_spSecondTexture;
    VSmartPtr<VTextureObject> m_spShapeTexture;

    void Serialize(VArchive& ar) override;
    // The parts of the record after the typed object's, shared with the layer's version-1 form.
    void SerializePlacement(VArchive& ar);

    // A texture's file name ("" for none) and a texture by file name (none for "").
    static const char* NameOf(const VTextureObject* pTexture);
    static VTextureObject* Load(const VString& sName);
};
} // namespace TorvaneBase
