// The plug-in shell, the same in all five libraries: the plug-in object made by
// CreatePlugIn, and the dialog, message and return conventions that the import
// and the four exports share. A library adds its identity and its body.
#pragma once

#include "plugins/platform/msModelLib.h"
#include "plugins/platform/plugin_interface.h"
#include "plugins/shell/export_file.h"

#include <cstddef>

// What each library gives the shell; defined once in every library.
struct PlugInIdentity {
    int kind;
    const char *title;
    int (*execute)(msModel *model);
};
extern const PlugInIdentity plugin_identity;

class ModellerPlugIn : public HostPlugIn {
public:
    ModellerPlugIn();
    ~ModellerPlugIn() override;
    int kind() override;
    const char *title() override;
    int execute(msModel *model) override;

private:
    char title_[64];
};

// An export's texts and its writer, as the export skeleton uses them.
struct ExportFormat {
    const char *caption;             // of its message boxes
    const char *dialog_title;
    const char *filter_description;  // and its pattern, shown before "All Files (*.*)"
    const char *filter_pattern;
    bool (*fits)(msModel *model);    // null: every model fits the format's counts
    void (*write)(ExportFile &file, msModel *model);
};

// The export skeleton: -1 for a null model, a model too large for the format or
// a file that cannot be created or written; 0 when done, cancelled or empty.
int run_export(msModel *model, const ExportFormat &format);

// The import skeleton: asks for a mod file, reads it whole, empties the model and
// hands the data to read; -1 for a null model, else 0.
int run_import(msModel *model,
               void (*read)(msModel *model, const unsigned char *data, size_t size, const char *path));

// True when every mesh has at most 65,535 vertices and triangles and the model
// at most 65,535 - extra_items meshes (counts held in 16 bits).
bool counts_fit_u16(msModel *model, int extra_items);

// A texture path without its folder (up to the last "\" or "/"), cut at its
// first "." in the buffer itself; returns where the name starts in path.
char *texture_base_name(char *path);
