// The game loop: each frame draws the camera's view and the overlays, presents,
// evaluates the map events, updates the entities, mixes in ambient sounds, pads
// the frame to the target period, measures it and deletes what died.
#include "world/game_loop.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/numbers.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "graphics/pointer.h"
#include "menus/menu.h"
#include "platform/input.h"
#include "platform/window_close.h"
#include "sound/sounds.h"
#include "world/game.h"
#include "world/records.h"
#include "world/world.h"

#include <allegro.h>

#include <cstdio>
#include <cstring>

// Owned here and replaced by load_infobar(); at infobar size -1 it still exists but is blank.
BITMAP *infobar_picture = nullptr;

namespace {

// The debug message ring.
const int debug_slots = 100;
char debug_messages[debug_slots][30];
// debug_write is the slot the next message goes into; debug_count is how many can be shown and
// stops at 99.
int debug_write = 0, debug_count = 0;

// The infobar's hotspot positions on the game screen.
const int max_infobar_hotspots = 20;
int infobar_x[max_infobar_hotspots], infobar_y[max_infobar_hotspots];
int infobar_hotspots = 0;

const char *infobar_name(int type)
{
    if (infobar_size == 1)
        return type == 1 ? "infobar_minifirstperson" : "infobar_minispacebattle";
    return type == 1 ? "infobar_firstperson" : "infobar_spacebattle";
}

// -1 stands for no usable slot, and the infobar prints it as it is.
int selected_ammo(const Entity *entity)
{
    if (entity->selected_slot < 0 || entity->selected_slot >= entity->weapon_slots.count())
        return -1;
    const WeaponSlot *slot = entity->weapon_slots.at(entity->selected_slot);
    return slot ? slot->ammo : -1;
}

void draw_overlays()
{
    begin_2d();
    draw_infobar();
    if (mouse_pointer)
        draw_sprite_alpha(mouse_pointer, input_mouse_x(), input_mouse_y());
    // Half the picture is taken off to centre it: a picture 32 wide on a screen 800 wide starts at
    // 384.
    if (crosshair_on && targeting_picture)
        draw_sprite_alpha(targeting_picture, screen_width() / 2 - targeting_picture->w / 2,
                          screen_height() / 2 - targeting_picture->h / 2);
    end_2d();
    // Called after end_2d() because it opens and closes 2D drawing itself.
    draw_debug_messages(100, 100, 5);
}

}  // namespace

void add_debug_message(const char *text)
{
    copy_text(debug_messages[debug_write], text, sizeof debug_messages[0]);
    debug_write = (debug_write + 1) % debug_slots;
    if (debug_count < debug_slots - 1)
        debug_count++;
}

int debug_message_count() { return debug_count; }

// 0 is the newest message, 1 the one before it. The second modulo is needed because C++ keeps the
// sign: with debug_write at 0 the newest gives -1, which becomes slot 99.
const char *debug_message(int newest_back)
{
    int index = ((debug_write - 1 - newest_back) % debug_slots + debug_slots) % debug_slots;
    return debug_messages[index];
}

void draw_debug_messages(int x, int y, int n)
{
    if (!debug_mode || !back_buffer)
        return;
    if (n > debug_count)
        n = debug_count;
    int line_height = text_height(font);
    int green = make_colour(0, 255, 0, 255);
    for (int line = 0; line < n; line++) {
        begin_2d();
        draw_text(back_buffer, font, x, y + line * line_height, green, "%s", debug_message(n - 1 - line));
        end_2d();
    }
    begin_2d();
    draw_text(back_buffer, font, x, y + (n + 1) * line_height, green, "FPS: %d", float_to_int32(frames_per_second));
    end_2d();
}

// Builds the picture and the hotspots anew for the map type and the current infobar size, so it
// has to run again whenever either changes.
void load_infobar(int type)
{
    const char *name = infobar_name(type);
    if (infobar_picture)
        destroy_bitmap(infobar_picture);
    // As large as the game's screen, which the loop switches to.
    int w = game_width > 0 ? game_width : screen_width(), h = game_height > 0 ? game_height : screen_height();
    infobar_picture = create_bitmap32(w > 0 ? w : 1, h > 0 ? h : 1);
    if (!infobar_picture) {
        tracef("An infobar of %d x %d pixels cannot be made\n", w, h);
        fatal_error("Infobar picture missing");
    }
    // Cleared before the size check, so that size -1 leaves a transparent picture with no
    // hotspots.
    clear_to_transparent(infobar_picture);
    infobar_hotspots = 0;
    if (infobar_size == -1)
        return;
    char key_x[64], key_y[64];
    int count = cat_int("text", name, "no_infobar_hotspots");
    // The count comes from the catalogue, while the arrays hold only max_infobar_hotspots entries.
    if (count > max_infobar_hotspots)
        count = max_infobar_hotspots;
    for (int i = 0; i < count; i++) {
        std::snprintf(key_x, sizeof key_x, "hotspot_%d_x", i);
        std::snprintf(key_y, sizeof key_y, "hotspot_%d_y", i);
        // Hotspots are given for a 640 by 480 screen and scaled to the game's: x 100 becomes 200
        // at a width of 1280. Working in double keeps the product from overflowing.
        infobar_x[i] = bounded_coordinate(static_cast<double>(cat_int("text", name, key_x)) * game_width / 640);
        infobar_y[i] = bounded_coordinate(static_cast<double>(cat_int("text", name, key_y)) * game_height / 480);
    }
    infobar_hotspots = count < 0 ? 0 : count;
    BITMAP *picture = load_bitmap32(cat_string("other", name));
    if (!picture)
        fatal_error("Infobar picture missing");
    apply_colour_key(picture);
    begin_2d();
    stretch_blit_checked(picture, infobar_picture, 0, 0, picture->w, picture->h, 0, 0, game_width, game_height);
    end_2d();
    destroy_bitmap(picture);
}

