/*
 * Reads the records that make up a world from key-value files and frees them again. Loading runs
 * downward: a sector loads its entities, spotlights and portals, and an entity pulls in its type,
 * its visual and its weapon slots. Types, weapons and sprites sit in global lists keyed by text,
 * so entities that name the same one share it and hold only pointers. Each load method first calls
 * begin_load and stops if that returns false; after it, the values are read through the record's
 * own file and key.
 */
#include "world/records.h"

#include "core/catalogue.h"
#include "core/host_path.h"
#include "core/numbers.h"
#include "core/text.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "sound/sounds.h"
#include "world/world.h"

#include <allegro.h>
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>

BlockList<Sector, 100> sector_list;
// Types and weapons are not touched by clear_level, so they stay from map to map, while sectors,
// sprites and events go with the level.
BlockList<EntityType, 100> entity_type_list;
BlockList<Weapon, 30> weapon_list;
BlockList<Sprite, 200> sprite_list;
BlockList<MapEvent, 200> map_event_list;

// Unlike clear_level, this does not reset camera_entity, target_entity or the skybox faces, so
// nothing may use them afterwards.
void free_world_lists()
{
    sector_list.destroy_all();
    texture_list.destroy_all();
    sprite_list.destroy_all();
    weapon_list.destroy_all();
    map_event_list.destroy_all();
}

namespace {

// The order is that of the actions array: Entity::load stores the text of action_keys[i] in
// actions[i], so the two must be changed together.
const char *const action_keys[entity_action_count] = {"action_collision", "action_creation", "action_damaged",
                                                       "action_death",     "action_weapon",   "action_jump"};

// "number" keys: read as floats and truncated toward zero.
int32_t prefixed_number(const char *file, const char *prefix, const char *key)
{
    return float_to_int32(cat_prefixed_float(file, prefix, key));
}

// Keeps the low eight bits: 255 stays 255, 256 becomes 0 and -1 becomes 255.
uint8_t colour_byte(int32_t value) { return static_cast<uint8_t>(value); }

void read_text(char *field, int size, const char *file, const char *prefix, const char *key)
{
    copy_text(field, cat_prefixed_string(file, prefix, key), size);
}

// A prefix joined with a numbered part, e.g. "sector_0_" + "entity_" + 3 + "_".
void numbered_prefix(char *out, int size, const char *prefix, const char *part, int number)
{
    std::snprintf(out, size, "%s%s%d_", prefix, part, number);
}

// The name serves both as the key in sprite_list and as the entry under the sprite definitions.
// The list owns the result, so callers must not delete it, and the pointer is good only until the
// list is emptied.
Sprite *load_sprite(const char *name)
{
    char sprite_name[512];
    copy_text(sprite_name, name, sizeof sprite_name);
    Sprite *sprite = sprite_list.find_or_create(sprite_name);
    char file[512];
    copy_text(file, cat_string("sprites", "defs", sprite_name), sizeof file);
    sprite->load("", file, sprite_name);
    return sprite;
}

}  // namespace

// ---- EntityType -------------------------------------------------------------

EntityType::EntityType()
{
    // -1 marks the end of the weapon ids, so a type that has not been loaded counts as having no
    // weapons.
    for (int32_t &id : weapon_ids)
        id = -1;
}

