/*
 * Puts messages and questions to the user through a helper program or the library, and falls back
 * to standard error and scripted answers when no dialog may be shown. Each entry point asks
 * dialogs_enabled afresh, so a change in the environment takes effect at the next call. Scripted
 * questions share one counter, which moves on by one per question and is never reset.
 */
#include "platform/dialogs.h"

#include <allegro.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int answers_used = 0;

// The n-th answer of VEK_ANSWERS, or "yes".
bool scripted_answer(int n)
{
    const char *answers = std::getenv("VEK_ANSWERS");
    if (!answers)
        return true;
    std::string all(answers);
    size_t start = 0;
    // Skips n commas to reach the answer: with "yes,no" and n = 1, start moves from 0 to 4 and the
    // answer is "no"; n = 2 runs out of commas and gives yes.
    for (int i = 0; i < n; i++) {
        start = all.find(',', start);
        if (start == std::string::npos)
            return true;
        start++;
    }
    std::string answer = all.substr(start, all.find(',', start) - start);
    return !(answer == "no" || answer == "No" || answer == "NO" || answer == "n" || answer == "0");
}

// Runs a program with its arguments (no shell); its exit status, or -1.
int run_program(const char *const argv[], bool wait_for_it)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        execvp(argv[0], const_cast<char *const *>(argv));
        // _exit ends the child without running the exit handlers or flushing the stdio buffers it
        // copied from the parent.
        _exit(127);
    }
    if (!wait_for_it)
        return 0;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool dialogs_enabled()
{
    const char *off = std::getenv("VEK_NO_DIALOGS");
    if (off && off[0] && std::strcmp(off, "0") != 0)
        return false;
    const char *display = std::getenv("DISPLAY");
    return display && display[0];
}

void show_message(const char *text)
{
    std::fputs(text, stderr);
    std::fflush(stderr);
    if (dialogs_enabled())
        allegro_message("%s", text);
}

bool ask_yes_no(const char *caption, const char *text)
{
    bool yes;
    if (dialogs_enabled()) {
        std::string message = std::string(caption) + "\n\n" + text;
        const char *argv[] = {"xmessage", "-center", "-buttons", "Yes:0,No:1", "-default", "Yes", message.c_str(),
                              nullptr};
        // Status 1, the No button, is the one No; a failed fork (-1) or a program that cannot be
        // started (127) gives Yes.
        yes = run_program(argv, true) != 1;
    } else {
        yes = scripted_answer(answers_used++);
    }
    std::fprintf(stderr, "%s: %s? %s\n", caption, text, yes ? "Yes" : "No");
    if (const char *log = std::getenv("VEK_QUESTION_LOG")) {
        if (FILE *file = std::fopen(log, "a")) {
            std::fprintf(file, "%s\t%s\t%s\n", caption, text, yes ? "Yes" : "No");
            std::fclose(file);
        }
    }
    return yes;
}

void open_log_viewer(const char *log_path)
{
    if (dialogs_enabled()) {
        const char *argv[] = {"xdg-open", log_path, nullptr};
        if (run_program(argv, false) == 0)
            return;
    }
    std::fprintf(stderr, "See the trace log: %s\n", log_path);
}
