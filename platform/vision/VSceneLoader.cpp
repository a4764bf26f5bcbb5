/*
 * Defines the one callback object that scene loading and saving share.
 */
#include "vision/VSceneLoader.h"

VisCallback_cl VSceneLoader::OnCustomChunkSerialization;
