// Maps and saved games: key-value text files read through the catalogue's
// per-file lookups into the world lists, and the running world written back.
#include "world/game.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/file_cache.h"
#include "core/host_path.h"
#include "core/numbers.h"
#include "core/safe_save.h"
#include "graphics/prompts.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "sound/sounds.h"
#include "world/game_loop.h"
#include "world/records.h"
#include "world/world.h"

#include <allegro.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Heap texts owned here: load_map replaces them for the new map and free_map_action_texts frees
// them. clear_level leaves them alone, so they last from one load_map to the next.
char *action_map_start = nullptr;
char *action_map_lose = nullptr;
char *action_map_win = nullptr;

// Makes each folder that ends at a slash: "a/b/c.sav" gives "a", then "a/b", and the last part is
// left for the file itself. A mkdir that fails, as it does for a folder that exists, is passed
// over; a folder that is truly missing shows up when the file in it cannot be opened.
void make_parent_folders(const std::string &path)
{
    // Starting at 1 skips a leading slash, which would give an empty folder name.
    for (size_t i = 1; i < path.size(); i++)
        if (path[i] == '/')
            ::mkdir(path.substr(0, i).c_str(), 0755);
}

// Lines of a saved game: "key = value\n", integers as "%d", floats as "%f".
class SaveWriter {
public:
    // The writer only borrows the file; save_game closes it through safe_save_close.
    explicit SaveWriter(FILE *file) : file_(file) {}
    void text(const std::string &key, const char *value) { std::fprintf(file_, "%s = %s\n", key.c_str(), value); }
    void integer(const std::string &key, long value) { std::fprintf(file_, "%s = %ld\n", key.c_str(), value); }
    void real(const std::string &key, double value) { std::fprintf(file_, "%s = %f\n", key.c_str(), value); }
    // Heap texts that are absent (null) are not written.
    void text_if_set(const std::string &key, const char *value)
    {
        if (value)
            text(key, value);
    }

private:
    FILE *file_;
};

// Builds the keys of repeated items: numbered("event_", 3, "_") gives "event_3_". load_map and
// save_game both use it, which keeps the read and written names alike.
std::string numbered(const std::string &prefix, int n, const char *rest) { return prefix + std::to_string(n) + rest; }

// Always returns false, so that save_game can report and leave in one statement. The reason goes
// to the trace only; the player sees the fixed message.
bool game_not_saved(const char *path, const std::string &why)
{
    tracef("Saved game %s not written: %s\n", path, why.c_str());
    prompt_number("Problem creating saved game: the game was not saved");
    return false;
}

}  // namespace

void free_map_action_texts()
{
    // The pointers go back to null, their state at program start, so a second call or a later
    // load_map finds them as if nothing had been loaded.
    for (char **text : {&action_map_start, &action_map_lose, &action_map_win}) {
        delete[] *text;
        *text = nullptr;
    }
}

void clear_level()
{
    sector_list.destroy_all();
    texture_list.destroy_all();
    sprite_list.destroy_all();
    map_event_list.destroy_all();
    // Both point at entities inside the sectors just destroyed, so they must be null before
    // anything looks at the camera again.
    camera_entity = target_entity = nullptr;
    // The skybox faces outlive the level: they must not keep freed textures.
    for (Polygon3D &face : skybox_faces)
        face.texture = nullptr;
}

