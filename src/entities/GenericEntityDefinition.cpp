/*
 * Registers GenericEntityDefinition, derived from GameEntityDefinition, with the engine's runtime
 * type system.
 */
#include "entities/GenericEntityDefinition.h"

#include "framework/LibraryStartup.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(GenericEntityDefinition, GameEntityDefinition, &g_TorvaneModule)
} // namespace TorvaneBase
