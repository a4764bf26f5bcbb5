-- The attacker's vanguard: the camp's spearmen gathered in one clan. The lord's orders reach it
-- as clan commands; a march order sends every spearman to the order's point in formation.

-- The order kinds the vanguard knows (the clan command's command number).
MARCH = 25

-- Gathers the camp's spearmen when the clan is made. A clan read back from a saved game already
-- holds its units: it gathers nothing then.
function OnInit(self)
    if self:GetCount() > 0 then
        return
    end
    local estate = self:GetEstate()
    if estate == nil then
        return
    end
    local spearmen = GameLib.GetEntities("Spearman&" .. estate:GetName())
    for _, spearman in ipairs(spearmen or {}) do
        self:Add(spearman)
    end
end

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