// Replaces the running level. The old one is cleared first, then come the settings, the events and
// the sectors, and the camera last, because it is found by searching the loaded sectors. An empty
// name stops after the clearing and leaves no sectors and a null camera_entity.
void load_map(const char *given_name, bool from_saves)
{
    char name[512];
    copy_text(name, given_name, sizeof name);
    const char *section = from_saves ? "saves" : "scenes";
    clear_level();
    stop_sound_file("");
    if (!name[0])
        return;  // the chain of the section alone would name its catalogue, not a map
    char file[512];
    copy_text(file, cat_string(section, name), sizeof file);
    trace_resolved_path(from_saves ? "Saved game" : "Map", file);

    show_loading_screen();
    stop_sound("snd_menu_working");
    play_sound("snd_menu_working");
    // The result of the previous map must not carry over into this one.
    map_won = map_lost = 0;
    crosshair_on = 1;

    mixing_start = cat_file_int(file, "mixing_start");
    mixing_end = cat_file_int(file, "mixing_end");
    // Fetches the sounds named by the numbers of the range, both ends included: 5 to 8 gives "5",
    // "6", "7" and "8". At most 1000 are fetched, so 0 to 5000 stops after 999. The 64-bit counter
    // can step past the largest 32-bit mixing_end without overflowing.
    for (int64_t n = mixing_start; n <= mixing_end && n - mixing_start < 1000; n++)
        get_sound(int_to_text(static_cast<int32_t>(n)));
    mixing_likeliness = float_to_int32(cat_file_float(file, "mixing_likeliness"));
    far_plane = cat_file_float(file, "far_plane");
    // Zero stands for "not set" and becomes a distance of ten million units.
    if (far_plane == 0)
        far_plane = 10000000.0f;
    map_type = cat_file_int(file, "map_type");
    copy_text(map_music, cat_file_lookup(file, "music"), sizeof map_music);
    // Looked up by section and map name, unlike the settings around it, which are read from the
    // file directly. When it is off, the faces keep the null textures that clear_level gave them.
    skybox_on = cat_int(section, name, "skybox") != 0;
    if (skybox_on)
        for (int i = 0; i < 6; i++) {
            char texture[512];
            copy_text(texture, cat_file_lookup(file, numbered("skybox_", i, "_texture").c_str()), sizeof texture);
            skybox_faces[i].texture = get_texture(texture);
        }
    replace_heap_text(action_map_start, cat_file_lookup(file, "action_map_start"));
    replace_heap_text(action_map_lose, cat_file_lookup(file, "action_map_lose"));
    replace_heap_text(action_map_win, cat_file_lookup(file, "action_map_win"));
    // Only a saved game carries its scene number; for a plain map the current value stands.
    if (from_saves)
        current_scene = cat_file_int(file, "current_scene");

    // A picture that is already loaded stays in use for this map.
    if (!infobar_picture)
        load_infobar(map_type);

    // Events get their index as key text, "0", "1" and so on, and read their values under
    // "event_0_", "event_1_".
    int events = cat_file_int(file, "no_events");
    for (int i = 0; i < events; i++)
        map_event_list.add_new()->load(numbered("event_", i, "_").c_str(), file, int_to_text(i));
    int sectors = cat_file_int(file, "no_sectors");
    // A map that gives no usable count still gets one sector, read from the "sector_0_" keys.
    if (sectors <= 0)
        sectors = 1;
    // The key text given here is what camera_sector is matched against below, so it has to stay
    // the plain index.
    for (int s = 0; s < sectors; s++)
        sector_list.add_new()->load(numbered("sector_", s, "_").c_str(), file, int_to_text(s));

    char camera_sector[512], camera_key[512];
    copy_text(camera_sector, cat_file_lookup(file, "camera_sector"), sizeof camera_sector);
    copy_text(camera_key, cat_file_lookup(file, "camera_entity"), sizeof camera_key);
    // Two steps: the sector by its index text, then the entity by its index inside that sector.
    // For "0" and "2" this is the entity read under "sector_0_entity_2_". An unknown sector gives
    // a null camera just as an unknown entity does.
    Sector *sector = sector_list.find(camera_sector);
    camera_entity = sector ? sector->entities.find(camera_key) : nullptr;
    target_entity = camera_entity;
    if (!camera_entity) {
        std::string message = std::string("The map ") + file + " names no camera entity (camera_sector \"" +
                              camera_sector + "\", camera_entity \"" + camera_key + "\")";
        // The message quotes both keys as they were read, so a wrong index can be told from a
        // missing one.
        fatal_error(message.c_str());
    }
}

// Returns null for a usable name, otherwise the text to show the player. The texts are literals,
// so the caller frees nothing. Blanks pass, because save_game turns them into "_".
const char *save_name_refusal(const char *name)
{
    if (!name || !name[0])
        return "An empty name cannot be a saved game";
    for (const char *c = name; *c; c++) {
        // Where plain char is signed, bytes above 127 are negative and would fail the test for
        // control characters; as unsigned values, accented letters pass.
        unsigned char ch = static_cast<unsigned char>(*c);
        // The name becomes part of a path and also a key in the saves catalogue, so path
        // separators and characters such as "=" are kept out.
        if (ch < 32 || ch == 127 || ch == '\\' || ch == '/' || ch == '=' || ch == ':' || ch == '[' || ch == '#')
            return "A saved game's name may not hold \\ / = : [ # or control characters";
    }
    // Two dots in a row are refused anywhere, so "a..b" fails too, while single dots pass.
    if (std::strstr(name, ".."))
        return "A saved game's name may not hold \"..\"";
    return nullptr;
}

