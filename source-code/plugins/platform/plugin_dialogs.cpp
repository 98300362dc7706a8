// The host's answers to the plug-ins' dialogs, and a record of what they showed.
#include "plugins/platform/plugin_dialogs.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Held apart from the text because an empty path still counts as an answer: the dialog then copies
// a lone terminator and returns 1, while null cancels.
bool answer_set = false;
std::string answer;
FileDialogCall last_file_dialog;
MessageBoxCall last_message_box;

// Cuts text to fit and always terminates it; null is copied as an empty text. The capacity must be
// at least 1, since capacity - 1 would wrap round at 0. A 40-character extension in a 32-byte
// buffer keeps its first 31 characters.
void copy_bounded(char *out, size_t capacity, const char *text)
{
    if (!text)
        text = "";
    size_t length = std::strlen(text);
    if (length > capacity - 1)
        length = capacity - 1;
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// The filter's texts up to the empty one that ends them, as far as they fit.
void copy_filter(FileDialogCall &call, const char *filter)
{
    call.filter_length = 0;
    if (!filter)
        return;
    size_t n = 0;
    while (n < sizeof call.filter) {
        call.filter[n] = filter[n];
        n++;
        // A terminator ends the list when it is the first byte or follows another terminator;
        // testing n == 1 first keeps n - 2 in range. "A", "B" and the empty text give a length of
        // 5.
        if (filter[n - 1] == '\0' && (n == 1 || call.filter[n - 2] == '\0'))
            break;
    }
    call.filter_length = static_cast<uint32_t>(n);
}

void remember(int kind, const FileDialogRecord &record)
{
    // Saved first, because clearing the record would also lose the running count.
    int count = last_file_dialog.count + 1;
    std::memset(&last_file_dialog, 0, sizeof last_file_dialog);
    FileDialogCall &call = last_file_dialog;
    call.count = count;
    call.kind = kind;
    call.size = record.size;
    call.flags = record.flags;
    call.file_capacity = record.file_capacity;
    call.file_title_capacity = record.file_title_capacity;
    call.file_empty = !record.file || record.file_capacity == 0 || record.file[0] == '\0';
    call.file_title_empty = !record.file_title || record.file_title_capacity == 0 || record.file_title[0] == '\0';
    copy_bounded(call.title, sizeof call.title, record.title);
    copy_bounded(call.default_extension, sizeof call.default_extension, record.default_extension);
    copy_filter(call, record.filter);
}

int answer_dialog(int kind, FileDialogRecord *record)
{
    if (!record)
        return 0;
    // Recorded before the answer overwrites the buffers, so the empty flags tell what the plug-in
    // passed in, and cancelled dialogs are counted too.
    remember(kind, *record);
    // The terminator needs room as well: a capacity of 256 takes a path of at most 255 characters.
    if (!answer_set || !record->file || answer.size() + 1 > record->file_capacity)
        return 0;
    std::memcpy(record->file, answer.c_str(), answer.size() + 1);
    if (record->file_title && record->file_title_capacity > 0) {
        size_t slash = answer.find_last_of('/');
        std::string name = slash == std::string::npos ? answer : answer.substr(slash + 1);
        copy_bounded(record->file_title, record->file_title_capacity, name.c_str());
    }
    return 1;
}

}  // namespace

extern "C" {

int plugin_save_file_dialog(FileDialogRecord *record) { return answer_dialog(file_dialog_save, record); }
int plugin_open_file_dialog(FileDialogRecord *record) { return answer_dialog(file_dialog_open, record); }

void plugin_message_box(void *owner, const char *text, const char *caption, uint32_t style)
{
    int count = last_message_box.count + 1;
    std::memset(&last_message_box, 0, sizeof last_message_box);
    last_message_box.count = count;
    last_message_box.has_owner = owner != nullptr;
    last_message_box.style = style;
    copy_bounded(last_message_box.caption, sizeof last_message_box.caption, caption);
    copy_bounded(last_message_box.text, sizeof last_message_box.text, text);
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
}

void plugin_dialogs_answer(const char *path)
{
    // The answer is not used up by a dialog; it serves each later one until it is replaced or
    // reset.
    answer_set = path != nullptr;
    answer = path ? path : "";
}

void plugin_dialogs_last_file_dialog(FileDialogCall *out)
{
    if (out)
        *out = last_file_dialog;
}

void plugin_dialogs_last_message_box(MessageBoxCall *out)
{
    if (out)
        *out = last_message_box;
}

void plugin_dialogs_reset(void)
{
    answer_set = false;
    answer.clear();
    std::memset(&last_file_dialog, 0, sizeof last_file_dialog);
    std::memset(&last_message_box, 0, sizeof last_message_box);
}

}  // extern "C"
