// The editor's input without a display: the key table, the command table,
// the pull-down chosen by the click's x, one frame of handle_input at a time
// (keys, shifts, clicks and drags from a script), the camera orbit and the
// mouse mapped into the world.
#include "editor_fixture.h"

#include "core/text.h"

#include <cmath>
#include <functional>

using editortest::EditorTree;

namespace {

// The tolerance is absolute and applies to each component separately, so callers pick it to suit
// the size of the values: about 0.01 for positions near 1000, far less for unit vectors.
void expect_near(const Vector3 &v, float x, float y, float z, float tolerance, const std::string &what)
{
    EXPECT_NEAR(v.x, x, tolerance) << what;
    EXPECT_NEAR(v.y, y, tolerance) << what;
    EXPECT_NEAR(v.z, z, tolerance) << what;
}

}  // namespace

TEST(EditorKeys, TheTableBindsEachKeyWithItsShiftRule)
{
    vektest::install_headless_allegro();
    EXPECT_EQ(editor_key_row_count(), 68);
    // An action of -1 means that no row of the table matches the key with those shifts.
    struct Case {
        int scancode, shifts, action;
    };
    const int S = KB_SHIFT_FLAG, C = KB_CTRL_FLAG, A = KB_ALT_FLAG;
    // Ctrl and Alt don't keep these rows from matching: F11 with both still gives 10, and keypad 1
    // with Ctrl gives 31. Shift selects another action for digits, also together with Alt, as in
    // keypad 0 giving 109. The shifted actions don't follow the digits' order: 4 gives 106, while
    // 5, 6 and 7 give 103, 104 and 105.
    const Case cases[] = {
        {KEY_PRTSCR, 0, key_action_screenshot}, {KEY_INSERT, S, key_action_add_vertex},
        {KEY_F11, 0, 10},  {KEY_F11, C | A, 10}, {KEY_F10, 0, 11},  {KEY_Y, 0, 12},     {KEY_HOME, 0, 13},
        {KEY_S, 0, 14},    {KEY_F5, 0, 15},      {KEY_F12, 0, 20},  {KEY_F1, 0, 21},    {KEY_F2, 0, 22},
        {KEY_F3, 0, 23},   {KEY_F4, 0, 24},      {KEY_C, 0, 25},    {KEY_I, 0, 27},     {KEY_F6, 0, 28},
        {KEY_P, 0, 29},    {KEY_D, 0, 30},       {KEY_V, 0, 35},    {KEY_K, 0, 36},     {KEY_L, 0, 37},
        {KEY_F, 0, 38},    {KEY_U, 0, 39},       {KEY_X, 0, 40},    {KEY_B, 0, 41},     {KEY_N, 0, 42},
        {KEY_M, 0, 43},    {KEY_END, 0, 51},     {KEY_DEL, 0, 52},  {KEY_DEL_PAD, 0, 52}, {KEY_AT, 0, 53},
        {KEY_QUOTE, 0, 53}, {KEY_G, 0, 54},      {KEY_H, 0, 55},    {KEY_J, 0, 56},     {KEY_O, 0, 46},
        {KEY_Q, 0, 47},    {KEY_W, 0, 48},       {KEY_E, 0, 59},    {KEY_R, 0, 60},     {KEY_BACKSLASH, 0, 61},
        {KEY_BACKSLASH2, 0, 61}, {KEY_SLASH, 0, 62}, {KEY_SLASH_PAD, 0, 62}, {KEY_SPACE, 0, 63},
        {KEY_OPENBRACE, 0, 64}, {KEY_OPENBRACE, S, 64}, {KEY_CLOSEBRACE, 0, 65}, {KEY_COLON, 0, 66},
        {KEY_TILDE, 0, 83}, {KEY_F7, 0, 70},     {KEY_F8, 0, 75},   {KEY_F9, 0, 82},
        // Digits: the main row and the keypad alike, and Shift picks the second row.
        {KEY_1, 0, 31}, {KEY_1_PAD, C, 31}, {KEY_1, S, 100}, {KEY_1_PAD, S, 100},
        {KEY_2, 0, 32}, {KEY_2, S, 101},    {KEY_3, 0, 33},  {KEY_3, S, 102},
        {KEY_4, 0, 34}, {KEY_4, S, 106},    {KEY_5, 0, 44},  {KEY_5_PAD, 0, 44}, {KEY_5, S, 103}, {KEY_5_PAD, S, 103},
        {KEY_6, 0, 45}, {KEY_6, S, 104},    {KEY_7, 0, 49},  {KEY_7, S, 105},
        {KEY_8, 0, 50}, {KEY_8, S, 107},    {KEY_9, 0, 57},  {KEY_9, S, 108},
        {KEY_0, 0, 58}, {KEY_0_PAD, 0, 58}, {KEY_0, S, 109}, {KEY_0_PAD, S | A, 109},
        // Unbound.
        {KEY_T, 0, -1}, {KEY_ESC, 0, -1},   {0, 0, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(editor_key_action(c.scancode, c.shifts), c.action)
            << "scancode " << c.scancode << " shifts " << c.shifts;
}

TEST(EditorCommands, EightySixIds)
{
    // The scan starts below zero and runs past the highest ids used here, so the lookup must also
    // reject values outside its table. Each true result adds 1 to the count.
    int defined = 0;
    for (int id = -5; id < 130; id++)
        defined += editor_command_defined(id);
    EXPECT_EQ(defined, 86);
    for (int id : {26, 84, 99, 9, 113})
        EXPECT_FALSE(editor_command_defined(id)) << id;
}

TEST(EditorCommands, TogglesModesAndAnIdOutsideTheTable)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    struct Case {
        int id;
        std::function<int()> value;
    };
    // View 2 is made current so that the per-view commands act on a view other than 3, which is
    // checked after the loop.
    EditorViewport &view = d.views[2];
    d.current_view = &view;
    // The lambdas capture by reference and read the fields at each call, so one row serves for the
    // value before and after the command.
    const Case toggles[] = {
        {12, [&] { return int(d.coordinate_entry); }}, {46, [&] { return int(d.show_origin); }},
        {48, [&] { return int(d.show_grid); }},        {51, [&] { return int(d.about_origin); }},
        {59, [&] { return int(view.culling_off); }},   {60, [&] { return int(view.hook_flag); }},
        {61, [&] { return int(view.show_vertex_numbers); }}, {62, [&] { return int(view.wireframe); }},
        {63, [&] { return int(view.perspective); }},   {64, [&] { return int(d.tooltips); }},
    };
    // Running each command twice checks both directions and leaves the state as it was for the
    // next row. The test 1 - before also holds each flag to exactly 0 or 1, so a flag that counted
    // up would fail.
    for (const Case &c : toggles) {
        int before = c.value();
        d.run_command(c.id);
        EXPECT_EQ(c.value(), 1 - before) << c.id;
        d.run_command(c.id);
        EXPECT_EQ(c.value(), before) << c.id;
    }
    EXPECT_EQ(d.views[3].perspective, 1) << "per-view toggles change the current view only";

    // These commands set a mode outright instead of toggling it, so each replaces the one before
    // without a step through no mode.
    const std::pair<int, int> modes[] = {{70, transform_rotate}, {75, transform_scale}, {82, transform_translate}};
    for (auto [id, mode] : modes) {
        d.run_command(id);
        EXPECT_EQ(d.transform_mode, mode);
    }

    // View 2 is still current here, so the return to a single view has to change the current view
    // and not just the layout flag.
    d.run_command(65);
    EXPECT_EQ(d.four_views, 1);
    d.run_command(65);
    EXPECT_EQ(d.four_views, 0);
    EXPECT_EQ(d.current_view, &d.views[3]) << "back to one view: view 3";

    // Id 26 has no command. It runs before the save command so that any prompt of its own would
    // come first in the log.
    d.run_command(26);
    editor_command = 103;
    d.run_menu_command();
    std::string log = t.log();
    EXPECT_NE(log.find("Prompt: Nothing to save\n"), std::string::npos) << "a pull-down row's id runs" << log;
    // Both searches give the first match. They agree only when the earliest prompt in the log is
    // the one from command 103, so a prompt by id 26 would make the first position smaller.
    EXPECT_EQ(log.find("Prompt:"), log.find("Prompt: Nothing to save\n")) << "an id outside the table does nothing";

    leave_requested = 0;
    d.run_command(10);
    EXPECT_EQ(leave_requested, 1);
}

TEST(EditorCommands, InsertAddsASelectedVertexAtTheMouseOrAtTypedCoordinates)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    d.add_vertex(0, 0, 0);
    // Selection orders count from 0 and -1 means not selected. With this vertex as number 0, the
    // inserted one has to become number 1.
    d.vertices[0]->selection_order = 0;
    d.mouse_world_point = Vector3(4, 5, 6);
    d.run_key_command(KEY_INSERT);
    ASSERT_EQ(d.vertex_count(), 2);
    EXPECT_FLOAT_EQ(d.vertices[1]->y, 5);
    EXPECT_EQ(d.vertices[1]->selection_order, 1) << "numbered after the one selected before";

    // Command 12 switches coordinate entry on. Insert then asks for x, y and z in that order, and
    // each answer needs its own Enter.
    d.run_command(12);
    input_load_script_text("type 1\nkey ENTER\ntype -2\nkey ENTER\ntype 3.5\nkey ENTER\n");
    d.run_key_command(KEY_INSERT);
    ASSERT_EQ(d.vertex_count(), 3);
    EXPECT_FLOAT_EQ(d.vertices[2]->x, 1);
    EXPECT_FLOAT_EQ(d.vertices[2]->y, -2);
    EXPECT_FLOAT_EQ(d.vertices[2]->z, 3.5f);
    expect_near(d.mouse_world_point, 1, -2, 3.5f, 1e-6f, "the typed point replaces the mouse's");

    // The second command 12 switches coordinate entry off again; otherwise Insert would ask for
    // three numbers that no script supplies. Without auto_select the new vertex is added but stays
    // unselected.
    d.auto_select = 0;
    d.run_command(12);
    d.run_key_command(KEY_INSERT);
    EXPECT_EQ(d.vertices[3]->selection_order, -1);
}

