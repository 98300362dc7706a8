/*
 * Feeds keyboard, mouse and menu reads either from the library or from a script parsed into a list
 * of steps. The script has no thread of its own: input reads, finished frames and matched trace
 * lines call advance, which runs steps in order until one has to wait. A step that gives a key,
 * click or command waits for a read of its kind and leaves the result in shared state, from which
 * that read answers. One mutex guards this state while steps run.
 */
#include "platform/input.h"

#include "core/trace.h"
#include "platform/window_close.h"

#include <allegro.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

// The kinds wait, until and frames hold the script back by time, trace text or frame count; key,
// click and command hold it back until a matching read; the rest take effect as soon as they are
// reached.
enum class StepKind { wait, until, frames, key, hold, release, shifts, mouse, click, press, unpress, command, close, limit };

struct Step {
    StepKind kind;
    int line = 0;
    int a = 0, b = 0;  // key code (scancode << 8 | ascii), button, count, position, flags
    std::string text;
};

// What a read asks for; an input step is given only to a read of its kind.
enum class Reader { any, keys, buttons, commands };

using Clock = std::chrono::steady_clock;

// Recursive because finish_step traces while the lock is held, and the listener watch_trace may
// then take it again on the same thread.
std::recursive_mutex script_mutex;
bool scripted = false;
std::vector<Step> steps;
size_t current = 0;
// Tells whether the current step's starting time and frame have been taken. finish_step clears it,
// so that each step measures from its own start and not from the script's.
bool armed = false;
Clock::time_point armed_at;
int armed_frames = 0;
bool until_seen = false;

std::deque<int> key_queue;
bool held[KEY_MAX];
int shift_flags = 0;
// The pointer rests in the middle of the screen until a script moves it.
int pointer_x = -1, pointer_y = -1, buttons = 0;
// A click goes down at a button read, is seen by it, and goes up at the next
// read; only then is the click step done.
enum class ClickPhase { none, given, seen };
ClickPhase click_phase = ClickPhase::none;
int click_button = 0;
int pending_command = -1;
// Runs on from loop to loop and serves the frames step, while loop_frames restarts at
// input_loop_begin and is measured against the limit.
int frame_count = 0;
int loop_frames = 0;
int frame_limit = 0;

struct KeyName {
    const char *name;
    int scancode;
    int ascii;
};

// Searched both ways: by name for key, hold and release, and by character for punctuation. A key
// that gives no character holds 0 in ascii.
const KeyName key_names[] = {
    {"ESC", KEY_ESC, 27},        {"ENTER", KEY_ENTER, 13},  {"SPACE", KEY_SPACE, ' '}, {"BACKSPACE", KEY_BACKSPACE, 8},
    {"TAB", KEY_TAB, 9},         {"UP", KEY_UP, 0},         {"DOWN", KEY_DOWN, 0},     {"LEFT", KEY_LEFT, 0},
    {"RIGHT", KEY_RIGHT, 0},     {"DEL", KEY_DEL, 127},     {"INSERT", KEY_INSERT, 0}, {"HOME", KEY_HOME, 0},
    {"END", KEY_END, 0},         {"PGUP", KEY_PGUP, 0},     {"PGDN", KEY_PGDN, 0},     {"F1", KEY_F1, 0},
    {"F2", KEY_F2, 0},           {"F3", KEY_F3, 0},         {"F4", KEY_F4, 0},         {"F5", KEY_F5, 0},
    {"F6", KEY_F6, 0},           {"F7", KEY_F7, 0},         {"F8", KEY_F8, 0},         {"F9", KEY_F9, 0},
    {"F10", KEY_F10, 0},         {"F11", KEY_F11, 0},       {"F12", KEY_F12, 0},       {"MINUS", KEY_MINUS, '-'},
    {"EQUALS", KEY_EQUALS, '='}, {"STOP", KEY_STOP, '.'},   {"COMMA", KEY_COMMA, ','}, {"SLASH", KEY_SLASH, '/'},
    {"LSHIFT", KEY_LSHIFT, 0},   {"RSHIFT", KEY_RSHIFT, 0}, {"LCONTROL", KEY_LCONTROL, 0}, {"ALT", KEY_ALT, 0},
    {"PRTSCR", KEY_PRTSCR, 0},   {"PAUSE", KEY_PAUSE, 0},
    {"OPENBRACE", KEY_OPENBRACE, '['}, {"CLOSEBRACE", KEY_CLOSEBRACE, ']'}, {"COLON", KEY_COLON, ';'},
    {"QUOTE", KEY_QUOTE, '\''},  {"BACKSLASH", KEY_BACKSLASH, '\\'}, {"BACKSLASH2", KEY_BACKSLASH2, 0},
    {"TILDE", KEY_TILDE, '`'},   {"AT", KEY_AT, 0},
    {"0_PAD", KEY_0_PAD, 0},     {"1_PAD", KEY_1_PAD, 0},   {"2_PAD", KEY_2_PAD, 0},   {"3_PAD", KEY_3_PAD, 0},
    {"4_PAD", KEY_4_PAD, 0},     {"5_PAD", KEY_5_PAD, 0},   {"6_PAD", KEY_6_PAD, 0},   {"7_PAD", KEY_7_PAD, 0},
    {"8_PAD", KEY_8_PAD, 0},     {"9_PAD", KEY_9_PAD, 0},   {"PLUS_PAD", KEY_PLUS_PAD, 0},
    {"MINUS_PAD", KEY_MINUS_PAD, 0}, {"ENTER_PAD", KEY_ENTER_PAD, 0}, {"DEL_PAD", KEY_DEL_PAD, 0},
    {"SLASH_PAD", KEY_SLASH_PAD, 0},
};