// Writes the world under the keys that load_map and the load methods of the records read, so a key
// changed here must change there as well. True means that the game, its preview and, for a new
// name, its catalogue entry were all written; every false has already been reported to the player.
bool save_game(const char *given_name)
{
    if (const char *why = save_name_refusal(given_name)) {
        prompt_number(why);
        return false;
    }
    // The configuration writer cannot read a key with a blank back: blanks become "_".
    char name[512];
    // Works on a copy because the name is changed: "my game" and "my_game" end up as the same
    // saved game.
    copy_text(name, given_name, sizeof name);
    for (char *c = name; *c; c++)
        if (*c == ' ')
            *c = '_';

    char save_dir[512], path[1200], catalogue[512];
    copy_text(save_dir, cat_string("text", "tech", "save_dir"), sizeof save_dir);
    copy_text(catalogue, cat_string("saves"), sizeof catalogue);
    // A name already in the catalogue is written to the path listed there; a new one gets
    // save_dir, the name and ".sav".
    copy_text(path, cat_string("saves", name), sizeof path);
    bool registered = path[0] != '\0';
    if (!registered)
        std::snprintf(path, sizeof path, "%s%s.sav", save_dir, name);
    // Compared as host paths, the form in which the folders are made below. A listed path that led
    // to the catalogue itself would replace the list with one game.
    if (host_path(path) == host_path(catalogue)) {
        prompt_number("That saved game would overwrite the list of saved games");
        return false;
    }
    trace_resolved_path("Saved game", path);

    // Everything goes to files beside the old ones, which are replaced only
    // when all of it was written; the saves catalogue names the game last.
    cfile_invalidate(path);
    // The folders have to exist before safe_save_open can create a file in them.
    make_parent_folders(host_path(path));
    SafeSave save;
    FILE *file = safe_save_open(save, path);
    if (!file)
        return game_not_saved(path, save.error);

    char preview[1200];
    std::snprintf(preview, sizeof preview, "%s%s.tga", save_dir, name);
    BITMAP *picture = create_bitmap_ex(32, 320, 200);
    if (!picture)
        fatal_error("Error creating preview picture for saved game");
    clear_to_colour(picture, make_colour(0, 0, 0, 255));
    // Falls back on Allegro's built-in font when no large font is loaded.
    draw_text_centred(picture, large_font ? large_font : font, 160, 100, make_colour(255, 0, 0, 255), "%s",
                      "Not supported yet");

    // The sector where the camera entity really is, numbered as it is written.
    int camera_sector = 0;
    {
        // Counts live sectors in the same way as the writing loop below, so a camera in the second
        // live sector gives 1, the number in its "sector_1_" keys. If the camera is found nowhere,
        // 0 is written.
        int s = 0;
        sector_list.reset_cursor();
        while (Sector *sector = sector_list.next_live()) {
            for (int e = 0; Entity *entity = sector->entities.at(e); e++)
                if (entity == camera_entity)
                    camera_sector = s;
            s++;
        }
    }

    SaveWriter out(file);
    out.text("preview", preview);
    out.integer("map_type", map_type);
    out.integer("current_scene", current_scene);
    out.integer("mixing_start", mixing_start);
    out.integer("mixing_end", mixing_end);
    out.real("mixing_likeliness", mixing_likeliness);
    out.real("far_plane", far_plane);
    out.integer("camera_sector", camera_sector);
    out.text("music", map_music);
    out.integer("skybox", skybox_on ? 1 : 0);
    if (skybox_on)
        for (int i = 0; i < 6; i++)
            out.text(numbered("skybox_", i, "_texture"), skybox_faces[i].texture ? skybox_faces[i].texture->get_key() : "");

    // Live events are numbered from 0 without gaps, whatever was removed during play. The total is
    // known only after the loop, so no_events follows the events.
    int events = 0;
    map_event_list.reset_cursor();
    while (MapEvent *event = map_event_list.next_live()) {
        std::string prefix = numbered("event_", events++, "_");
        out.integer(prefix + "type", event->type);
        out.integer(prefix + "special_id", event->special_id);
        out.integer(prefix + "param_a", event->specials.a);
        out.integer(prefix + "param_b", event->specials.b);
        out.text_if_set(prefix + "param_c", event->specials.c);
        out.text_if_set(prefix + "param_d", event->specials.d);
    }
    out.integer("no_events", events);

    int sectors = 0;
    sector_list.reset_cursor();
    while (Sector *sector = sector_list.next_live()) {
        std::string sector_prefix = numbered("sector_", sectors++, "_");
        out.integer(sector_prefix + "r", sector->ambient.red);
        out.integer(sector_prefix + "g", sector->ambient.green);
        out.integer(sector_prefix + "b", sector->ambient.blue);
        int entities = 0;
        sector->entities.reset_cursor();
        while (Entity *entity = sector->entities.next_live()) {
            // Must come before entities is raised for this entity: as the third live one it is
            // written as 2, and its own keys begin with "entity_2_".
            if (entity == camera_entity)
                out.integer("camera_entity", entities);
            std::string p = sector_prefix + numbered("entity_", entities++, "_");
            out.integer(p + "entity_type", entity->entity_type);
            out.integer(p + "team_id", entity->team_id);
            // An entity that runs no controller comes back without one.
            out.real(p + "player_type", entity->get_controller() ? entity->player_type : 2);
            out.real(p + "type_id", entity->type ? entity->type->type_id : 0);
            const char *link = "";
            // The link is what Entity::load hands on: a sprite's key for entity type 1, otherwise
            // the model's file name. With neither, an empty link is written.
            if (entity->entity_type == 1 && entity->sprite_visual && entity->sprite_visual->sprite)
                link = entity->sprite_visual->sprite->get_key();
            else if (entity->model && entity->model->get_file_name())
                link = entity->model->get_file_name();
            out.text(p + "link", link);
            out.real(p + "x", entity->position.x);
            out.real(p + "y", entity->position.y);
            out.real(p + "z", entity->position.z);
            out.integer(p + "special_a", entity->specials.a);
            out.integer(p + "special_b", entity->specials.b);
            out.text_if_set(p + "special_c", entity->specials.c);
            out.text_if_set(p + "special_d", entity->specials.d);
            const Orientation &o = entity->orientation;
            const Vector3 *axes[3] = {&o.right, &o.up, &o.front};
            // Joined with x, y or z these give keys such as "right_d_x", the names Entity::load
            // reads.
            const char *names[3] = {"right_d_", "up_d_", "front_d_"};
            for (int a = 0; a < 3; a++) {
                out.real(p + names[a] + "x", axes[a]->x);
                out.real(p + names[a] + "y", axes[a]->y);
                out.real(p + names[a] + "z", axes[a]->z);
            }
            out.real(p + "speed", entity->speed);
            out.integer(p + "health", entity->health);
            out.integer(p + "shield", entity->shield);
            int slots = 0;
            entity->weapon_slots.reset_cursor();
            while (WeaponSlot *slot = entity->weapon_slots.next_live()) {
                // The full key runs through all levels, for example
                // "sector_0_entity_2_weapons_1_id".
                out.text(p + numbered("weapons_", slots, "_id"), slot->get_key());
                out.integer(p + numbered("weapons_", slots, "_ammo"), slot->ammo);
                slots++;
            }
            out.integer(p + "no_weapons", slots);
        }
        // Sector::load looks for exactly this spelling.
        out.integer(sector_prefix + "no_entitys", entities);

        int lights = 0;
        sector->spotlights.reset_cursor();
        while (Spotlight *light = sector->spotlights.next_live()) {
            std::string p = sector_prefix + numbered("spotlight_", lights++, "_");
            out.real(p + "x", light->position.x);
            out.real(p + "y", light->position.y);
            out.real(p + "z", light->position.z);
            out.real(p + "d_x", light->direction.x);
            out.real(p + "d_y", light->direction.y);
            out.real(p + "d_z", light->direction.z);
            out.real(p + "r", light->colour.red);
            out.real(p + "g", light->colour.green);
            out.real(p + "b", light->colour.blue);
            out.integer(p + "coverance", light->coverance);
            // Written as a whole number because Spotlight::load reads an integer.
            out.integer(p + "brightness", float_to_int32(light->brightness));
        }
        out.integer(sector_prefix + "no_spotlights", lights);

        int portals = 0;
        sector->portals.reset_cursor();
        while (Portal *portal = sector->portals.next_live()) {
            std::string p = sector_prefix + numbered("portal_", portals++, "_");
            out.integer(p + "target_sector", portal->target_sector);
            out.integer(p + "target_portal", portal->target_portal);
            out.integer(p + "target_reversed", portal->target_reversed ? 1 : 0);
            out.integer(p + "open", portal->open ? 1 : 0);
            for (int i = 0; i < 4; i++) {
                // An empty prefix gives "2_x" for the third corner, the key Portal::load builds.
                out.integer(p + numbered("", i, "_x"), float_to_int32(portal->corners[i].x));
                out.integer(p + numbered("", i, "_y"), float_to_int32(portal->corners[i].y));
                out.integer(p + numbered("", i, "_z"), float_to_int32(portal->corners[i].z));
            }
        }
        out.integer(sector_prefix + "no_portals", portals);
    }
    out.integer("no_sectors", sectors);

    bool written = safe_save_close(save, file);
    make_parent_folders(host_path(preview));
    // The preview is attempted only when the game file itself was written.
    bool preview_written = written && save_bitmap_file(preview, picture);
    destroy_bitmap(picture);
    // Given false, the commit leaves the old game in place. An empty error text then means that
    // the preview was what failed.
    if (!safe_save_commit(save, written && preview_written))
        return game_not_saved(path, save.error.empty() ? "its preview picture was not written" : save.error);
    // Only a new name needs an entry. It comes after the commit, so the catalogue does not list a
    // game whose file was never finished; if the entry fails, the file exists but is not listed.
    if (!registered && !cat_file_write_string(catalogue, name, path))
        return game_not_saved(path, "the saves catalogue was not written");
    return true;
}