TEST(EditorPulldowns, ChosenByTheClicksXAtEachGapOfTheBar)
{
    vektest::install_headless_allegro();
    struct Case {
        int x;
        const char *menu;
    };
    // Each boundary is tested from both sides, such as 81 and 82, so a limit moved by one pixel
    // fails. The last menu takes the rest of the bar.
    const Case cases[] = {
        {0, "pulldown_general"},   {81, "pulldown_general"},  {82, "pulldown_object"},   {153, "pulldown_object"},
        {154, "pulldown_select"},  {233, "pulldown_select"},  {234, "pulldown_visual"},  {313, "pulldown_visual"},
        {314, "pulldown_polygon"}, {401, "pulldown_polygon"}, {402, "pulldown_hardpoints"},
        {790, "pulldown_hardpoints"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(pulldown_for_x(c.x), c.menu) << "x = " << c.x;
}

TEST(EditorOrbit, EightUnitsOfTheLibrarysCircleAboutTheOrigin)
{
    vektest::install_headless_allegro();
    // The library divides a circle into 256 units, so 8 units are 11.25 degrees. At distance 1000
    // one step gives 1000 * sin(11.25) = 195.090 and 1000 * cos(11.25) = 980.785.
    Vector3 p(0, 0, -1000);
    Orientation o;
    orbit_position(p, o, KEY_RIGHT);
    expect_near(p, -195.090f, 0, -980.785f, 0.01f, "Right");
    // The front points back at the origin, so it is the position negated and divided by its
    // length: (195.09, 0, 980.785) / 1000.
    expect_near(o.front, 0.19509f, 0, 0.98078f, 1e-4f, "front after Right");
    expect_near(o.up, 0, 1, 0, 1e-6f, "up after Right");
    expect_near(o.right, 0.98078f, 0, -0.19509f, 1e-4f, "right = up x front");

    // Only the position is put back. The orientation still holds the result of the step to the
    // right, so the values below also show that it is rebuilt from the new position and not turned
    // further from the old one.
    p = Vector3(0, 0, -1000);
    orbit_position(p, o, KEY_UP);
    expect_near(p, 0, 195.090f, -980.785f, 0.01f, "Up");
    expect_near(o.right, 1, 0, 0, 1e-6f, "right after Up");
    expect_near(o.front, 0, -0.19509f, 0.98078f, 1e-4f, "front after Up");
    expect_near(o.up, 0, 0.98078f, 0.19509f, 1e-4f, "up = right x -front");

    p = Vector3(0, 0, -1000);
    orbit_position(p, o, KEY_LEFT);
    expect_near(p, 195.090f, 0, -980.785f, 0.01f, "Left");

    // A camera off the orbit's plane is brought onto it at its distance.
    p = Vector3(300, 400, -500);
    // Left and Right orbit in the plane y = 0. The height of 400 is lost, but the distance stays:
    // 90000 + 160000 + 250000 = 500000, whose root is about 707.1.
    orbit_position(p, o, KEY_RIGHT);
    EXPECT_FLOAT_EQ(p.y, 0);
    EXPECT_NEAR(p.length(), std::sqrt(500000.0f), 0.01);
    // Thirty-two steps go once round.
    p = Vector3(0, 0, -1000);
    // 32 steps of 11.25 degrees make 360. The tolerance is wider than for one step because
    // rounding adds up on the way.
    for (int i = 0; i < 32; i++)
        orbit_position(p, o, KEY_RIGHT);
    expect_near(p, 0, 0, -1000, 0.05f, "full circle");
}

namespace {

// One frame of handle_input: the previous mouse position, this frame's mouse,
// buttons, key and shift state, and what must have happened.
struct Frame {
    const char *what;
    // The difference between the previous and the present position is the frame's drag, so equal
    // pairs mean that the mouse stood still.
    int previous_x, previous_y;
    int x, y;
    // Bit 0 is the left button and bit 1 the right one, so the table uses 1 and 2.
    int buttons;
    const char *key;     // a script key name, or ""
    const char *shifts;  // "none", "SHIFT", "CTRL+ALT", ...
    // May be null when the state set up by run_frame is enough. The check below is called without
    // a test, so each row must have one.
    std::function<void(EditorDocument &)> prepare;
    std::function<void(EditorDocument &)> check;
};

// Brings the document and the globals back to a known state, lets the row change it, feeds the
// input as a script and runs handle_input once. The order matters: prepare comes after the resets
// so that its changes survive them, as when a row sets frame_time to 1. A failed script load ends
// this frame only, and the caller goes on with the next row.
void run_frame(EditorDocument &d, const Frame &f)
{
    // Names the row in each failure, which is needed because rows share check functions such as
    // orbited_right.
    SCOPED_TRACE(f.what);
    d.clear_mesh();
    d.init();
    // One key press then moves the camera by move_amount, which the rows below expect to be one
    // unit.
    d.current().camera.speed = d.move_amount;
    editor_key_request = -1;
    leave_requested = 0;
    // The pointer is dropped before the list it points into is emptied.
    current_hardpoint = nullptr;
    empty_hardpoint_list();
    frame_time = 0.02f;
    if (f.prepare)
        f.prepare(d);
    std::string script = std::string("mouse ") + std::to_string(f.x) + " " + std::to_string(f.y) + "\nshifts " +
                         f.shifts + "\n";
    // Rows without a key leave the line out, so their frame sees the mouse and the shifts alone.
    if (f.key[0])
        script += std::string("key ") + f.key + "\n";
    ASSERT_TRUE(input_load_script_text(script.c_str()));
    // Set last, because the drag is measured from here and neither init nor prepare may disturb
    // it.
    d.previous_mouse_x = f.previous_x;
    d.previous_mouse_y = f.previous_y;
    d.handle_input(f.buttons);
    f.check(d);
}

const Vector3 view3_start(0, 0, -1000);

// Position and front are both compared, since a turn in place would leave the position unchanged.
void camera_stays(EditorDocument &d)
{
    expect_near(d.current().camera.position, 0, 0, -1000, 1e-4f, "the camera stays");
    expect_near(d.current().camera.orientation.front, 0, 0, 1, 1e-6f, "the camera keeps its front");
}

// One orbit step from the starting point (0, 0, -1000), with the same numbers as the orbit test
// above.
void orbited_up(EditorDocument &d)
{
    expect_near(d.current().camera.position, 0, 195.090f, -980.785f, 0.01f, "orbit up");
}

void orbited_right(EditorDocument &d)
{
    expect_near(d.current().camera.position, -195.090f, 0, -980.785f, 0.01f, "orbit right");
}

// Adds a hardpoint at (1, 2, 3) and makes it current, so a move by one unit shows as y = 3 or z =
// 2. run_frame empties the list again before the next row.
Hardpoint *a_hardpoint()
{
    current_hardpoint = editortest::add_hardpoint("hp1", 1, 2, 3);
    return current_hardpoint;
}

// Two selected vertices with their centre at (3, 1, 0) and one that must stay where it is. The
// third is added after the selection, which is what keeps it out. Since init runs again here, the
// camera speed has to be set once more, and callers must set about_origin and transform_mode after
// this call.
void two_selected_vertices(EditorDocument &d)
{
    d.clear_mesh();
    d.init();
    d.current().camera.speed = d.move_amount;
    d.add_vertex(2, 1, 0);
    d.add_vertex(4, 1, 0);
    d.select_all_vertices();
    d.add_vertex(100, 0, 0);  // not selected
}

}  // namespace

TEST(EditorInput, OneFrameAtATime)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    // The rows share one document, which run_frame resets for each. In the drag rows the axis with
    // the larger movement decides: (+5, +2) acts as Right and (+2, -5) as Up.
    const Frame frames[] = {
        {"a click on the bar asks for a pull-down", 10, 15, 100, 15, 1, "", "none", nullptr,
         [](EditorDocument &d) {
             // A request of 0 stands for the pull-down and -1 for no request. Both mouse positions
             // lie in the bar, so this counts as a click and not as a drag.
             EXPECT_EQ(editor_key_request, 0);
             camera_stays(d);
         }},
        {"the bar without a button is nothing", 10, 15, 100, 15, 0, "", "none", nullptr,
         [](EditorDocument &d) {
             // The previous position is updated even when nothing happens, so the next frame
             // measures its movement from here.
             EXPECT_EQ(editor_key_request, -1);
             EXPECT_EQ(d.previous_mouse_x, 100);
         }},
        {"the same click coming from below the bar is a drag up, and the pointer goes to the centre", 100, 30, 100,
         15, 1, "", "none", nullptr,
         [](EditorDocument &d) {
             // The movement is (0, -15) and starts at y = 30, so the drag wins over the bar. The
             // previous position follows the pointer to the centre; without that the jump itself
             // would be read as a drag in the next frame.
             EXPECT_EQ(editor_key_request, -1);
             orbited_up(d);
             EXPECT_EQ(input_mouse_x(), 400);
             EXPECT_EQ(input_mouse_y(), 300);
             EXPECT_EQ(d.previous_mouse_y, 300);
         }},
        {"a left drag of (+5, +2) orbits like Alt + Right", 300, 300, 305, 302, 1, "", "none", nullptr, orbited_right},
        {"a left drag of (+2, -5) orbits like Alt + Up", 300, 300, 302, 295, 1, "", "none", nullptr, orbited_up},
        {"a left drag of (0, 0) orbits nothing", 300, 300, 300, 300, 1, "", "none", nullptr, camera_stays},
        {"a drag replaces a key of the same frame", 300, 300, 305, 302, 1, "A", "none", nullptr, orbited_right},
        {"a right drag of 10 down at 0.02 s moves 0 steps", 300, 300, 300, 310, 2, "", "none", nullptr, camera_stays},
        {"a right drag of 100 up at 1 s moves one step forward", 300, 300, 300, 200, 2, "", "none",
         [](EditorDocument &) { frame_time = 1; },
         [](EditorDocument &d) { expect_near(d.current().camera.position, 0, 0, -999, 1e-4f, "one step"); }},
        {"Right alone moves the camera", 300, 300, 300, 300, 0, "RIGHT", "none", nullptr,
         [](EditorDocument &d) { expect_near(d.current().camera.position, 1, 0, -1000, 1e-4f, "right"); }},
        {"Z alone moves it back", 300, 300, 300, 300, 0, "Z", "none", nullptr,
         [](EditorDocument &d) { expect_near(d.current().camera.position, 0, 0, -1001, 1e-4f, "back"); }},
        {"Shift + Right without a hardpoint does nothing", 300, 300, 300, 300, 0, "RIGHT", "SHIFT", nullptr,
         [](EditorDocument &d) {
             // The key is used up although there is nothing to move: it neither falls through to
             // the camera nor waits for the next frame.
             camera_stays(d);
             EXPECT_EQ(editor_key_request, -1);
         }},
        {"Shift + Up moves the current hardpoint", 300, 300, 300, 300, 0, "UP", "SHIFT",
         [](EditorDocument &) { a_hardpoint(); },
         [](EditorDocument &d) {
             EXPECT_FLOAT_EQ(current_hardpoint->y, 3);
             camera_stays(d);
         }},
        {"Shift + Ctrl + Z moves the hardpoint too: Shift comes first", 300, 300, 300, 300, 0, "Z", "SHIFT+CTRL",
         [](EditorDocument &) { a_hardpoint(); }, [](EditorDocument &) { EXPECT_FLOAT_EQ(current_hardpoint->z, 2); }},
        {"Alt + Right orbits", 300, 300, 300, 300, 0, "RIGHT", "ALT", nullptr, orbited_right},
        {"Alt + Stop turns fast (command 16)", 300, 300, 300, 300, 0, "STOP", "ALT", nullptr,
         [](EditorDocument &d) {
             // 44 degrees a second for 0.02 s.
             EXPECT_NEAR(std::fabs(d.current().camera.orientation.front.x), sin_deg(0.88f), 1e-4);
         }},
        {"Stop turns slowly, Ctrl allowed", 300, 300, 300, 300, 0, "STOP", "CTRL", nullptr,
         [](EditorDocument &d) {
             // Half the rate of the Alt row: 22 degrees a second for 0.02 s is 0.44 degrees. The
             // front starts at (0, 0, 1), so its x becomes the sine of the angle, and the absolute
             // value leaves the direction of the turn open.
             EXPECT_NEAR(std::fabs(d.current().camera.orientation.front.x), sin_deg(0.44f), 1e-4);
         }},
        {"Shift + Stop turns the hardpoint 22 degrees about its up axis", 300, 300, 300, 300, 0, "STOP", "SHIFT",
         [](EditorDocument &) { a_hardpoint(); },
         [](EditorDocument &d) {
             // A hardpoint turns the full 22 degrees at each press. Unlike the camera's turn, the
             // angle isn't scaled by the frame time of 0.02 s.
             EXPECT_NEAR(std::fabs(current_hardpoint->orientation.front.x), sin_deg(22), 1e-4);
             camera_stays(d);
         }},
        {"Open brace without Shift is the tooltip key for the next frame", 300, 300, 300, 300, 0, "OPENBRACE", "none",
         [](EditorDocument &) { a_hardpoint(); },
         [](EditorDocument &) {
             // A key kept for the next frame is stored as its scancode plus 9, which keeps it
             // apart from 0 for the pull-down and -1 for none. The hardpoint's up is still
             // straight, so the key had no effect on it.
             EXPECT_EQ(editor_key_request, KEY_OPENBRACE + 9);
             EXPECT_NEAR(current_hardpoint->orientation.up.y, 1, 1e-6);
         }},
        {"Shift + Open brace turns the hardpoint about its front", 300, 300, 300, 300, 0, "OPENBRACE", "SHIFT",
         [](EditorDocument &) { a_hardpoint(); },
         [](EditorDocument &) {
             // A turn about the front tilts the up axis sideways, so up.x is the sine of 22
             // degrees. The key is used up here and leaves no request.
             EXPECT_EQ(editor_key_request, -1);
             EXPECT_NEAR(std::fabs(current_hardpoint->orientation.up.x), sin_deg(22), 1e-4);
         }},
        {"Escape leaves", 300, 300, 300, 300, 0, "ESC", "CTRL", nullptr,
         [](EditorDocument &) { EXPECT_EQ(leave_requested, 1); }},
        {"Enter ends the transformation mode", 300, 300, 300, 300, 0, "ENTER_PAD", "none",
         [](EditorDocument &d) { d.transform_mode = transform_scale; },
         [](EditorDocument &d) { EXPECT_EQ(d.transform_mode, transform_none); }},
        {"Ctrl + Right in scaling mode scales x by 1.5 about the selection", 300, 300, 300, 300, 0, "RIGHT", "CTRL",
         [](EditorDocument &d) {
             two_selected_vertices(d);
             // Set after the helper, whose init would undo it. Scaling then works from the centre
             // of the selection, x = (2 + 4) / 2 = 3.
             d.about_origin = 0;
             d.transform_mode = transform_scale;
         },
         [](EditorDocument &d) {
             // 3 + (2 - 3) * 1.5 = 1.5 and 3 + (4 - 3) * 1.5 = 4.5. In y both vertices lie on the
             // centre.
             EXPECT_FLOAT_EQ(d.vertices[0]->x, 1.5f);
             EXPECT_FLOAT_EQ(d.vertices[1]->x, 4.5f);
             EXPECT_FLOAT_EQ(d.vertices[0]->y, 1);
             EXPECT_FLOAT_EQ(d.vertices[2]->x, 100) << "not selected";
         }},
        {"Ctrl + Left scales by 0.6666667", 300, 300, 300, 300, 0, "LEFT", "CTRL",
         [](EditorDocument &d) {
             two_selected_vertices(d);
             d.about_origin = 0;
             d.transform_mode = transform_scale;
         },
         [](EditorDocument &d) {
             // The factor is 1 / 1.5, so Left undoes Right: each vertex was 1 from the centre and
             // is now 0.6666667 from it.
             EXPECT_NEAR(d.vertices[0]->x, 3 - 0.6666667f, 1e-5);
             EXPECT_NEAR(d.vertices[1]->x, 3 + 0.6666667f, 1e-5);
         }},
        {"with about origin set the scaling is about the origin", 300, 300, 300, 300, 0, "RIGHT", "CTRL",
         [](EditorDocument &d) {
             // about_origin isn't set here because init leaves it on. The factor then applies to
             // the coordinates themselves: 2 * 1.5 = 3 and 4 * 1.5 = 6.
             two_selected_vertices(d);
             d.transform_mode = transform_scale;
         },
         [](EditorDocument &d) {
             EXPECT_FLOAT_EQ(d.vertices[0]->x, 3);
             EXPECT_FLOAT_EQ(d.vertices[1]->x, 6);
         }},
        {"Ctrl + A without a mode moves the selection along z", 300, 300, 300, 300, 0, "A", "CTRL",
         two_selected_vertices,
         [](EditorDocument &d) {
             // A moves forward and Z back, here by one unit for the two selected vertices alone.
             EXPECT_FLOAT_EQ(d.vertices[0]->z, 1);
             EXPECT_FLOAT_EQ(d.vertices[2]->z, 0);
         }},
        {"Ctrl + Up in rotation mode turns 9 degrees about x", 300, 300, 300, 300, 0, "UP", "CTRL",
         [](EditorDocument &d) {
             // The turn is about the origin, since about_origin is left on. About the selection's
             // own centre, (3, 1, 0), the vertices would lie on the axis and not move.
             two_selected_vertices(d);
             d.transform_mode = transform_rotate;
         },
         [](EditorDocument &d) {
             EXPECT_FLOAT_EQ(d.vertices[0]->x, 2) << "x stays in a turn about x";
             // The vertex starts at y = 1, z = 0, so its distance from the x axis must stay 1
             // while z grows to the sine of 9 degrees in size.
             EXPECT_NEAR(std::hypot(d.vertices[0]->y, d.vertices[0]->z), 1, 1e-5);
             EXPECT_NEAR(std::fabs(d.vertices[0]->z), sin_deg(9), 1e-5);
         }},
        {"any other key is run in the next frame", 300, 300, 300, 300, 0, "T", "SHIFT", nullptr,
         [](EditorDocument &) { EXPECT_EQ(editor_key_request, KEY_T + 9); }},
    };
    for (const Frame &f : frames)
        run_frame(d, f);
}

TEST(EditorInput, TheWorkingDepthStopsAtTheFarPlaneAndTheLineSpacing)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    // Close above the starting depth of 200, so that a few presses reach the limit.
    far_plane = 245;
    EXPECT_FLOAT_EQ(d.current().working_depth, 200);
    for (int i = 0; i < 10; i++) {
        // Alternates the main key and the keypad key, so both take part in the steps. The depth
        // must end exactly on the limit, without overshooting by part of a step.
        input_load_script_text(i % 2 ? "key EQUALS\n" : "key PLUS_PAD\n");
        d.handle_input(0);
    }
    EXPECT_FLOAT_EQ(d.current().working_depth, 245);
    for (int i = 0; i < 40; i++) {
        input_load_script_text(i % 2 ? "key MINUS\n" : "key MINUS_PAD\n");
        d.handle_input(0);
    }
    EXPECT_FLOAT_EQ(d.current().working_depth, 10);
}

