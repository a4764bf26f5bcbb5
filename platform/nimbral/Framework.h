#pragma once
// The framework's application base. So far: the reduced-mode flag, set by the host before
// the game's Init, under which the game logic runs reduced.

namespace Nimbral
{
class Framework
{
public:
    virtual ~Framework() = default;

    bool IsReducedMode() const { return m_bReducedMode; }
    void SetReducedMode(bool bReduced) { m_bReducedMode = bReduced; }

private:
    bool m_bReducedMode = false;
};
} // namespace Nimbral