// The key code of one character as the keyboard would give it.
int character_code(unsigned char c)
{
    // Both cases of a letter share a scancode and differ in the low byte: with KEY_A as 1, 'a'
    // gives 256 + 97 = 353 and 'A' gives 256 + 65 = 321. A character found on no key keeps
    // scancode 0.
    int scancode = 0;
    if (c >= 'a' && c <= 'z')
        scancode = KEY_A + (c - 'a');
    else if (c >= 'A' && c <= 'Z')
        scancode = KEY_A + (c - 'A');
    else if (c >= '0' && c <= '9')
        scancode = KEY_0 + (c - '0');
    else
        for (const KeyName &k : key_names)
            if (k.ascii == c)
                scancode = k.scancode;
    return (scancode << 8) | c;
}

// The code of a key name; -1 when it names no key.
int key_code(const std::string &name)
{
    // A quoted character keeps its case while a bare one is lowered, so 'A' in quotes has 65 in
    // the low byte and a plain A has 97.
    if (name.size() == 3 && name[0] == '\'' && name[2] == '\'')
        return character_code(static_cast<unsigned char>(name[1]));
    if (name.size() == 1)
        return character_code(static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(name[0]))));
    for (const KeyName &k : key_names)
        if (name == k.name)
            return (k.scancode << 8) | k.ascii;
    return -1;
}

