// The command interpreter that CD audio is driven through: string commands in,
// an answer text and an error code out (0 for success), as on Windows. On this
// platform the default interpreter answers that no CD device exists, so every
// CD operation takes its failure road; tests put a scripted device in its place.
#pragma once

using MciHandler = int (*)(const char *command, char *answer, int answer_size);

int mci_send_string(const char *command, char *answer, int answer_size);
// The text of an error code.
void mci_get_error_string(int error, char *text, int text_size);
// Replaces the interpreter; null puts the default back.
void mci_set_handler(MciHandler handler);

const int mci_error_no_device = 275;
