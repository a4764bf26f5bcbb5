-- A clan a player's clan command made: it holds the units the command named and hears the
-- player's later orders. A march order (25) sends its units to the order's point in formation.

MARCH = 25

function DoFunction(self, name, action)
    if name ~= "OnAction" or action == nil then
        return
    end
    if action:GetCommandID() == MARCH then
        local point = action:GetPosition()
        for i = 0, self:GetCount() - 1 do
            local unit = self:Get(i)
            if unit ~= nil then
                GameLib.CreateGotoFormationPositionChore(unit, point, action:GetRotation(), action:GetFormationID())
            end
        end
    end
end
