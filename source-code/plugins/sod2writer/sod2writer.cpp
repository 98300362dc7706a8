/*
 * Runs the shared sod export with its version fixed at 1.93 for the shell.
 */
#include "plugins/shell/plugin_shell.h"
#include "plugins/sodwriter/sod_export.h"

namespace {

int export_sod_1_93(msModel *model) { return export_sod(model, sod_version_1_93); }

}  // namespace

const PlugInIdentity plugin_identity = {plugin_kind_export, "Armada 2 SOD...", export_sod_1_93};
