-- The weather's script: told when the weather changes and when lightning strikes. It only
-- reports; the weather itself is chosen by the game script.

local names = { [0] = "clear", [1] = "stormy", [2] = "rainy", [3] = "sunny" }

function OnWeatherChanged(old, new)
    print(string.format("cb_weather.lua: the weather turns from %s to %s", names[old] or "?", names[new] or "?"))
end

function OnLightningStrike(value)
    -- A flash for the eye only; nothing in the game depends on it.
end
