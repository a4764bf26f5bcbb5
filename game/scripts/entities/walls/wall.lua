-- Wall pieces: straight runs, curved joints and cut-off ends. Shared by the three definitions.

function OnRegister()
end

function DoFunction(self, name)
    if name == "IsAttackable" then
        return 1
    end
end

function OnEvent(self, event)
    return 1
end