namespace {

// Where view v draws a world point, as the renderer does: the centre of the
// view's rectangle plus the view's own projection of its camera-space point.
void drawn_at(EditorDocument &d, int v, const Vector3 &world, float &sx, float &sy, float &depth)
{
    ViewPlace p = d.view_place(v);
    const Entity &camera = d.views[v].camera;
    const Orientation &o = camera.orientation;
    // Takes the point relative to the camera; the three dot products below then give its distance
    // to the right, up and ahead in camera space.
    Vector3 r(world.x - camera.position.x, world.y - camera.position.y, world.z - camera.position.z);
    float cx = r.x * o.right.x + r.y * o.right.y + r.z * o.right.z;
    float cy = r.x * o.up.x + r.y * o.up.y + r.z * o.up.z;
    depth = r.x * o.front.x + r.y * o.front.y + r.z * o.front.z;
    if (d.views[v].perspective) {
        // set_perspective changes state shared by all projections, so the view's rectangle is set
        // just for this point and the whole screen is put back afterwards. mouse_to_world is
        // called with the whole screen set, as in a real frame.
        set_perspective(p.x, p.y, p.w, p.h);
        project_point(sx, sy, cx, cy, depth, 0, 0);
        set_perspective(0, 0, 800, 600);
    } else {
        // The scale is in pixels per unit. The sign of y flips because screen y grows downwards
        // while the camera's up grows upwards.
        sx = cx * d.views[v].orthographic_scale;
        sy = -cy * d.views[v].orthographic_scale;
    }
    // Both branches give offsets from the view's centre, so the centre is added once here.
    sx += p.x + p.w / 2;
    sy += p.y + p.h / 2;
}

}  // namespace

