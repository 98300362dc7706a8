// The NetImmerse nif export of the nifwriter plug-in.
#pragma once

#include "plugins/platform/msModelLib.h"

// Block ids of the file being written: counts every block header, the two
// sentinels included, from 0 at the start of each export.
extern int nif_block_counter;

// The execute operation: asks for the file and writes the model there.
int export_nif(msModel *model);