void EntityType::load(const char *prefix, const char *file_name, const char *key_text)
{
    if (!begin_load(file_name, key_text))
        return;
    const char *f = file;
    set_name(cat_prefixed_string(f, prefix, "identifier"));
    initial_health = cat_prefixed_int(f, prefix, "initial_health");
    species = cat_prefixed_int(f, prefix, "species");
    acceleration = static_cast<float>(cat_prefixed_int(f, prefix, "acceleration"));
    max_speed = cat_prefixed_float(f, prefix, "max_speed");
    initial_shield = cat_prefixed_int(f, prefix, "initial_shield");
    shield_modulus = cat_prefixed_float(f, prefix, "shield_modulus");
    health_regen_modulus = cat_prefixed_float(f, prefix, "health_regen_modulus");
    shield_regen_modulus = cat_prefixed_float(f, prefix, "shield_regen_modulus");
    read_text(shield_sprite, sizeof shield_sprite, f, prefix, "shield_sprite");
    read_text(explosion_sprite, sizeof explosion_sprite, f, prefix, "explosion_sprite");
    read_text(sound_shields_down, sizeof sound_shields_down, f, prefix, "sound_shields_down");
    read_text(sound_tractor_beam, sizeof sound_tractor_beam, f, prefix, "sound_tractor_beam");
    read_text(sound_cloak, sizeof sound_cloak, f, prefix, "sound_cloak");
    read_text(sound_decloak, sizeof sound_decloak, f, prefix, "sound_decloak");
    // The key is the type's number as text: "7" gives 7. save_game writes this number for each
    // entity so that the same type is found again.
    type_id = text_to_int(key);

    // The sprites and sounds are fetched now, not at their first use in play. The returned pointer
    // can be dropped, since the sprite stays in sprite_list under its name.
    if (explosion_sprite[0])
        load_sprite(explosion_sprite);
    if (shield_sprite[0])
        load_sprite(shield_sprite);
    for (const char *sound : {sound_shields_down, sound_tractor_beam, sound_cloak, sound_decloak})
        get_sound(sound);

    // The table holds ten ids and the end mark.
    int32_t count = cat_prefixed_int(f, prefix, "no_weapons");
    // A negative count would put the end mark in front of the array.
    if (count < 0)
        count = 0;
    if (count > max_type_weapons)
        count = max_type_weapons;
    char weapon_key[64];
    for (int i = 0; i < count; i++) {
        std::snprintf(weapon_key, sizeof weapon_key, "weapon_%d", i);
        weapon_ids[i] = cat_prefixed_int(f, prefix, weapon_key);
    }
    // With three weapons the mark goes to index 3; with the full ten it takes the last place,
    // index 10.
    weapon_ids[count] = -1;

    char axis_key[64];
    // All ten hardpoints are read, under keys such as "hardpoint_3_y". The pointers to x, y and z
    // let one inner loop fill the three values.
    for (int i = 0; i < 10; i++) {
        float *axes[3] = {&hardpoints[i].x, &hardpoints[i].y, &hardpoints[i].z};
        const char *names[3] = {"x", "y", "z"};
        for (int a = 0; a < 3; a++) {
            std::snprintf(axis_key, sizeof axis_key, "hardpoint_%d_%s", i, names[a]);
            *axes[a] = cat_prefixed_float(f, prefix, axis_key);
        }
    }
}

// ---- Sprite and its visual ----------------------------------------------------

void Sprite::load(const char *prefix, const char *file_name, const char *key_text)
{
    if (!begin_load(file_name, key_text))
        return;
    const char *f = file;
    set_name(cat_prefixed_string(f, prefix, "identifier"));
    width = cat_prefixed_float(f, prefix, "width");
    sprite_type = cat_prefixed_int(f, prefix, "sprite_type");
    // The file states the opposite of the field: only a non_solid of exactly 1 makes the sprite
    // passable, and any other value leaves it solid.
    solid = cat_prefixed_int(f, prefix, "non_solid") == 1 ? 0 : 1;
    // The sprite's key is also the name of its texture.
    texture = get_texture(key);
    // A sprite without a width takes that of its first frame, one unit per pixel: a 64-pixel
    // picture gives 64.
    if (width == 0 && texture->frames[0])
        width = static_cast<float>(texture->frames[0]->w);
}

// The sprite has to be set before the last two steps, which take the radius and the name from it.
void SpriteInstance::set_up(const char *sprite_name)
{
    char name_copy[512];
    copy_text(name_copy, sprite_name, sizeof name_copy);
    set_file_name(cat_string("sprites", "defs", name_copy));
    sprite = load_sprite(name_copy);
    calculate_radius();
    set_name(sprite->get_name());
}

