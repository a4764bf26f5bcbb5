#pragma once
// The full-screen dialog that owns the game's mouse cursors: each cursor id has the engine's
// pointer texture and, beside it, a system cursor. There is at most one, made by InputUtils
// outside the reduced mode. So far the current system cursor, which the game window shows
// when the system asks; the cursors arrive with the input issue.

#include "os/WinApi.h"
#include "vision/VRefCounter.h"

namespace TorvaneBase
{
class MouseDialog : public VRefCounter
{
public:
    MouseDialog();
    ~MouseDialog() override;

    // The dialog, or null while none exists.
    static MouseDialog* GetInstance() { return s_pInstance; }

    // The system cursor last set, or null.
    HCURSOR GetCurrentSystemCursor() const { return m_hCurrentSystemCursor; }

private:
    static MouseDialog* s_pInstance;
    HCURSOR m_hCurrentSystemCursor = nullptr;
};
} // namespace TorvaneBase
