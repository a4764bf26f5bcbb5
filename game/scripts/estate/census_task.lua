-- An estate task: counts the ticks it has watched over its estate and tells the count once a
-- minute of game time. It keeps running (1) for the whole game.
ticks = 0

function OnUpdate(self)
    ticks = ticks + 1
    if ticks % 2400 == 0 then
        print(string.format("census: %s has been watched for %d minutes", self:GetEstate():GetName(), ticks / 2400))
    end
    return 1
end
