/*
 * Sends each command string through one replaceable function pointer, which starts at a handler
 * that refuses everything, and turns error codes into text.
 */
#include "platform/mci.h"

#include <cstdio>

namespace {

int no_device(const char *, char *answer, int answer_size)
{
    if (answer && answer_size > 0)
        answer[0] = '\0';
    return mci_error_no_device;
}

// Never null, since mci_set_handler swaps null for no_device, so mci_send_string calls it without
// a check.
MciHandler handler = no_device;

}  // namespace

int mci_send_string(const char *command, char *answer, int answer_size) { return handler(command, answer, answer_size); }

void mci_get_error_string(int error, char *text, int text_size)
{
    if (!text || text_size <= 0)
        return;
    if (error == mci_error_no_device)
        std::snprintf(text, text_size, "There is no CD audio device on this machine.");
    else
        std::snprintf(text, text_size, "CD audio command failed (%d).", error);
}

void mci_set_handler(MciHandler replacement) { handler = replacement ? replacement : no_device; }
