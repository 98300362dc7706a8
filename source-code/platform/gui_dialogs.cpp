/*
 * Stands between callers and the library's alert box and file chooser. With dialogs enabled it
 * hands the call on; otherwise it answers an alert at once, takes file choices from a first-in,
 * first-out queue, and adds each line to a record that gui_take_record hands over and empties.
 */
#include "platform/gui_dialogs.h"

#include "core/text.h"
#include "platform/dialogs.h"

#include <allegro.h>

#include <cstdio>
#include <deque>

namespace {

std::deque<std::string> file_choices;  // "\x01" stands for a cancel
const char cancelled[] = "\x01";
std::string record;

void note(const std::string &line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    if (!dialogs_enabled())
        record += line + "\n";
}

}  // namespace

int gui_alert(const char *line1, const char *line2, const char *line3, const char *button1, const char *button2,
              int key1, int key2)
{
    std::string line = "Alert:";
    // The first line present gets a space and later ones a bar, so a null line1 leaves no stray
    // bar after "Alert:".
    const char *separator = " ";
    for (const char *text : {line1, line2, line3}) {
        if (!text)
            continue;
        line += separator;
        line += text;
        separator = " | ";
    }
    line += std::string(" [") + (button1 ? button1 : "") + (button2 ? std::string("|") + button2 : "") + "]";
    note(line);
    if (dialogs_enabled())
        return alert(line1, line2, line3, button1, button2, key1, key2);
    return 1;
}

bool gui_file_select(const char *title, char *path, const char *types, int size)
{
    if (dialogs_enabled())
        return file_select_ex(title, path, types, size, OLD_FILESEL_WIDTH, OLD_FILESEL_HEIGHT) != 0;
    note(std::string("File chooser: ") + title + " (" + (types ? types : "") + ") at " + path);
    if (file_choices.empty())
        return false;
    // The queue is known not to be empty here. A queued cancel is used up like a path, and either
    // kind of cancel leaves path untouched.
    std::string choice = file_choices.front();
    file_choices.pop_front();
    if (choice == cancelled)
        return false;
    copy_text(path, choice.c_str(), size);
    return true;
}

void gui_queue_file_choice(const char *path) { file_choices.push_back(path ? path : cancelled); }

std::string gui_take_record()
{
    std::string taken;
    taken.swap(record);
    return taken;
}
