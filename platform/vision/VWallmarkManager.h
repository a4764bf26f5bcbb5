#pragma once
// The engine's wallmarks: short-lived textured marks laid on the ground (scorches, footprints).
// Nothing is drawn: the manager keeps what each mark was given, the newest MAX_MARKS at most,
// so tests and tools can read them back.

#include "vision/VColor.h"
#include "vision/VRecordList.h"
#include "vision/VTextureObject.h"
#include "vision/VisMatrix.h"
#include "vision/VisVector.h"

#include <vector>

class VWallmarkManager
{
public:
    static constexpr size_t MAX_MARKS = 1024;
    struct Wallmark_s
    {
        VSmartPtr<VTextureObject> m_spTexture;
        int m_iTransparency = 0;
        VisVector_cl m_vPosition;
        // Columns: the mark's two sides on the ground and its up direction.
        VisMatrix3x3_cl m_Orientation;
        VColorRef m_Colour;
        float m_fSize = 0.0f;
        float m_fLifetime = 0.0f;
    };

    static VWallmarkManager& GlobalManager();

    void CreateWallmark(VTextureObject* pTexture, int iTransparency, const VisVector_cl& vPosition,
                        const VisMatrix3x3_cl& orientation, VColorRef colour, float fSize, float fLifetime)
    {
        VAppendRecord(m_Marks,
                      Wallmark_s{pTexture, iTransparency, vPosition, orientation, colour, fSize, fLifetime},
                      MAX_MARKS);
    }
    const std::vector<Wallmark_s>& GetWallmarks() const { return m_Marks; }
    void Reset() { m_Marks.clear(); }

private:
    std::vector<Wallmark_s> m_Marks;
};
