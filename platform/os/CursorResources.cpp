/*
 * Turns a texture path into a resource number by a linear search of a fixed table, and a resource
 * number into a handle, which is the address of a slot in a static array. The two steps are
 * independent, so a caller may load a number that came from elsewhere.
 */
#include "os/CursorResources.h"

#include <array>
#include <cstring>

namespace OS
{
namespace
{
struct Entry
{
    const char* m_szPath;
    int m_iResource;
};
// Each number here must stay within the first and last resource, or loading it gives null.
const Entry TABLE[] = {
    {"textures/gui/cursors/hand.png", 159},
    {"textures/gui/cursors/pixel.png", 169},
    {"textures/gui/cursors/move.png", 163},
    {"textures/gui/cursors/move_cant.png", 164},
    {"textures/gui/cursors/move_wall.png", 175},
    {"textures/gui/cursors/selection.png", 171},
    {"textures/gui/cursors/attack.png", 150},
    {"textures/gui/cursors/troop_attack_walls.png", 174},
    {"textures/gui/cursors/battering_ram.png", 152},
    {"textures/gui/cursors/ladder.png", 160},
    {"textures/gui/cursors/light_pitch_cursor_01.png", 161},
    {"textures/gui/cursors/delete.png", 155},
    {"textures/gui/cursors/repair.png", 170},
    {"textures/gui/cursors/fill_moat.png", 156},
    {"textures/gui/cursors/attack_walls.png", 151},
    {"textures/gui/cursors/target.png", 172},
    {"textures/gui/cursors/loading.png", 162},
    {"textures/gui/cursors/goto_here_last_frame.png", 158},
    {"textures/gui/cursors/cannot_goto_here_last_frame.png", 154},
    {"textures/gui/cursors/test/target_2.png", 173},
    {"textures/gui/cursors/test/move_cat_inrange.png", 166},
    {"textures/gui/cursors/test/move_cat_outrange.png", 167},
    {"textures/gui/cursors/test/move_cat_outrange2.png", 168},
    {"textures/gui/cursors/test/move_cat_cant_outrange.png", 165},
};

// One handle per resource, alive for the process (shared cursors are never destroyed).
std::array<int, CURSOR_RESOURCE_LAST - CURSOR_RESOURCE_FIRST + 1> s_handles{};
} // namespace

int GetCursorResourceForTexture(const char* szTexturePath)
{
    // A null path skips the search and gets the default, as an unknown path does.
    if (szTexturePath)
        for (const Entry& entry : TABLE)
            if (std::strcmp(entry.m_szPath, szTexturePath) == 0)
                return entry.m_iResource;
    return CURSOR_RESOURCE_DEFAULT;
}

HCURSOR LoadCursorResource(int iResource)
{
    // The range alone decides, not the table: 153 and 157 have no texture above and still give a
    // handle.
    if (iResource < CURSOR_RESOURCE_FIRST || iResource > CURSOR_RESOURCE_LAST)
        return nullptr;
    // Resource 150 takes slot 0 and 175 takes slot 25, the last of the 26.
    int& slot = s_handles[static_cast<size_t>(iResource - CURSOR_RESOURCE_FIRST)];
    slot = iResource;
    return &slot;
}
} // namespace OS
