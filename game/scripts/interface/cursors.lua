-- The interface's mouse cursors: each texture is registered with the cursor dialog once, and the
-- interface switches between them by name (the dialog shows the executable's cursor of the
-- same kind as the system pointer). RegisterCursors takes the registering function so that it
-- runs wherever the interface library offers one.

CURSOR_TEXTURES = {
    hand = "textures/gui/cursors/hand.png",
    select = "textures/gui/cursors/selection.png",
    move = "textures/gui/cursors/move.png",
    move_cant = "textures/gui/cursors/move_cant.png",
    move_wall = "textures/gui/cursors/move_wall.png",
    attack = "textures/gui/cursors/attack.png",
    attack_walls = "textures/gui/cursors/attack_walls.png",
    troop_attack_walls = "textures/gui/cursors/troop_attack_walls.png",
    battering_ram = "textures/gui/cursors/battering_ram.png",
    ladder = "textures/gui/cursors/ladder.png",
    pitch = "textures/gui/cursors/light_pitch_cursor_01.png",
    delete = "textures/gui/cursors/delete.png",
    repair = "textures/gui/cursors/repair.png",
    fill_moat = "textures/gui/cursors/fill_moat.png",
    target = "textures/gui/cursors/target.png",
    loading = "textures/gui/cursors/loading.png",
    goto_here = "textures/gui/cursors/goto_here_last_frame.png",
    cannot_goto_here = "textures/gui/cursors/cannot_goto_here_last_frame.png",
}

-- The order cursors are registered in (their ids follow it).
CURSOR_ORDER = {
    "hand", "select", "move", "move_cant", "move_wall", "attack", "attack_walls", "troop_attack_walls",
    "battering_ram", "ladder", "pitch", "delete", "repair", "fill_moat", "target", "loading", "goto_here",
    "cannot_goto_here",
}

cursor_ids = {}

function RegisterCursors(add)
    for _, name in ipairs(CURSOR_ORDER) do
        local id = add(CURSOR_TEXTURES[name])
        if id and id >= 0 then
            cursor_ids[name] = id
        end
    end
end
