#include "objects/object3d.h"

#include "core/engine.h"

void Object3D::load(const char *, const char *) { missing_subsystem("model loading"); }
