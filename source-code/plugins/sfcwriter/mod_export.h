// The Starfleet Command mod export of the sfcwriter plug-in.
#pragma once

#include "plugins/platform/msModelLib.h"

// The execute operation: asks for the file and writes the model there.
int export_sfc_mod(msModel *model);