// Gives the visual a box with the picture's proportions and the sprite's width. Width 10 with a 64
// by 32 picture gives a height of 10 * 32 / 64 = 5 and a radius of sqrt(100 + 25 + 100) = 15.
// Without a usable picture the height equals the width, and without a sprite everything is 0.
void SpriteInstance::calculate_radius()
{
    float w = sprite ? sprite->width : 0;
    BITMAP *picture = sprite && sprite->texture ? sprite->texture->frames[0] : nullptr;
    float y = picture && picture->w > 0 ? w * picture->h / picture->w : w;
    extent_x = extent_z = w;
    extent_y = y;
    double ww = w, yy = y;
    radius = static_cast<float>(std::sqrt(ww * ww + yy * yy + ww * ww));
}

// Only forgets the sprite, which belongs to sprite_list and may be shown by other entities.
void SpriteInstance::release()
{
    Component3D::release();
    sprite = nullptr;
}

// ---- Controllers --------------------------------------------------------------

void Controller::think(Entity *) { fatal_error("This should not happen\n"); }

// Leaves the entity alone, where the base version would end in a fatal error.
void PassiveController::think(Entity *) {}

// ---- Weapons ------------------------------------------------------------------

Weapon::~Weapon()
{
    // The overlay is the weapon's own bitmap, made in load; weapons without one keep null here.
    if (overlay) {
        destroy_bitmap(overlay);
        overlay = nullptr;
    }
}

void Weapon::load(const char *prefix, const char *file_name, const char *key_text)
{
    if (!begin_load(file_name, key_text))
        return;
    const char *f = file;
    set_name(cat_prefixed_string(f, prefix, "identifier"));
    type = cat_prefixed_int(f, prefix, "type");
    read_text(sound_launch_projectile, sizeof sound_launch_projectile, f, prefix, "sound_launch_projectile");
    get_sound(sound_launch_projectile);
    char overlay_name[512];
    copy_text(overlay_name, cat_prefixed_string(f, prefix, "overlay_picture"), sizeof overlay_name);
    // An empty name means no overlay, but a name whose picture cannot be loaded is fatal.
    if (overlay_name[0]) {
        overlay = load_bitmap32(cat_string("other", overlay_name));
        if (!overlay)
            fatal_error("Weapon overlay picture missing");
        apply_colour_key(overlay);
    }
    initial_ammo = cat_prefixed_int(f, prefix, "initial_ammo");
    reload_time = cat_prefixed_int(f, prefix, "reload_time");
    keyboard_id = cat_prefixed_int(f, prefix, "keyboard_id");
    associated_hardpoint = cat_prefixed_int(f, prefix, "associated_hardpoint");
    // Only type 0 reads a projectile sprite.
    if (type == 0) {
        read_text(projectile_sprite, sizeof projectile_sprite, f, prefix, "projectile_sprite");
        if (projectile_sprite[0])
            load_sprite(projectile_sprite);
    }
    // Type 1 is the beam and does damage over time; every other type, not only 0, reads a damage
    // for each hit.
    if (type == 1) {
        read_text(beam_picture, sizeof beam_picture, f, prefix, "beam_picture");
        read_text(beam_end_picture, sizeof beam_end_picture, f, prefix, "beam_end_picture");
        damage_per_second = cat_prefixed_int(f, prefix, "damage_per_second");
        beam_existlength = cat_prefixed_float(f, prefix, "beam_existlength");
    } else {
        damage_per_hit = cat_prefixed_int(f, prefix, "damage_per_hit");
    }
}

// The slot holds what differs between owners, the ammo, and points to the shared weapon for the
// rest.
void WeaponSlot::load(const char *prefix, const char *file_name, const char *key_text)
{
    if (!begin_load(file_name, key_text))
        return;
    weapon = weapon_list.find_or_create(key);
    // Must run before the next two lines, which copy the ammo and the name from the weapon.
    weapon->load(prefix, file, key);
    ammo = weapon->initial_ammo;
    set_name(weapon->get_name());
}

// ---- Entities -----------------------------------------------------------------

Entity::~Entity()
{
    weapon_slots.destroy_all();
    if (sprite_visual) {
        // Released before it is deleted, so that the visual lets go of the shared sprite first.
        sprite_visual->release();
        delete sprite_visual;
        sprite_visual = nullptr;
    }
    if (model) {
        model->clear();
        if (model->user_count == 1)
            delete model;
        model = nullptr;
    }
    // Entity::load creates one of the two and the other stays null, which delete accepts.
    delete passive_controller;
    delete player_controller;
    passive_controller = player_controller = nullptr;
    for (char *&action : actions) {
        delete[] action;
        action = nullptr;
    }
}

