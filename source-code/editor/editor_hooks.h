// The model editor's side of the menu commands: what the file pages, the
// pull-down menus and the editor's start menu ask of the editor document.
// Each does nothing while the program has no editor document (outside the
// editor mode).
#pragma once

#include <cstdint>

// A fresh, empty model in the editor, then its frame loop.
void editor_new_model();
// The editor's frame loop.
void editor_run();
// The editor's command of editor_command.
void editor_run_menu_command();
// Loads a model file into the editor document (format: an export format, or "").
void editor_load_object(const char *path, const char *format);
// Saves the editor document under path (its extension picks the writer);
// false when there is no document or the save was refused.
bool editor_save_model(const char *path);
// Adds the model of path to the document at the mouse's world point.
void editor_insert_model(const char *path);
// Loads path, asks for the ship's length and scales the model to it, then saves.
void editor_rescale_to_ship_length(const char *path);
// Converts every file of folder matching filter into format.
void editor_batch_convert(const char *folder, const char *filter, const char *format);
