/*
 * Gives the plug-in shell this library's kind, menu title and export function.
 */
#include "plugins/sfcwriter/mod_export.h"
#include "plugins/shell/plugin_shell.h"

const PlugInIdentity plugin_identity = {plugin_kind_export, "Star Fleet Command MOD...", export_sfc_mod};
