// The file dialogs and the message box the plug-ins show, provided by the host
// beside its model library. The plug-ins fill the dialog record as the
// modeller's platform expects it (the older, shorter form of its file-dialog
// record); on this platform there is no user to ask, so the host answers:
// - a file dialog answers with the path the host set with plugin_dialogs_answer
//   (copied into the record's file buffer, its name into the file-title buffer),
//   or is cancelled when the host set none or the path does not fit the buffer,
//   as the real dialog fails on a buffer too small;
// - a message box writes "CAPTION: TEXT" on standard error.
// The host reads back the last record and message box shown, for its checks.
#pragma once

#include "plugins/platform/msModelLib.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Dialog flags, with the platform's values.
enum {
    OFN_OVERWRITEPROMPT = 0x00000002,
    OFN_HIDEREADONLY = 0x00000004,
    OFN_PATHMUSTEXIST = 0x00000800,
    OFN_FILEMUSTEXIST = 0x00001000,
};

// The older record's size on the modeller's platform.
enum { file_dialog_record_size = 76 };

typedef struct FileDialogRecord {
    uint32_t size;                // file_dialog_record_size
    void *owner;                  // owner window; none here
    const char *filter;           // description and pattern pairs, each terminated, then an empty text
    char *file;                   // in: the name shown at first; out: the chosen path
    uint32_t file_capacity;
    char *file_title;             // out: the chosen file's name without its folder
    uint32_t file_title_capacity;
    const char *title;
    uint32_t flags;
    const char *default_extension;
} FileDialogRecord;

// Message box styles.
enum { message_box_ok = 0x0, message_box_icon_warning = 0x30 };

// 1 when a file was chosen, 0 when cancelled.
MS_MODEL_API int plugin_save_file_dialog(FileDialogRecord *record);
MS_MODEL_API int plugin_open_file_dialog(FileDialogRecord *record);
MS_MODEL_API void plugin_message_box(void *owner, const char *text, const char *caption, uint32_t style);

// Host side. The answer of the next file dialogs (copied); null cancels them.
MS_MODEL_API void plugin_dialogs_answer(const char *path);

enum { file_dialog_open = 1, file_dialog_save = 2 };

// What the last file dialog was given, cut to these buffers.
typedef struct FileDialogCall {
    int count;                    // file dialogs shown since the last reset
    int kind;                     // file_dialog_open or file_dialog_save
    uint32_t size, flags, file_capacity, file_title_capacity;
    int file_empty, file_title_empty;  // both buffers empty when shown
    char title[128];
    char default_extension[32];
    char filter[512];             // the pairs as given, terminators included
    uint32_t filter_length;       // bytes up to and with the empty text that ends them
} FileDialogCall;

typedef struct MessageBoxCall {
    int count;                    // message boxes shown since the last reset
    int has_owner;
    uint32_t style;
    char caption[128];
    char text[256];
} MessageBoxCall;

MS_MODEL_API void plugin_dialogs_last_file_dialog(FileDialogCall *out);
MS_MODEL_API void plugin_dialogs_last_message_box(MessageBoxCall *out);
// Forgets the answer and what was shown.
MS_MODEL_API void plugin_dialogs_reset(void);

#ifdef __cplusplus
}
#endif
