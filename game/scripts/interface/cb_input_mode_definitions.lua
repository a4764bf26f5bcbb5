-- Input-mode events raised by the framework once per frame when they happen.

function OnMouseUpOffGUI()
end

function OnMouseDownOnGUI()
end

function OnEntitySelectionChanged()
end

function OnMouseOverObjectChanged()
end

function OnScriptedInputModeUpdate()
end
