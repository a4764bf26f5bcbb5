-- What the camp clans (the castle map's vanguard, siege4's hosts) share: gathering the camp's
-- units into a new clan, and marching them on an order. Like the HUD, it runs in the global
-- table before any game is set up, so every clan script reaches Muster through the shared
-- globals; nothing of it lands in a clan's own globals, which travel with saved games.

Muster = {}

-- Gathers the clan's estate's units of the group (in the order the game lists them) and sets
-- the clan's update schedule. A clan read back from a saved game already holds its units and
-- its schedule: it gathers nothing then. Each unit gathered is handed to enlist, when given,
-- once it has joined.
function Muster.Gather(clan, group, updateTicks, enlist)
    if clan:GetCount() > 0 then
        return
    end
    local estate = clan:GetEstate()
    if estate == nil then
        return
    end
    for _, unit in ipairs(GameLib.GetEntities(group .. "&" .. estate:GetName()) or {}) do
        clan:Add(unit)
        if enlist then
            enlist(unit)
        end
    end
    clan:SetScriptUpdateFrequency(updateTicks)
end

-- Sends every unit of the clan to the order's point in formation: the order's own formation,
-- else the clan's (none: the default).
function Muster.March(clan, action, formation)
    local point = action:GetPosition()
    local id = action:GetFormationID()
    if id == 0 then
        id = formation or 0
    end
    for i = 0, clan:GetCount() - 1 do
        local unit = clan:Get(i)
        if unit ~= nil then
            GameLib.CreateGotoFormationPositionChore(unit, point, action:GetRotation(), id)
        end
    end
end
