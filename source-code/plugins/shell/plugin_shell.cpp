#include "plugins/shell/plugin_shell.h"

#include "plugins/platform/plugin_dialogs.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

const int dialog_buffer_size = 256;
const int max_u16_count = 65535;

const char empty_model_text[] = "The model is empty!  Nothing exported!";
const char too_large_text[] = "The model has more than 65,535 vertices, triangles or meshes for this format!  "
                              "Nothing exported!";

// The dialog record as the platform's file dialogs take it: zeroed, the older
// record's size, empty file and file-title buffers.
struct FileDialog {
    FileDialogRecord record;
    char file[dialog_buffer_size];
    char file_title[dialog_buffer_size];

    FileDialog(const char *title, const char *filter, const char *default_extension, uint32_t flags)
    {
        std::memset(&record, 0, sizeof record);
        file[0] = file_title[0] = '\0';
        record.size = file_dialog_record_size;
        record.filter = filter;
        record.file = file;
        record.file_capacity = dialog_buffer_size;
        record.file_title = file_title;
        record.file_title_capacity = dialog_buffer_size;
        record.title = title;
        record.flags = flags;
        record.default_extension = default_extension;
    }
};

void warn(const char *text, const char *caption)
{
    plugin_message_box(nullptr, text, caption, message_box_ok | message_box_icon_warning);
}

// The whole file; false when it cannot be opened or read.
bool read_whole_file(const char *path, std::vector<unsigned char> &data)
{
    FILE *file = std::fopen(path, "rb");
    if (!file)
        return false;
    bool ok = true;
    unsigned char block[1 << 16];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        data.insert(data.end(), block, block + got);
    if (std::ferror(file))
        ok = false;
    std::fclose(file);
    return ok;
}

}  // namespace

ModellerPlugIn::ModellerPlugIn()
{
    std::snprintf(title_, sizeof title_, "%s", plugin_identity.title);
}

ModellerPlugIn::~ModellerPlugIn() {}

int ModellerPlugIn::kind() { return plugin_identity.kind; }

const char *ModellerPlugIn::title() { return title_; }

int ModellerPlugIn::execute(msModel *model) { return plugin_identity.execute(model); }

// The library's one export. The modeller's platform asks for it by ordinal 1 as well.
extern "C" __attribute__((visibility("default"))) HostPlugIn *CreatePlugIn()
{
    return new (std::nothrow) ModellerPlugIn;
}

// The library's entry point on the modeller's platform: nothing to set up or
// release, for any reason it is called.
int plugin_dll_main(void *module, unsigned long reason, void *reserved) { return 1; }

int run_export(msModel *model, const ExportFormat &format)
{
    if (!model)
        return -1;
    if (msModel_GetMeshCount(model) == 0) {
        warn(empty_model_text, format.caption);
        return 0;
    }
    // Checked before any file is made: a 16-bit count cut short would write a
    // file that claims less than it holds.
    if (format.fits && !format.fits(model)) {
        warn(too_large_text, format.caption);
        return -1;
    }
    // Description and pattern pairs; c_str() adds the empty text that ends them.
    std::string filter = std::string(format.filter_description) + '\0' + format.filter_pattern + '\0' +
                         "All Files (*.*)" + '\0' + "*.*" + '\0';
    FileDialog dialog(format.dialog_title, filter.c_str(), "txt",
                      OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    if (!plugin_save_file_dialog(&dialog.record))
        return 0;
    ExportFile file;
    if (!file.create(dialog.file))
        return -1;
    format.write(file, model);
    if (!file.finish())
        return -1;
    msModel_Destroy(model);
    return 0;
}

int run_import(msModel *model, void (*read)(msModel *, const unsigned char *, size_t, const char *))
{
    if (!model)
        return -1;
    static const char filter[] = "MOD Files (*.mod)\0*.mod\0All Files (*.*)\0*.*\0";
    FileDialog dialog("Import MOD", filter, "raw", OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY);
    if (!plugin_open_file_dialog(&dialog.record))
        return 0;
    std::vector<unsigned char> data;
    if (!read_whole_file(dialog.file, data))
        return 0;
    msModel_Destroy(model);
    read(model, data.data(), data.size(), dialog.file);
    return 0;
}

bool counts_fit_u16(msModel *model, int extra_items)
{
    int meshes = msModel_GetMeshCount(model);
    if (meshes > max_u16_count - extra_items || msModel_GetMaterialCount(model) > max_u16_count)
        return false;
    for (int i = 0; i < meshes; i++) {
        msMesh *mesh = msModel_GetMeshAt(model, i);
        if (msMesh_GetVertexCount(mesh) > max_u16_count || msMesh_GetTriangleCount(mesh) > max_u16_count)
            return false;
    }
    return true;
}

char *texture_base_name(char *path)
{
    char *name = path;
    for (char *c = path; *c; c++)
        if (*c == '\\' || *c == '/')
            name = c + 1;
    if (char *dot = std::strchr(name, '.'))
        *dot = '\0';
    return name;
}
