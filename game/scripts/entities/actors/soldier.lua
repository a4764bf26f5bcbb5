-- Spearmen and archers: soldiers of the barracks. Both definitions share this script.

function OnRegister()
end

function DoFunction(self, name)
    if name == "IsAttackable" then
        return 1
    end
end

function CanSelect(self)
    return 1
end

function OnEvent(self, event)
    return 1
end