TEST(EditorMouse, MappedOntoTheWorkingPlaneWhereTheViewDrawsThePointer)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    // The frame leaves the whole screen's projection set.
    set_perspective(0, 0, 800, 600);

    // In every layout and kind of view the point lies at the working depth,
    // and the view draws it right under the pointer (the views lie below the
    // menu bar, the top two quadrants' also shorter than the bottom two).
    struct Case {
        int four_views, view, perspective, x, y;
    };
    const Case cases[] = {
        {0, 3, 1, 450, 270}, {0, 3, 0, 440, 260}, {0, 3, 1, 10, 590}, {1, 0, 0, 240, 110},
        {1, 1, 1, 650, 100}, {1, 2, 0, 100, 400}, {1, 3, 1, 625, 435},
    };
    for (const Case &c : cases) {
        d.four_views = static_cast<uint8_t>(c.four_views);
        d.current_view = &d.views[c.view];
        d.views[c.view].perspective = static_cast<uint8_t>(c.perspective);
        input_load_script_text(("mouse " + std::to_string(c.x) + " " + std::to_string(c.y) + "\n").c_str());
        // The test goes there and back: the pointer is mapped into the world, and drawn_at
        // projects the result to the screen again. Agreement on x, y and depth fixes the point
        // without repeating the mapping's own arithmetic.
        d.mouse_to_world();
        float sx, sy, depth;
        drawn_at(d, c.view, d.mouse_world_point, sx, sy, depth);
        std::string what = "view " + std::to_string(c.view) + (c.four_views ? " of four" : " alone") +
                           (c.perspective ? ", perspective" : ", orthographic");
        EXPECT_NEAR(depth, 200, 1e-3) << what;
        EXPECT_NEAR(sx, c.x, 0.01) << what;
        EXPECT_NEAR(sy, c.y, 0.01) << what;
    }
    d.views[3].perspective = 1;

    // Four views, perspective view 3: its quadrant's own position, the point
    // twice as far out as the whole screen's projection would put it.
    float factor = 300 / tan_deg(25);
    d.four_views = 1;
    d.current_view = &d.views[3];
    input_load_script_text("mouse 625 435\n");
    d.mouse_to_world();
    // The quadrant's centre is (600, 450), so the mouse is 25 right and 15 up. A quadrant has half
    // the screen's projection factor, hence the 2. The factor is about 643.4, which gives x = 15.5
    // and y = 9.3; z is the camera's -1000 plus the depth of 200.
    expect_near(d.mouse_world_point, 2 * 25 * 200 / factor, 2 * 15 * 200 / factor, -800, 1e-3f, "four views");

    // The orthographic top view: 8 pixels a unit, turned by its camera (up is
    // +z, the front +y); its quadrant's centre is (200, 160).
    d.current_view = &d.views[0];
    input_load_script_text("mouse 240 120\n");
    d.mouse_to_world();
    // The mouse is 40 pixels right and 40 up of the centre, which is 5 units each way. Up on the
    // screen is +z in this view, and the depth of 200 runs along y from the camera at -1000.
    expect_near(d.mouse_world_point, 40 / 8.0f, -1000 + 200, 40 / 8.0f, 1e-3f, "top view, four views");
    // Alone, the view's centre is (400, 310).
    d.four_views = 0;
    input_load_script_text("mouse 440 270\n");
    d.mouse_to_world();
    expect_near(d.mouse_world_point, 40 / 8.0f, -1000 + 200, 40 / 8.0f, 1e-3f, "top view, one view");

    // Without a scale there is no mapping across the view.
    d.current().orthographic_scale = 0;
    // The mouse is still 40 pixels off the centre, but dividing by a scale of 0 has no result. The
    // point stays on the view's axis and only the depth counts.
    d.mouse_to_world();
    expect_near(d.mouse_world_point, 0, -800, 0, 1e-3f, "no scale");
}

