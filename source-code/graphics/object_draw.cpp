/*
 * Defines Object3D's display-list step as a no-op: calling it changes nothing.
 */
#include "objects/object3d.h"

void Object3D::compile_display_list() {}