// Null is possible: only entity types 0 and 1 are given a visual by load, so callers must check.
Component3D *Entity::get_visual() const
{
    if (entity_type == 1)
        return sprite_visual;
    return model;
}

// player_type 0 gives the passive controller, 2 gives none and anything else the player's. For 2
// load still creates a PlayerController, which is never handed out here but is freed with the
// entity. save_game relies on the null to write 2.
Controller *Entity::get_controller() const
{
    if (player_type == 0)
        return passive_controller;
    if (player_type == 2)
        return nullptr;
    return player_controller;
}

// The type's values come first and the map's own are laid over them, so the type must be loaded
// before health, shield and weapons are settled.
void Entity::load(const char *prefix, const char *file_name, const char *key_text)
{
    if (!begin_load(file_name, key_text))
        return;
    const char *f = file;
    char pre[512];
    copy_text(pre, prefix, sizeof pre);

    entity_type = cat_prefixed_int(f, pre, "entity_type");
    char link[512];
    copy_text(link, cat_prefixed_string(f, pre, "link"), sizeof link);
    int32_t id = cat_prefixed_int(f, pre, "type_id");
    char id_text[32];
    // The number is turned back into plain decimal text, which serves as the key in
    // entity_type_list and as the name under "types".
    std::snprintf(id_text, sizeof id_text, "%d", id);
    type = entity_type_list.find_or_create(id_text);
    char type_file[512];
    copy_text(type_file, cat_string("types", id_text), sizeof type_file);
    type->load("", type_file, id_text);
    health = type->initial_health;
    shield = type->initial_shield;

    if (entity_type == 1) {
        sprite_visual = new SpriteInstance;
        sprite_visual->set_up(link);
    } else if (entity_type == 0) {
        trace_resolved_path("Model", resolve_object_path(link).c_str());
        model = new Object3D;
        model->load(link, "");
        // A model named "?" takes the name of its entity type, and the entity then takes over that
        // name below.
        if (model->get_name() && std::strcmp(model->get_name(), "?") == 0)
            model->set_name(type->get_name());
    }
    // An entity of any other kind has no visual.
    if (Component3D *visual = get_visual())
        set_name(visual->get_name() ? visual->get_name() : "?");

    position = Vector3(cat_prefixed_float(f, pre, "x"), cat_prefixed_float(f, pre, "y"), cat_prefixed_float(f, pre, "z"));
    struct Axis {
        Vector3 *axis;
        const char *keys[3];
        Vector3 fallback;
    } axes[3] = {
        {&orientation.front, {"front_d_x", "front_d_y", "front_d_z"}, Vector3(0, 0, 1)},
        {&orientation.up, {"up_d_x", "up_d_y", "up_d_z"}, Vector3(0, 1, 0)},
        {&orientation.right, {"right_d_x", "right_d_y", "right_d_z"}, Vector3(1, 0, 0)},
    };
    for (Axis &a : axes) {
        Vector3 v(cat_prefixed_float(f, pre, a.keys[0]), cat_prefixed_float(f, pre, a.keys[1]),
                  cat_prefixed_float(f, pre, a.keys[2]));
        // An axis that is all zero has no direction and cannot be normalised, so it falls back to
        // the world axis. An entity with no axes given therefore stands unrotated. Other lengths
        // are allowed: (0, 0, 2) becomes (0, 0, 1).
        if (v.x == 0 && v.y == 0 && v.z == 0)
            v = a.fallback;
        *a.axis = v.normalise();
    }
    // Comes after the loop because it works from the three finished axes.
    orientation.to_matrix();

    team_id = cat_prefixed_int(f, pre, "team_id");
    player_type = cat_prefixed_int(f, pre, "player_type");
    if (player_type == 0)
        passive_controller = new PassiveController;
    else
        player_controller = new PlayerController;
    specials.a = cat_prefixed_int(f, pre, "special_a");
    specials.b = cat_prefixed_int(f, pre, "special_b");
    set_special_c(cat_prefixed_string(f, pre, "special_c"));
    set_special_d(cat_prefixed_string(f, pre, "special_d"));
    for (int i = 0; i < entity_action_count; i++)
        replace_heap_text(actions[i], cat_prefixed_string(f, pre, action_keys[i]));

    // Zero counts as "not given": with an initial_health of 100, a map value of 0 leaves 100 and a
    // value of 40 replaces it. Shield, speed and ammo follow the same rule.
    if (int32_t value = cat_prefixed_int(f, pre, "health"))
        health = value;
    if (int32_t value = cat_prefixed_int(f, pre, "shield"))
        shield = value;
    // Only the whole part is used: 2.9 gives 2, while 0.5 gives 0 and so leaves the speed
    // unchanged.
    if (int32_t value = prefixed_number(f, pre, "speed"))
        speed = static_cast<float>(value);

    // A count other than zero means the map's list replaces the type's weapons entirely; with zero
    // the type's ids are used up to the -1. A negative count gives no weapons at all, because the
    // loop ends at once.
    int32_t map_weapons = cat_prefixed_int(f, pre, "no_weapons");
    char weapon_key[64], weapon_id[512], weapon_file[512];
    for (int i = 0;; i++) {
        if (map_weapons != 0) {
            // Ids that repeat share one slot, so the count alone could run on for
            // ever: one id more than the slots can hold is enough to overflow them.
            if (i >= map_weapons || i > weapon_slots.capacity)
                break;
            std::snprintf(weapon_key, sizeof weapon_key, "weapons_%d_id", i);
            copy_text(weapon_id, cat_prefixed_string(f, pre, weapon_key), sizeof weapon_id);
        } else {
            // The index is tested before the array is read, so the loop ends even without an end
            // mark among the ids.
            if (i >= max_type_weapons || type->weapon_ids[i] == -1)
                break;
            std::snprintf(weapon_id, sizeof weapon_id, "%d", type->weapon_ids[i]);
        }
        // Slots are keyed by weapon id, so an entity has at most one slot for each weapon.
        WeaponSlot *slot = weapon_slots.find_or_create(weapon_id);
        copy_text(weapon_file, cat_string("weapons", weapon_id), sizeof weapon_file);
        slot->load("", weapon_file, weapon_id);
        std::snprintf(weapon_key, sizeof weapon_key, "weapons_%d_ammo", i);
        // The ammo key goes by position in the list and is read for the type's weapons too, so a
        // map can change the ammo alone. It has to follow slot->load, which sets the initial
        // amount.
        if (int32_t ammo = cat_prefixed_int(f, pre, weapon_key))
            slot->ammo = ammo;
    }
}

