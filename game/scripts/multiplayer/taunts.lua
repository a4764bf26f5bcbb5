-- Taunts: a numbered jeer every machine plays when a player sends it.

local TAUNTS = { [1] = "Is that all?", [2] = "Your walls will crumble!", [3] = "Run home!" }

function OnTaunt(id)
    print("taunts.lua: " .. (TAUNTS[id] or ("taunt " .. id)))
end