TEST(EditorExit, OnlyExactlyYesEnds)
{
    EditorTree t;
    t.open_editor();
    // A different case, an extra character, another word and an empty answer must all be refused.
    // The call is made in the test's own process, since it has to return each time.
    for (const char *answer : {"YES", "yes!", "no", ""}) {
        input_load_script_text((std::string("type ") + answer + "\nkey ENTER\n").c_str());
        confirm_exit_program();
        EXPECT_NE(editor_sector, nullptr) << answer;
        EXPECT_EQ(sector_list.count(), 1) << answer;
    }
}

namespace {

void answer_yes_and_exit()
{
    // Without a screen the prompt's question goes to standard error. The
    // tree is left for the end of the process.
    editortest::EditorTree *t = new editortest::EditorTree(editortest::demo_tech, false);
    // Cleared before the editor opens, so that the question is already sent to standard error when
    // it is asked.
    back_buffer = nullptr;
    t->open_editor();
    // A sector of the game's list beside the editor's, which the end frees.
    sector_list.add_new();
    input_load_script_text("type yes\nkey ENTER\n");
    confirm_exit_program();
    // Reached only if the call comes back. The parent searches the output for this text to tell a
    // return from an exit.
    std::fprintf(stderr, "confirm_exit_program returned\n");
}

}  // namespace

TEST(EditorExit, YesEndsTheProgramWithOneAfterFreeingTheSector)
{
    vektest::TempDir dir;
    // The confirmed exit ends the whole process, so it runs in a forked child whose exit code and
    // error output are examined here.
    vektest::ChildResult result = vektest::run_forked(dir.path(), answer_yes_and_exit);
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(result.err.find("returned"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Type 'yes' if you are sure you want to exit"), std::string::npos) << result.err;
}