// ---- Portals, spotlights, events and sectors -------------------------------------

Portal::Portal()
{
    // Until load fills in the corners, the portal is a unit square: x from -0.5 to 0.5, y from 0
    // to 1, flat at z = 0.
    corners[0].set(0.5f, 0, 0);
    corners[1].set(-0.5f, 0, 0);
    corners[2].set(-0.5f, 1, 0);
    corners[3].set(0.5f, 1, 0);
}

void Portal::load(const char *prefix, const char *file_name, const char *key_text)
{
    if (!begin_load(file_name, key_text))
        return;
    const char *f = file;
    target_portal = cat_prefixed_int(f, prefix, "target_portal");
    target_sector = cat_prefixed_int(f, prefix, "target_sector");
    target_reversed = cat_prefixed_int(f, prefix, "target_reversed") != 0;
    open = cat_prefixed_int(f, prefix, "open") != 0;
    char corner_key[64];
    for (int i = 0; i < 4; i++) {
        float *values[3] = {&corners[i].x, &corners[i].y, &corners[i].z};
        const char *names[3] = {"x", "y", "z"};
        for (int a = 0; a < 3; a++) {
            // Gives "2_y" for the height of the third corner, which follows the portal's own
            // prefix.
            std::snprintf(corner_key, sizeof corner_key, "%d_%s", i, names[a]);
            *values[a] = cat_prefixed_float(f, prefix, corner_key);
        }
    }
}

