/*
 * Defines the single shared instances of the input callbacks and the mouse.
 */
#include "vision/VInputCallbacks.h"

VisCallback_cl VInputCallbacks::OnKeyDown;
VisCallback_cl VInputCallbacks::OnKeyUp;
VisCallback_cl VInputCallbacks::OnMouseButtonDown;
VisCallback_cl VInputCallbacks::OnMouseButtonUp;

namespace Vision
{
VisMouse_cl Mouse;
}
