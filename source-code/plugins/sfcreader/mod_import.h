// The Starfleet Command mod import of the sfcreader plug-in.
#pragma once

#include "plugins/platform/msModelLib.h"

#include <cstddef>

// The execute operation: asks for a mod file and builds the model from it.
int import_sfc_mod(msModel *model);

// Builds the model from a whole mod file read from path (its folder is where
// texture files are looked for); the model is expected empty.
void read_sfc_mod(msModel *model, const unsigned char *data, size_t size, const char *path);
