#include "input/MouseDialog.h"

namespace TorvaneBase
{
MouseDialog* MouseDialog::s_pInstance = nullptr;

MouseDialog::MouseDialog()
{
    s_pInstance = this;
}

MouseDialog::~MouseDialog()
{
    if (s_pInstance == this)
        s_pInstance = nullptr;
}
} // namespace TorvaneBase