bool parse_line(const std::string &raw, std::vector<Step> &out, std::string &error)
{
    // Everything from the first "#" on is dropped, even inside quotes or an until text. A line
    // left blank by this adds no step and still succeeds.
    std::string line = raw.substr(0, raw.find('#'));
    std::istringstream words(line);
    std::string verb;
    if (!(words >> verb))
        return true;
    std::string rest;
    std::getline(words, rest);
    size_t first = rest.find_first_not_of(" \t");
    rest = first == std::string::npos ? std::string() : rest.substr(first);
    // The "\r" of a DOS line ending must go too, or key names and until texts would not match.
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
        rest.pop_back();
    std::istringstream args(rest);

    Step step;
    step.kind = StepKind::wait;
    // A failed read stores the fallback, and the result says whether that is acceptable: a missing
    // click button becomes 1, while a missing wait time is an error.
    auto number = [&](int &value, bool optional, int fallback) {
        if (args >> value)
            return true;
        value = fallback;
        return optional;
    };
    if (verb == "wait") {
        step.kind = StepKind::wait;
        if (!number(step.a, false, 0)) return error = "wait needs milliseconds", false;
    } else if (verb == "until") {
        step.kind = StepKind::until;
        step.text = rest;
        if (rest.empty()) return error = "until needs a text", false;
    } else if (verb == "frames" || verb == "limit") {
        step.kind = verb == "frames" ? StepKind::frames : StepKind::limit;
        if (!number(step.a, false, 0)) return error = verb + " needs a count", false;
    } else if (verb == "key" || verb == "hold" || verb == "release") {
        step.kind = verb == "key" ? StepKind::key : verb == "hold" ? StepKind::hold : StepKind::release;
        step.a = key_code(rest);
        if (step.a < 0) return error = "unknown key " + rest, false;
    } else if (verb == "type") {
        // Adds one key step per character and returns early, so that the shared push_back at the
        // end does not add an extra step.
        for (unsigned char c : rest) {
            Step press;
            press.kind = StepKind::key;
            press.a = character_code(c);
            out.push_back(press);
        }
        return true;
    } else if (verb == "shifts") {
        step.kind = StepKind::shifts;
        std::string flag;
        std::istringstream flags(rest);
        while (std::getline(flags, flag, '+')) {
            if (flag == "SHIFT") step.a |= KB_SHIFT_FLAG;
            else if (flag == "CTRL") step.a |= KB_CTRL_FLAG;
            else if (flag == "ALT") step.a |= KB_ALT_FLAG;
            else if (flag != "none") return error = "unknown shift " + flag, false;
        }
    } else if (verb == "mouse") {
        step.kind = StepKind::mouse;
        if (!(args >> step.a >> step.b)) return error = "mouse needs x and y", false;
    } else if (verb == "click" || verb == "press" || verb == "unpress") {
        step.kind = verb == "click" ? StepKind::click : verb == "press" ? StepKind::press : StepKind::unpress;
        number(step.a, true, 1);
        // The range keeps the shift in button_bit between 0 and 2, so buttons 1, 2 and 3 become
        // the bits 1, 2 and 4.
        if (step.a < 1 || step.a > 3) return error = "buttons are 1 to 3", false;
    } else if (verb == "command") {
        step.kind = StepKind::command;
        if (!number(step.a, false, 0)) return error = "command needs a number", false;
    } else if (verb == "close") {
        step.kind = StepKind::close;
    } else {
        return error = "unknown step " + verb, false;
    }
    out.push_back(step);
    return true;
}

int button_bit(int button) { return 1 << (button - 1); }

bool trace_steps = false;

void finish_step()
{
    armed = false;
    if (trace_steps)
        tracef("Input script: line %d done\n", steps[current].line);
    current++;
    if (current == steps.size())
        trace("Input script finished\n");
}

// Set while advance runs, so that a trace line written by finish_step cannot start a second pass
// inside the first. An until matched during such a line is only marked as seen, and the outer loop
// picks it up when it reaches that step.
bool advancing = false;

// The current step starts waiting from now.
void arm_current_step()
{
    armed = true;
    armed_at = Clock::now();
    armed_frames = frame_count;
    until_seen = false;
}

// Runs every step that can run now for a read of the given kind.
void advance(Reader reader)
{
    if (advancing)
        return;
    advancing = true;
    struct Done {
        ~Done() { advancing = false; }
    } done_advancing;
    while (current < steps.size()) {
        Step &step = steps[current];
        if (!armed)
            arm_current_step();
        bool done = true;
        switch (step.kind) {
        case StepKind::wait:
            done = Clock::now() - armed_at >= std::chrono::milliseconds(step.a);
            break;
        case StepKind::until:
            done = until_seen;
            break;
        case StepKind::frames:
            // A "frames 2" step armed at frame_count 5 is done once the count reaches 7.
            done = frame_count - armed_frames >= step.a;
            break;
        case StepKind::key:
            // Keys are given one at a time, each only after the last has left the queue, so
            // clearing the buffer can lose no more than the one already given.
            done = reader == Reader::keys && key_queue.empty();
            if (done)
                key_queue.push_back(step.a);
            break;
        case StepKind::hold:
            held[(step.a >> 8) & 0xFF] = true;
            break;
        case StepKind::release:
            held[(step.a >> 8) & 0xFF] = false;
            break;
        case StepKind::shifts:
            shift_flags = step.a;
            break;
        case StepKind::mouse:
            pointer_x = step.a;
            pointer_y = step.b;
            break;
        case StepKind::click:
            // A click is never done here: the button goes down now, and read_buttons or
            // input_flush finishes the step later, which holds back the steps after it until then.
            done = false;
            if (reader == Reader::buttons && click_phase == ClickPhase::none) {
                buttons |= button_bit(step.a);
                click_button = step.a;
                click_phase = ClickPhase::given;
            }
            break;
        case StepKind::press:
            buttons |= button_bit(step.a);
            break;
        case StepKind::unpress:
            buttons &= ~button_bit(step.a);
            break;
        case StepKind::command:
            done = reader == Reader::commands && pending_command < 0;
            if (done)
                pending_command = step.a;
            break;
        case StepKind::close:
            request_window_close();
            break;
        case StepKind::limit:
            frame_limit = step.a;
            break;
        }
        if (!done)
            return;
        finish_step();
    }
}

