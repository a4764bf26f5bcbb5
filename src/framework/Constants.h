#pragma once
// Constants fixed when the library loads and shared by every subsystem.

#include "vision/VColor.h"

namespace TorvaneBase
{
// The simulation runs 40 ticks per second (0.025 s each). Every conversion of seconds to ticks
// uses this value, exactly 40.0 as a float: autosave intervals, marker time-outs, animations.
inline constexpr float SIMULATION_TICK_SECONDS = 0.025f;
inline constexpr float SIMULATION_TICKS_PER_SECOND = 1.0f / SIMULATION_TICK_SECONDS;
static_assert(SIMULATION_TICKS_PER_SECOND == 40.0f);

// The six player colours offered in the lobby and sent by the network peer, indexed by colour
// number: blue, cyan, green, yellow, red, magenta.
inline constexpr int PLAYER_COLOUR_COUNT = 6;
extern const VColorRef g_PlayerColours[PLAYER_COLOUR_COUNT];

// The angle and scale constants of the shared maths header, as 32-bit floats.
namespace Math
{
inline constexpr float PI = 3.14159265358979323846f;
inline constexpr float TWO_PI = 2.0f * PI;
inline constexpr float INV_TWO_PI = 1.0f / TWO_PI;
inline constexpr float HALF_PI = PI / 2.0f;
inline constexpr float INV_PI = 1.0f / PI;
inline constexpr float INV_360 = 1.0f / 360.0f;
inline constexpr float INV_100 = 1.0f / 100.0f;
inline constexpr float INV_127 = 1.0f / 127.0f;
inline constexpr float INV_256 = 1.0f / 256.0f;
inline constexpr float INV_1000 = 1.0f / 1000.0f;
inline constexpr float INV_1024 = 1.0f / 1024.0f;
inline constexpr float INV_16384 = 1.0f / 16384.0f;
inline constexpr float INV_32768 = 1.0f / 32768.0f;
inline constexpr float INV_65536 = 1.0f / 65536.0f;
inline constexpr float INV_1000000 = 1.0f / 1000000.0f;
inline constexpr float INV_2_POW_24 = 1.0f / 16777216.0f;
} // namespace Math
} // namespace TorvaneBase
