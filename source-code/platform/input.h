// Keyboard and mouse, read through one layer. In production it reads the
// library's keyboard and mouse; with VEK_INPUT_SCRIPT=FILE it replays a script,
// so that whole roads (menus, prompts, the game loop) run unattended.
//
// A script is a list of steps, one a line, run in order ("#" starts a comment):
//   wait MS           let MS milliseconds pass
//   until TEXT        wait for a trace line containing TEXT
//   frames N          wait for N more frames of a frame loop
//   key NAME          one key press, given when the program next reads a key
//                     (NAME: A to Z, 0 to 9, F1 to F12, ESC, ENTER, SPACE,
//                     BACKSPACE, TAB, UP, DOWN, LEFT, RIGHT, DEL, INSERT, HOME,
//                     END, PGUP, PGDN, PRTSCR, PAUSE, MINUS, EQUALS, STOP, COMMA,
//                     SLASH, OPENBRACE, CLOSEBRACE, COLON, QUOTE, BACKSLASH,
//                     BACKSLASH2, TILDE, AT, LSHIFT, RSHIFT, LCONTROL, ALT, the
//                     keypad's 0_PAD to 9_PAD, PLUS_PAD, MINUS_PAD, ENTER_PAD,
//                     DEL_PAD, SLASH_PAD, or one character in quotes: 'x')
//   type TEXT         one key press per character of TEXT
//   hold NAME         the key is held down until "release NAME"
//   release NAME
//   shifts FLAGS      shift state: none, or SHIFT, CTRL, ALT joined by "+"
//   mouse X Y         the pointer moves there
//   click [B]         button B (1 left, 2 right, 3 middle; 1 when left out) goes
//                     down when the program next reads the buttons, and up at
//                     its following read
//   press [B], unpress [B]   a button held down, and let go
//                     A drag: "mouse X Y", "frames 1", "press 1", then a
//                     "mouse" and a "frames 1" for each step of the drag,
//                     "unpress 1". A frame loop sees one position per frame.
//   command N         menu command N, taken by the next menu pass
//   close             the window's close button
//   limit N           frame loops end after N frames (also VEK_FRAME_LIMIT=N)
// A step that gives input waits until the program reads that kind of input, so
// nothing is lost to a flush that comes first. VEK_INPUT_TRACE=1 writes a trace
// line as each step is done.
#pragma once

#include <string>

void input_init();
// Parses a script from text (tests); false and a message on a bad line.
bool input_load_script_text(const char *text, std::string *error = nullptr);
bool input_script_active();
bool input_script_finished();

bool input_keypressed();
int input_readkey();  // ASCII in the low byte, scancode in the high byte
void input_clear_keybuf();
bool input_key_down(int scancode);
int input_key_shifts();

int input_mouse_x();
int input_mouse_y();
int input_mouse_z();
int input_mouse_b();
void input_position_mouse(int x, int y);

// A scripted menu command, or -1.
int input_take_menu_command();

// Empties the keyboard buffer until no key waits and no button is down.
void input_flush();

// Frame loops call input_loop_begin on entry and input_frame_done once per
// frame; it says true when the loop has run the frame limit's number of frames.
void input_loop_begin();
bool input_frame_done();
int input_frame_count();
int input_frame_limit();