void Spotlight::load(const char *prefix, const char *file_name, const char *key_text)
{
    if (!begin_load(file_name, key_text))
        return;
    const char *f = file;
    coverance = cat_prefixed_int(f, prefix, "coverance");
    brightness = static_cast<float>(cat_prefixed_int(f, prefix, "brightness"));
    // Colours are read as floats and cut to a byte, which suits the "255.000000" form that
    // save_game writes.
    colour.red = colour_byte(prefixed_number(f, prefix, "r"));
    colour.green = colour_byte(prefixed_number(f, prefix, "g"));
    colour.blue = colour_byte(prefixed_number(f, prefix, "b"));
    position = Vector3(cat_prefixed_float(f, prefix, "x"), cat_prefixed_float(f, prefix, "y"),
                       cat_prefixed_float(f, prefix, "z"));
    // Kept at the length given in the file; unlike an entity's axes it is not normalised here.
    direction = Vector3(cat_prefixed_float(f, prefix, "d_x"), cat_prefixed_float(f, prefix, "d_y"),
                        cat_prefixed_float(f, prefix, "d_z"));
}

void MapEvent::load(const char *prefix, const char *file_name, const char *key_text)
{
    if (!begin_load(file_name, key_text))
        return;
    const char *f = file;
    type = cat_prefixed_int(f, prefix, "type");
    special_id = cat_prefixed_int(f, prefix, "special_id");
    // In the file an event's values are called param_a to param_d, where entities use special_a to
    // special_d; both end up in specials.
    specials.a = cat_prefixed_int(f, prefix, "param_a");
    specials.b = cat_prefixed_int(f, prefix, "param_b");
    set_special_c(cat_prefixed_string(f, prefix, "param_c"));
    set_special_d(cat_prefixed_string(f, prefix, "param_d"));
}

Sector::~Sector()
{
    entities.destroy_all();
    portals.destroy_all();
    spotlights.destroy_all();
    // The sector owns these polygons and vertices. Unused places may stay null, since deleting
    // null does nothing.
    for (Polygon3D *&polygon : dump_polygons) {
        delete polygon;
        polygon = nullptr;
    }
    for (Vertex3D *&vertex : dump_vertices) {
        delete vertex;
        vertex = nullptr;
    }
}

// Reads the three counts and then loads each child under its own prefix. A count of zero or less
// simply adds no children.
void Sector::load(const char *prefix, const char *file_name, const char *key_text)
{
    if (!begin_load(file_name, key_text))
        return;
    const char *f = file;
    // child is larger than pre so that the longest prefix still has room for a part such as
    // "spotlight_", a number and the final "_".
    char pre[512], child[600], index[32];
    copy_text(pre, prefix, sizeof pre);
    int32_t entity_count = cat_prefixed_int(f, pre, "no_entitys");
    int32_t spotlight_count = cat_prefixed_int(f, pre, "no_spotlights");
    int32_t portal_count = cat_prefixed_int(f, pre, "no_portals");
    for (int e = 0; e < entity_count; e++) {
        numbered_prefix(child, sizeof child, pre, "entity_", e);
        std::snprintf(index, sizeof index, "%d", e);
        // The index text becomes the entity's key, and load_map finds the camera entity by it.
        entities.add_new()->load(child, f, index);
    }
    for (int l = 0; l < spotlight_count; l++) {
        numbered_prefix(child, sizeof child, pre, "spotlight_", l);
        std::snprintf(index, sizeof index, "%d", l);
        spotlights.add_new()->load(child, f, index);
    }
    for (int p = 0; p < portal_count; p++) {
        numbered_prefix(child, sizeof child, pre, "portal_", p);
        std::snprintf(index, sizeof index, "%d", p);
        portals.add_new()->load(child, f, index);
    }
    ambient.red = colour_byte(prefixed_number(f, pre, "r"));
    ambient.green = colour_byte(prefixed_number(f, pre, "g"));
    ambient.blue = colour_byte(prefixed_number(f, pre, "b"));
}