// Listener for trace lines, installed when a script loads. It acts only while an until step is
// current, and matches its text as a plain, case-sensitive substring.
void watch_trace(const char *text)
{
    std::lock_guard<std::recursive_mutex> lock(script_mutex);
    if (current >= steps.size() || steps[current].kind != StepKind::until)
        return;
    // A line traced as soon as the step before is done already counts.
    if (!armed)
        arm_current_step();
    if (std::strstr(text, steps[current].text.c_str())) {
        until_seen = true;
        // Go on at once: the lines that follow are watched for the next steps.
        advance(Reader::any);
    }
}

// A button state read: a click shows down once, then up.
int read_buttons()
{
    // For "click 1" the first read sets bit 1, returns it and marks the click as seen. The second
    // read clears the bit, finishes the step and, with no other press or click next in the script,
    // returns 0. The release must come before advance, or the script could not move past the click
    // in this read.
    if (click_phase == ClickPhase::seen) {
        buttons &= ~button_bit(click_button);
        click_phase = ClickPhase::none;
        finish_step();
    }
    advance(Reader::buttons);
    int state = buttons;
    if (click_phase == ClickPhase::given)
        click_phase = ClickPhase::seen;
    return state;
}

}  // namespace

bool input_load_script_text(const char *text, std::string *error)
{
    std::lock_guard<std::recursive_mutex> lock(script_mutex);
    // Parsed into a local list first, so that a bad line leaves a script already running
    // untouched.
    std::vector<Step> parsed;
    std::istringstream lines(text ? text : "");
    std::string line, message;
    int number = 0;
    while (std::getline(lines, line)) {
        number++;
        size_t before = parsed.size();
        if (!parse_line(line, parsed, message)) {
            if (error)
                *error = "input script line " + std::to_string(number) + ": " + message;
            return false;
        }
        for (size_t i = before; i < parsed.size(); i++)
            parsed[i].line = number;
    }
    steps = parsed;
    current = 0;
    armed = false;
    key_queue.clear();
    std::memset(held, 0, sizeof held);
    shift_flags = buttons = click_button = 0;
    pointer_x = pointer_y = -1;
    click_phase = ClickPhase::none;
    pending_command = -1;
    frame_count = 0;
    // Nothing turns this off again: once a script has loaded, the library's keyboard and mouse are
    // no longer read, even after the last step.
    scripted = true;
    trace_set_listener(watch_trace);
    std::lock_guard<std::recursive_mutex> again(script_mutex);
    advance(Reader::any);
    return true;
}

void input_init()
{
    const char *step_trace = std::getenv("VEK_INPUT_TRACE");
    trace_steps = step_trace && step_trace[0] == '1';
    if (const char *limit = std::getenv("VEK_FRAME_LIMIT"))
        frame_limit = std::atoi(limit);
    const char *path = std::getenv("VEK_INPUT_SCRIPT");
    if (!path || !path[0])
        return;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    int limit = frame_limit;
    if (!in || !input_load_script_text(text.str().c_str(), &error)) {
        std::fprintf(stderr, "%s\n", in ? error.c_str() : "input script cannot be read");
        tracef("Input script not used: %s\n", in ? error.c_str() : path);
        return;
    }
    // Loading can run a limit step at once. A nonzero count there wins over the environment's,
    // while a limit of 0 is replaced by it.
    if (limit && !frame_limit)
        frame_limit = limit;
}

bool input_script_active() { return scripted; }

// False when no script was loaded, but true from the start for a script that holds no steps.
bool input_script_finished()
{
    std::lock_guard<std::recursive_mutex> lock(script_mutex);
    return scripted && current >= steps.size();
}

