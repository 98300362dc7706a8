/*
 * Describes the plug-in as an export and ties its label to export_nif.
 */
#include "plugins/nifwriter/nif_export.h"
#include "plugins/shell/plugin_shell.h"

const PlugInIdentity plugin_identity = {plugin_kind_export, "Bridge Commander NIF...", export_nif};
