-- The castle's steward, an estate controller: at the start of a game it musters the castle's
-- garrison three times, two and a half seconds of game time apart, then leaves the estate to its script.
-- Update answers after how many ticks it wants to be asked again; 0 ends its work for good.
rounds = 0

local ROUNDS = 3
local TICKS_BETWEEN = 100

function Update(self)
    rounds = rounds + 1
    print(string.format("steward: muster %d, the castle's garrison counts %d soldiers", rounds,
        GameLib.GetEntityCount("Soldier&Estate1")))
    if rounds >= ROUNDS then
        return 0
    end
    return TICKS_BETWEEN
end