bool input_keypressed()
{
    if (!scripted)
        return keypressed() != 0;
    std::lock_guard<std::recursive_mutex> lock(script_mutex);
    advance(Reader::keys);
    return !key_queue.empty();
}

int input_readkey()
{
    if (!scripted)
        return readkey();
    std::lock_guard<std::recursive_mutex> lock(script_mutex);
    // A key that input_keypressed has already queued is returned as it is, since advance adds none
    // while one waits. With nothing to give, a scripted read returns 0 at once, where the
    // library's readkey would wait.
    advance(Reader::keys);
    if (key_queue.empty())
        return 0;
    int code = key_queue.front();
    key_queue.pop_front();
    return code;
}

void input_clear_keybuf()
{
    if (!scripted) {
        clear_keybuf();
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(script_mutex);
    key_queue.clear();
}

bool input_key_down(int scancode)
{
    if (scancode <= 0 || scancode >= KEY_MAX)
        return false;
    if (!scripted)
        return key[scancode] != 0;
    std::lock_guard<std::recursive_mutex> lock(script_mutex);
    advance(Reader::any);
    return held[scancode];
}

int input_key_shifts()
{
    if (!scripted)
        return key_shifts;
    std::lock_guard<std::recursive_mutex> lock(script_mutex);
    advance(Reader::any);
    return shift_flags;
}

int input_mouse_x()
{
    if (!scripted)
        return mouse_x;
    std::lock_guard<std::recursive_mutex> lock(script_mutex);
    advance(Reader::any);
    // On a screen 640 wide this gives 320 until the pointer is placed; with no screen open there
    // is no middle, and the answer is 0.
    return pointer_x >= 0 ? pointer_x : (screen ? SCREEN_W / 2 : 0);
}

int input_mouse_y()
{
    if (!scripted)
        return mouse_y;
    std::lock_guard<std::recursive_mutex> lock(script_mutex);
    advance(Reader::any);
    return pointer_y >= 0 ? pointer_y : (screen ? SCREEN_H / 2 : 0);
}

int input_mouse_z() { return scripted ? 0 : mouse_z; }

int input_mouse_b()
{
    if (!scripted)
        return mouse_b;
    std::lock_guard<std::recursive_mutex> lock(script_mutex);
    return read_buttons();
}

void input_position_mouse(int x, int y)
{
    if (!scripted) {
        position_mouse(x, y);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(script_mutex);
    pointer_x = x;
    pointer_y = y;
}

int input_take_menu_command()
{
    if (!scripted)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(script_mutex);
    // Advancing first lets a command step that has just been reached be taken in this same call.
    // The reset to -1 below then makes sure it is handed out once.
    advance(Reader::commands);
    int command = pending_command;
    pending_command = -1;
    return command;
}

void input_flush()
{
    if (!scripted) {
        // A button held down keeps this loop going, with a rest of one millisecond each turn.
        while (keypressed() || mouse_b) {
            clear_keybuf();
            rest(1);
        }
        return;
    }
    // Only what the script has already given is thrown away; a click being
    // given is let go.
    std::lock_guard<std::recursive_mutex> lock(script_mutex);
    key_queue.clear();
    // A click in progress is ended and its step counted as done, so it is not given again at the
    // next button read.
    if (click_phase != ClickPhase::none) {
        buttons &= ~button_bit(click_button);
        click_phase = ClickPhase::none;
        finish_step();
        // The next step starts now: an "until" after a click sees the lines
        // that the click's reaction traces.
        advance(Reader::any);
    }
}

bool input_frame_done()
{
    std::lock_guard<std::recursive_mutex> lock(script_mutex);
    frame_count++;
    loop_frames++;
    // Both counters have moved before this, so a frames step already counts the frame just
    // finished.
    if (scripted)
        advance(Reader::any);
    // A limit of 0 or less means no limit. With a limit of 3, the third frame since
    // input_loop_begin gives true, and so does each later one until the loop count restarts.
    return frame_limit > 0 && loop_frames >= frame_limit;
}

void input_loop_begin()
{
    std::lock_guard<std::recursive_mutex> lock(script_mutex);
    loop_frames = 0;
}

int input_frame_count() { return frame_count; }

int input_frame_limit() { return frame_limit; }