int infobar_hotspot_count() { return infobar_hotspots; }
// The index is not checked; callers keep it from 0 to below infobar_hotspot_count().
void infobar_hotspot(int i, int &x, int &y)
{
    x = infobar_x[i];
    y = infobar_y[i];
}

void draw_infobar()
{
    if (infobar_size == -1 || !infobar_picture || !camera_entity)
        return;
    draw_sprite_alpha(infobar_picture, 0, 0);
    float angle_x, angle_y, angle_z;
    camera_entity->orientation.to_matrix().get_angles(angle_x, angle_y, angle_z);
    int white = make_colour(255, 255, 255, 255);
    const Entity *camera = camera_entity, *target = target_entity;
    // A hotspot's index decides what it shows. In space, 0 to 3 are health, shield, ammo and
    // speed, 4 and 5 angles, 6 to 8 the target's name, health and shield. In first person, 0 is
    // health and 1 ammo. Other indexes print -1, as do 7 and 8 without a target.
    for (int i = 0; i < infobar_hotspots; i++) {
        int x = infobar_x[i], y = infobar_y[i];
        if (map_type == 0 && i == 4) {
            draw_text(back_buffer, font, x, y, white, "%f", angle_x);
            continue;
        }
        if (map_type == 0 && i == 5) {
            draw_text(back_buffer, font, x, y, white, "%f", angle_y);
            continue;
        }
        if (map_type == 0 && i == 6) {
            if (target)
                draw_text(back_buffer, font, x, y, white, "%s", target->get_name());
            continue;
        }
        int value = -1;
        if (i == 0)
            value = camera->health;
        else if (map_type == 0)
            value = i == 1 ? camera->shield : i == 2 ? selected_ammo(camera) : i == 3 ? float_to_int32(camera->speed)
                    : i == 7 ? (target ? target->health : -1) : i == 8 ? (target ? target->shield : -1) : -1;
        else if (i == 1)
            value = selected_ammo(camera);
        draw_text(back_buffer, font, x, y, white, "%d", value);
    }
}

// Each event fires once: it is then marked dead, skipped by next_live() and deleted at the end of
// the frame. Its built-in action runs only when special_id is 0; with another id it just expires.
void check_events()
{
    map_event_list.reset_cursor();
    while (MapEvent *event = map_event_list.next_live()) {
        bool fired = false;
        switch (event->type) {
        case map_event_countdown:
            // The countdown is in frames, so a value of 1 fires at the first check.
            event->specials.a = sub_saturated(event->specials.a, 1);
            fired = event->specials.a <= 0;
            if (fired && event->special_id == 0)
                play_sound(event->specials.c ? event->specials.c : "");
            break;
        case map_event_team_eliminated: {
            // One living member in any living sector keeps the event waiting; a team that never
            // had a member counts as eliminated.
            bool present = false;
            for (int s = 0; Sector *sector = sector_list.at(s); s++) {
                if (sector->dead)
                    continue;
                for (int e = 0; Entity *entity = sector->entities.at(e); e++)
                    if (!entity->dead && entity->team_id == event->specials.a)
                        present = true;
            }
            fired = !present;
            if (fired && event->special_id == 0)
                map_won = 1;
            break;
        }
        case map_event_player_dead:
            // A missing camera counts as a dead player.
            fired = !camera_entity || camera_entity->health <= 0;
            if (fired && event->special_id == 0)
                map_lost = 1;
            break;
        default:
            break;
        }
        if (fired)
            event->dead = 1;
    }
}

void update_all_entities()
{
    sector_list.reset_cursor();
    // The list keeps the cursor itself, so code reached from update() has to go through these
    // lists by index, as find_collision() does, or this walk loses its place.
    while (Sector *sector = sector_list.next_live()) {
        sector->entities.reset_cursor();
        while (Entity *entity = sector->entities.next_live())
            entity->update();
    }
    // A dead camera is no longer updated, but the player can still leave.
    if (camera_entity && camera_entity->dead)
        if (Controller *controller = camera_entity->get_controller())
            controller->think(camera_entity);
}

