/*
 * Declares this plug-in an importer whose operation is import_sfc_mod.
 */
#include "plugins/sfcreader/mod_import.h"
#include "plugins/shell/plugin_shell.h"

const PlugInIdentity plugin_identity = {plugin_kind_import, "SFC...", import_sfc_mod};
