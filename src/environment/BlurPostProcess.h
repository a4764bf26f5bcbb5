#pragma once
// One pass of the Gaussian blur that softens the estate overlay's channels: the shader samples
// its source at the blur size's offsets (x for the horizontal pass, y for the vertical one).
// Nothing is drawn here: the pass keeps its offsets, whether it is set up and how often it ran.

#include "vision/VisRenderer.h"

#include <cstdint>
#include <string>

namespace TorvaneBase
{
class BlurPostProcess : public VPostProcessingBaseComponent
{
    V_DECLARE_DYNCREATE(BlurPostProcess)

public:
    // Every blur runs just before the night shroud and the other late post-processes.
    static constexpr float PRIORITY = 10000650.0f;
    static constexpr const char* SHADER_LIBRARY = "\\shaders\\GaussianBlur.ShaderLib";
    static constexpr const char* TECHNIQUE = "GaussianBlur";
    static constexpr int8_t ARCHIVE_VERSION = 0;

    // For the type record: no offsets, not set up.
    BlurPostProcess() = default;
    // A pass over a source image of its own (no renderer node), set up at once.
    BlurPostProcess(float fSizeX, float fSizeY);
    ~BlurPostProcess() override;

    void SetUp();
    void TearDown();
    bool IsSetUp() const { return m_bSetUp; }
    // The post-process step: clears the target and renders the screen mask.
    void Apply();
    uint32_t GetApplyCount() const { return m_iApplyCount; }
    // With an own context and an owning node, the node switches that context too.
    void SetActive(bool bActive);

    float GetSizeX() const { return m_Size[0]; }
    float GetSizeY() const { return m_Size[1]; }
    // The technique's parameter string made at set-up ("" before).
    const std::string& GetParameters() const { return m_sParameters; }
    VDeferredRenderingSystem* GetNode() const;

    // After the component base: int8 version (0), the active flag, the owning renderer node as
    // an object reference (none allowed). Read back, the pass joins a node that has none yet,
    // then sets up; another version or an owner that is not a renderer node fails the archive.
    void Serialize(VArchive& ar) override;

private:
    float m_Size[2] = {0.0f, 0.0f};
    std::string m_sParameters;
    uint32_t m_iApplyCount = 0;
    bool m_bSetUp = false;
};
} // namespace TorvaneBase
