// The plug-in object as the modeller sees it: the one export CreatePlugIn gives
// an object with four operations, in this slot order: the destructor through
// which the host deletes it, its kind, its title and execute on the host's model.
#pragma once

#include "plugins/platform/msModelLib.h"

enum PlugInKind { plugin_kind_import = 1, plugin_kind_export = 2 };

class HostPlugIn {
public:
    virtual ~HostPlugIn() {}
    virtual int kind() = 0;
    virtual const char *title() = 0;
    // 0: done, cancelled or nothing to do; -1: failed.
    virtual int execute(msModel *model) = 0;
};

// The export's name and type, as the host looks it up.
#define PLUGIN_CREATE_SYMBOL "CreatePlugIn"
typedef HostPlugIn *(*CreatePlugInFunction)();
