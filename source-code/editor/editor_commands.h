// The handlers of the editor's command table, by the file that holds them.
// Each runs one EditorCommand on the document; the ids are in the table of
// editor_commands.cpp.
#pragma once

// Declares one free function for each command listed, all with the same shape: the document comes
// in by non-const reference and nothing is returned, so a caller cannot learn from the return
// whether a command did its work. Naming the class ahead is enough for references, so a source
// that touches the document's members needs the full class as well. The groups follow the source
// files and not the ids, so the numbers interleave. Those numbers are plain comments that the
// compiler does not compare with the command table, so a change to one has to be carried to the
// other by hand.
class EditorDocument;

// selection.cpp: selection, stored sets and mesh editing.
void add_polygon_from_list(EditorDocument &d);          // 29
// The document's own deletion functions fill a freed slot with the last polygon, so an index kept
// across such a call may name a different polygon afterwards.
void delete_listed_polygons(EditorDocument &d);         // 30
void all_or_no_polygons(EditorDocument &d);             // 31
void select_polygons_by_texture(EditorDocument &d);     // 32
void select_polygons_by_list(EditorDocument &d);        // 33
void select_corners_of_polygons(EditorDocument &d);     // 34
void give_polygon_new_corners(EditorDocument &d);       // 35
// Ids 36 to 38 are missing from this run because they belong to the typed commands in the next
// group.
void turn_corner_order(EditorDocument &d);              // 39
void toggle_two_sided(EditorDocument &d);               // 40
void hide_listed_polygons(EditorDocument &d);           // 41
void show_listed_polygons(EditorDocument &d);           // 42
void show_every_polygon(EditorDocument &d);             // 43
void save_polygon_set(EditorDocument &d);               // 44
void restore_polygon_set(EditorDocument &d);            // 45
void all_or_no_vertices(EditorDocument &d);             // 49
void select_vertices_by_list(EditorDocument &d);        // 50
void delete_listed_vertices(EditorDocument &d);         // 52
void duplicate_vertices(EditorDocument &d);             // 53
// The shared signature has no room for an axis, so each axis needs a handler and an id of its own.
void negate_x(EditorDocument &d);                       // 54
void negate_y(EditorDocument &d);                       // 55
void negate_z(EditorDocument &d);                       // 56
void save_vertex_set(EditorDocument &d);                // 57
void restore_vertex_set(EditorDocument &d);             // 58

// vertex_commands.cpp: typed transformations, textures and general prompts.
void ask_move_amount(EditorDocument &d);                // 14
void rename_object(EditorDocument &d);                  // 27
void assign_texture(EditorDocument &d);                 // 36
void texture_coordinate_mode(EditorDocument &d);        // 37
void flip_listed_polygons(EditorDocument &d);           // 38
// The far plane is one value for the whole document, whereas the orthographic scale is a field of
// each view.
void ask_far_plane(EditorDocument &d);                  // 47
void ask_orthographic_scale(EditorDocument &d);         // 66
void rotate_about_x(EditorDocument &d);                 // 67
void rotate_about_y(EditorDocument &d);                 // 68
void rotate_about_z(EditorDocument &d);                 // 69
void scale_along_x(EditorDocument &d);                  // 71
void scale_along_y(EditorDocument &d);                  // 72
void scale_along_z(EditorDocument &d);                  // 73
void scale_along_all(EditorDocument &d);                // 74
void translate_along_x(EditorDocument &d);              // 76
void translate_along_y(EditorDocument &d);              // 77
void translate_along_z(EditorDocument &d);              // 78
void set_x(EditorDocument &d);                          // 79
void set_y(EditorDocument &d);                          // 80
void set_z(EditorDocument &d);                          // 81
void ask_line_spacing(EditorDocument &d);               // 83

// hardpoints.cpp: hardpoints, their files and the sod hierarchy.
void add_hardpoint(EditorDocument &d);                  // 100
void delete_hardpoints(EditorDocument &d);              // 101
void choose_hardpoint(EditorDocument &d);               // 102
// Id 103 is skipped here: it is lock_in, which has a source file to itself.
void write_hardpoints(EditorDocument &d);               // 104
void read_hardpoints(EditorDocument &d);                // 105
void type_hardpoint_position(EditorDocument &d);        // 106
void renumber_hardpoints(EditorDocument &d);            // 107
void relabel_chosen_hardpoint(EditorDocument &d);       // 108
void scale_hardpoints(EditorDocument &d);               // 109
void hierarchy_dialog(EditorDocument &d);               // 110
void ask_hardpoint_filter(EditorDocument &d);           // 111
void ask_hardpoint_axis_size(EditorDocument &d);        // 112

// lock_in.cpp
void lock_in(EditorDocument &d);                        // 103
