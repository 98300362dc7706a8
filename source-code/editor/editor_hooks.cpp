// Stand-ins until the model editor joins the build.
#include "editor/editor_hooks.h"

char object_browser_key[64] = "objects";
int32_t editor_command = 0;

void editor_new_model() {}
void editor_run() {}
void editor_run_menu_command() {}
void editor_load_object(const char *, const char *) {}
void editor_save_model(const char *) {}
void editor_insert_model(const char *) {}
void editor_rescale_to_ship_length(const char *) {}
void editor_batch_convert(const char *, const char *, const char *) {}