void play_ambient_sound()
{
    // Zero turns the ambient sounds off; a draw of 0 would otherwise pass the test below.
    if (mixing_likeliness == 0)
        return;
    int chance = random_int(100);
    if (mixing_likeliness * frame_time >= chance) {
        // The difference is taken in 64 bits, since two 32-bit ends can lie further apart than 32
        // bits hold. The sound's name is the number drawn, written as text.
        int32_t span = saturate_int32(static_cast<int64_t>(mixing_end) - mixing_start);
        play_sound(int_to_text(saturate_int32(static_cast<int64_t>(mixing_start) + random_int(span))));
    }
}

void simulate_frame()
{
    // Events are checked before the update, so a death in this frame's update is noticed by the
    // next frame's check.
    check_events();
    update_all_entities();
    play_ambient_sound();
}

void purge_the_dead()
{
    // The camera's record stays until the level is cleared, so the frame after
    // its death can still read it; a target that dies is let go.
    if (target_entity && target_entity->dead)
        target_entity = nullptr;
    bool camera_dead = camera_entity && camera_entity->dead;
    // With its flag lifted the camera passes purge_dead() untouched. The flag is put back at the
    // end, so the update goes on skipping it and the next event check still finds its health.
    if (camera_dead)
        camera_entity->dead = 0;
    sector_list.purge_dead();
    sector_list.reset_cursor();
    while (Sector *sector = sector_list.next_live()) {
        sector->entities.purge_dead();
        sector->portals.purge_dead();
        sector->spotlights.purge_dead();
    }
    map_event_list.purge_dead();
    if (camera_dead && camera_entity)
        camera_entity->dead = 1;
}

// Reads camera_entity without a check; run_game_loop() makes sure there is one before the first
// frame.
void draw_game_frame()
{
    begin_2d();
    clear_image(back_buffer);
    end_2d();
    clear_frame();
    if (skybox_on)
        draw_skybox();
    if (Sector *sector = sector_list.at(camera_entity->sector))
        sector->render(camera_entity->position.x, camera_entity->position.y, camera_entity->position.z,
                       camera_entity->orientation);
    // The 3D pass is finished first so that the overlays land on top of the view.
    finish_3d_pass();
    draw_overlays();
}

// A target of 0.04 s with 25 ms used leaves 15 ms; a frame that ran over gives a negative value,
// and the loop then does not wait.
int frame_wait_ms(int32_t elapsed_ms) { return float_to_int32(target_frame_time * 1000.0f - elapsed_ms); }

// Never less than 1 ms, which keeps the division for frames_per_second valid; 25 ms gives 0.025.
float frame_seconds(int32_t measured_ms) { return (measured_ms < 1 ? 1 : measured_ms) / 1000.0f; }

void run_game_loop()
{
    if (!camera_entity)
        return;  // no map is loaded: nothing to play
    if (screen_width() != game_width)
        set_display_mode(game_width, game_height);
    // The map's far plane applies from the first frame, in OpenGL too.
    set_perspective(0, 0, static_cast<float>(screen_width()), static_cast<float>(screen_height()));
    play_sound(map_music);
    // The flags may still be set from the last map, and the loop would then end before its first
    // frame.
    leave_requested = map_lost = map_won = 0;
    clear_frame();
    input_loop_begin();
    trace("Game loop started\n");

    while (!leave_requested && !map_lost && !map_won) {
        frame_ms_counter = 0;
        draw_game_frame();
        present_frame();

        // Simulates with the frame_time measured at the end of the previous frame.
        simulate_frame();

        int wait = frame_wait_ms(frame_ms_counter.load());
        if (wait > 0)
            rest(static_cast<unsigned int>(wait));
        // Read again after the wait, so frame_time covers the whole frame including the rest.
        frame_time = frame_seconds(frame_ms_counter.load());
        frames_per_second = 1.0f / frame_time;

        purge_the_dead();
        end_if_window_closed();
        if (input_frame_done())
            leave_requested = 1;
    }

    tracef("Game loop ended: %s\n", map_won ? "won" : map_lost ? "lost" : "left");
    stop_sound(map_music);
    if (screen_width() != 800)
        set_display_mode(800, 600);
    // Leaving without a win or loss skips this: the level stays loaded and the scene chain does
    // not go on.
    if (map_won || map_lost) {
        clear_level();
        next_scene(current_scene);
    }
}

void show_database_over_game(int w, int h)
{
    // The hypertext database is a menu of its own; a data tree without it has none.
    char picture[512];
    copy_text(picture, cat_string("menus", "pics", "sfd"), sizeof picture);
    if (!picture[0] || path_missing(picture)) {
        add_debug_message("No database here");
        return;
    }
    Menu *menu = new Menu;
    // Centres an 800 by 600 menu: on a screen 1024 wide it starts at x 112.
    menu->enter("sfd", (w - 800) / 2, (h - 600) / 2);
    delete menu;
}
