// Stand-ins until the model editor joins the build.
#include "editor/editor_hooks.h"

void editor_new_model() {}
void editor_run() {}
void editor_run_menu_command() {}
void editor_load_object(const char *, const char *) {}
void editor_save_model(const char *) {}
void editor_insert_model(const char *) {}
void editor_rescale_to_ship_length(const char *) {}
void editor_batch_convert(const char *, const char *, const char *) {}
