// The Armada sod export of the sodwriter (version 1.8) and sod2writer (1.93)
// plug-ins: one source, three places where the versions differ.
#pragma once

#include "plugins/platform/msModelLib.h"

enum SodVersion { sod_version_1_8, sod_version_1_93 };

// The execute operation: asks for the file and writes the model there.
int export_sod(msModel *model, SodVersion version);
