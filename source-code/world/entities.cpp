// Entity simulation: movement with collision, damage and shields, weapons
// (projectiles and beams) and the controllers that steer entities.
#include "world/records.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/numbers.h"
#include "core/text.h"
#include "graphics/display.h"
#include "graphics/pointer.h"
#include "platform/collision.h"
#include "platform/input.h"
#include "sound/sounds.h"
#include "world/game.h"
#include "world/game_loop.h"

#include <allegro.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// One probe serves every beam: update_beam() aims it afresh for each beam and frame, and move()
// recognises it by its address.
Entity beam_probe;

namespace {

// Turn amounts per second; each turn method multiplies them by frame_time, so at 0.1 s a plain
// turn is 2.2.
const float turn_rate = 22.0f, fast_turn_rate = 44.0f;

int type_id_of(const Entity *entity) { return entity->type ? entity->type->type_id : 0; }

// An entity without a visual counts as radius 1, so the collision tests and the effects still have
// a size to work with.
float visual_radius(const Entity *entity)
{
    const Component3D *visual = entity->get_visual();
    return visual ? visual->radius : 1.0f;
}

// Null is a normal answer here: find_collision() then falls back to a sphere or box test.
CollisionModel3D *collision_model_of(const Entity *entity)
{
    const Component3D *visual = entity->get_visual();
    return visual ? visual->collision_model : nullptr;
}

// A hardpoint of the shooter's type turned by its orientation; an index outside
// the table mounts at the shooter's centre.
Vector3 mount_offset(Entity *shooter, int32_t hardpoint)
{
    Vector3 offset;
    if (shooter->type && hardpoint >= 0 && hardpoint < type_hardpoints) {
        const Vertex3D &h = shooter->type->hardpoints[hardpoint];
        offset = Vector3(h.x, h.y, h.z);
    }
    // Only the rotation is applied, in place; callers add the shooter's position themselves.
    shooter->orientation.to_matrix().transform_vector(offset);
    return offset;
}

// An effect shows a sprite where something happened: no collision, its sprite
// as wide as the victim.
Entity *spawn_effect(Entity *victim, const char *sprite_name, const Vector3 &at)
{
    if (!sprite_name[0])
        return nullptr;  // a type without that sprite shows nothing
    Sector *sector = sector_list.get_or_create(victim->sector);
    Entity *effect = sector->add_sprite_entity(sprite_name);
    effect->position = at;
    effect->orientation = victim->orientation;
    effect->owner = victim;
    // update() ends an animated effect only when entity_type is 1, so without this the sprite
    // would stay after its last frame.
    effect->entity_type = 1;
    effect->collision = 0;
    effect->sector = victim->sector;
    if (effect->sprite_visual && effect->sprite_visual->sprite) {
        // The width is set before calculate_radius() so that the radius is worked out for the new
        // size.
        effect->sprite_visual->sprite->width = visual_radius(victim);
        effect->sprite_visual->calculate_radius();
    }
    return effect;
}

// Death is only a flag here. The record stays in its list until purge_the_dead() runs at the end
// of the frame, so pointers held during the update remain usable. The target is dropped at once.
void mark_dead(Entity *entity)
{
    entity->dead = 1;
    if (target_entity == entity)
        target_entity = nullptr;
}

}  // namespace

// The position is a parameter so that find_collision() can place an entity where it would be after
// a step it has not taken yet.
Matrix4 Entity::placement(const Vector3 &at) const
{
    Matrix4 matrix;
    matrix.from_axes(orientation.right, orientation.up, orientation.front, nullptr);
    matrix.translate_by(at);
    return matrix;
}

// ---- Turns, speed and stance --------------------------------------------------

void Entity::yaw_left() { orientation.rotate_about_vertical(-turn_rate * frame_time); }
void Entity::yaw_right() { orientation.rotate_about_vertical(turn_rate * frame_time); }
void Entity::pitch_up() { orientation.rotate_about_right(-turn_rate * frame_time); }
void Entity::pitch_down() { orientation.rotate_about_right(turn_rate * frame_time); }
void Entity::yaw_left_fast() { orientation.rotate_about_vertical(-fast_turn_rate * frame_time); }
void Entity::yaw_right_fast() { orientation.rotate_about_vertical(fast_turn_rate * frame_time); }
void Entity::pitch_up_fast() { orientation.rotate_about_right(-fast_turn_rate * frame_time); }
void Entity::pitch_down_fast() { orientation.rotate_about_right(fast_turn_rate * frame_time); }
void Entity::roll_plus_fast() { orientation.rotate_about_front(fast_turn_rate * frame_time); }
void Entity::roll_minus_fast() { orientation.rotate_about_front(-fast_turn_rate * frame_time); }

// The step is added only if it fits whole, so speed never passes the maximum here. With a maximum
// of 10 and a change of 0.3, a speed of 9.8 stays as it is. An entity without a type has both at 0
// and gains nothing.
void Entity::accelerate()
{
    float max_speed = type ? type->max_speed : 0, change = (type ? type->acceleration : 0) * frame_time;
    if (speed <= max_speed - change)
        speed += change;
}

// Mirrors accelerate() and carries on through zero into reverse: with a maximum of 10 and a change
// of 0.3 it stops subtracting once speed is below -9.7.
void Entity::decelerate()
{
    float max_speed = type ? type->max_speed : 0, change = (type ? type->acceleration : 0) * frame_time;
    if (speed >= -(max_speed - change))
        speed -= change;
}

void Entity::full_speed() { speed = type ? type->max_speed : 0; }
void Entity::full_reverse() { speed = type ? -type->max_speed : 0; }
void Entity::stop() { speed = 0; }
// In first-person maps move() sets speed back to 0, so a walking speed lasts for one move and has
// to be given again for the next step.
void Entity::walk_forward(float factor) { speed = factor * (type ? type->max_speed : 0) * frame_time; }
void Entity::walk_back(float factor) { speed = -((type ? type->max_speed : 0) * factor * frame_time); }
void Entity::jump() { add_velocity(0, 3.6f, 0); }
void Entity::duck() { ducked = 1; }
void Entity::stand_up() { ducked = 0; }

void Entity::add_velocity(float x, float y, float z)
{
    velocity.x += x;
    velocity.y += y;
    velocity.z += z;
}

void Entity::select_slot(int index) { selected_slot = index; }

// Shifts the position directly by n times speed, without frame_time and without find_collision(),
// so nothing blocks it. A negative n goes left.
void Entity::move_along_right(int n)
{
    position.x += n * orientation.right.x * speed;
    position.y += n * orientation.right.y * speed;
    position.z += n * orientation.right.z * speed;
}

void Entity::move_along_up(int n)
{
    position.x += n * orientation.up.x * speed;
    position.y += n * orientation.up.y * speed;
    position.z += n * orientation.up.z * speed;
}

void Entity::move_along_front(int n)
{
    position.x += n * orientation.front.x * speed;
    position.y += n * orientation.front.y * speed;
    position.z += n * orientation.front.z * speed;
}

// ---- The frame's step ---------------------------------------------------------

void Entity::update()
{
    // The order matters: the entity moves first, so its beams start from the new position, and the
    // controller comes last, so its commands take effect in the next frame's move.
    int id = type_id_of(this);
    // For this type specials.a is a lifetime counted in updates: a value of 60 is used up on the
    // 60th.
    if (id == timed_effect_type_id) {
        // An effect made with no lifetime left dies too instead of living for ever.
        specials.a = sub_saturated(specials.a, 1);
        if (specials.a <= 0)
            mark_dead(this);
    } else if (id == animated_effect_type_id && entity_type == 1 && sprite_visual && sprite_visual->sprite &&
               sprite_visual->sprite->texture &&
               sprite_visual->frame >= sprite_visual->sprite->texture->no_frames - 1) {
        // Frames count from 0, so a texture of 8 frames ends the effect when frame 7 is reached.
        mark_dead(this);
    }
    if (map_type == 1)
        velocity.y -= 9.8f * frame_time;
    move();
    regenerate();
    weapon_slots.reset_cursor();
    while (WeaponSlot *slot = weapon_slots.next_live()) {
        // The timer runs on below zero while the weapon is idle; fire() only asks whether it is
        // above 0, and the floor keeps it from falling for ever.
        if (slot->reload_timer > -1000)
            slot->reload_timer -= frame_time;
        // Beams do their work here, frame by frame; update_beam() returns at once when the beam's
        // time has run out.
        if (slot->weapon && slot->weapon->type == 1)
            slot->update_beam(this);
    }
    if (Controller *controller = get_controller())
        controller->think(this);
}

Entity *Entity::move()
{
    // An entity at rest skips the collision test; others can still run into it, as they test
    // against it in their own moves.
    if (speed == 0 && velocity.x == 0 && velocity.y == 0 && velocity.z == 0)
        return nullptr;
    bool editor = run_mode == run_mode_editor;
    // This writes the global, not a copy: in the editor a speed is a distance per call, whatever
    // the frame took.
    if (editor)
        frame_time = 1.0f;
    Vector3 d((orientation.front.x * speed + velocity.x) * frame_time, 0,
              (orientation.front.z * speed + velocity.z) * frame_time);
    // In first-person play d.y stays 0, so looking up or down while walking does not change the
    // height.
    if (map_type == 0 || editor)
        d.y = (orientation.front.y * speed + velocity.y) * frame_time;
    if (editor) {
        // The editor places things freely, so its moves skip the collision test.
        position.x += d.x, position.y += d.y, position.z += d.z;
        return nullptr;
    }
    // A step is taken whole or not at all: on a hit the position stays where it was and the entity
    // struck is returned.
    Entity *hit = find_collision(d.x, d.y, d.z);
    if (hit) {
        velocity = Vector3();
        // The probe deals its damage but is not marked dead, because the next beam uses it again;
        // a projectile is spent by its first hit. For both, specials.a holds the damage, not a
        // lifetime.
        if (this == &beam_probe) {
            hit->take_damage(specials.a, this);
        } else if (type_id_of(this) == projectile_type_id) {
            hit->take_damage(specials.a, this);
            mark_dead(this);
        }
    } else {
        position.x += d.x, position.y += d.y, position.z += d.z;
    }
    // Walking speed is used up by each move, so a walker stops unless the next command sets it
    // again.
    if (map_type == 1)
        speed = 0;
    return hit;
}

// Tests the entity at its position after the step against the others in its sector. It returns the
// first hit in list order, which need not be the nearest one.
Entity *Entity::find_collision(float dx, float dy, float dz)
{
    // An entity with collision off passes through everything, and the loop below skips it as a
    // target too.
    if (!collision)
        return nullptr;
    Sector *sector = sector_list.at(this->sector);
    if (!sector)
        return nullptr;
    Vector3 moved(position.x + dx, position.y + dy, position.z + dz);
    CollisionModel3D *own = collision_model_of(this);
    Matrix4 own_placement = placement(moved);
    // The models have to be placed in the world before they are tested, the mover's once and each
    // other one inside the loop.
    if (own)
        own->setTransform(&own_placement.m[0][0]);
    float own_radius = visual_radius(this);
    for (int i = 0; Entity *other = sector->entities.at(i); i++) {
        // Never its own shots, never the one that fired it.
        if (other == this || other->dead || other->owner == this || other == owner || !other->collision)
            continue;
        CollisionModel3D *theirs = collision_model_of(other);
        Matrix4 their_placement = other->placement(other->position);
        if (theirs)
            theirs->setTransform(&their_placement.m[0][0]);
        float their_radius = visual_radius(other);
        bool hit;
        // The pair gets the finest test its models allow: model against model, model against
        // sphere when only one has a model, and otherwise a plain box test.
        if (own && theirs) {
            hit = own->collision(theirs, -1, 0, &their_placement.m[0][0]);
        } else if (own) {
            const float centre[3] = {other->position.x, other->position.y, other->position.z};
            hit = own->sphereCollision(centre, their_radius);
        } else if (theirs) {
            const float centre[3] = {position.x, position.y, position.z};
            hit = theirs->sphereCollision(centre, own_radius);
        } else {
            // Each axis is compared on its own, so this is a box and not a sphere. Radii 2 and 3
            // give a reach of 5, and an offset of 4 on all three axes hits although the distance
            // is about 6.9.
            float reach = own_radius + their_radius;
            hit = std::fabs(other->position.x - moved.x) < reach && std::fabs(other->position.y - moved.y) < reach &&
                  std::fabs(other->position.z - moved.z) < reach;
        }
        if (hit)
            return other;
    }
    return nullptr;
}

// The shield softens what health loses but itself loses the full damage. With shield 50 of 100, a
// modulus of 80 and 20 damage, the shield is half full and absorbs 40%: health loses 12 and the
// shield drops to 30.
void Entity::take_damage(int32_t damage, Entity *attacker)
{
    int32_t shield_before = shield;
    int32_t loss = damage;
    if (shield != 0 && type) {
        // A type without a shield of its own counts the shield as full; a hit
        // never heals.
        double full = type->initial_shield > 0 ? static_cast<double>(shield) / type->initial_shield : 1.0;
        double kept = damage * (1.0 - type->shield_modulus / 100.0 * full);
        // A modulus and fill that together exceed 100% make kept negative; it then counts as no
        // loss.
        loss = float_to_int32(kept < 0 ? 0 : kept);
    }
    health = sub_saturated(health, loss);
    shield = std::max(sub_saturated(shield, damage), 0);

    // The shield has already been reduced here, so the flash shows only if more than 20 is left
    // after the hit.
    if (shield > 20 && type) {
        // The radius is laid along the attacker's heading and subtracted from the victim's
        // position, which puts the flash on the side facing the attacker. For a victim at z 100
        // with radius 5, hit by one heading along +z, that is z 95.
        Vector3 offset(0, 0, visual_radius(this));
        if (attacker)
            attacker->orientation.to_matrix().transform_vector(offset);
        Vector3 at(position.x - offset.x, position.y - offset.y, position.z - offset.z);
        if (Entity *flash = spawn_effect(this, type->shield_sprite, at)) {
            // Two seconds' worth of updates, such as 60 at 30 frames per second. A rate that is
            // zero, negative or too large to convert gives 60 instead.
            double frames = frames_per_second * 2.0;
            flash->specials.a = frames > 0 && frames < 1e6 ? static_cast<int32_t>(frames) : 60;
        }
    }

    if (health < 1)
        play_sound("snd_fc_smallbang");
    else
        play_sound(concat_int("snd_fc_hit_", random_int(6) - 1, ""));
    // Comparing with the value before the hit plays this sound only for the hit that brings the
    // shield down, not for later ones.
    if (shield < 1 && shield_before > 0 && type)
        play_sound(type->sound_shields_down);

    if (health <= 0) {
        mark_dead(this);
        if (type)
            spawn_effect(this, type->explosion_sprite, position);
    }
}

// The modulus is a percentage of the initial value per second: 5 on an initial 200 adds 1 in a
// frame of 0.1 s. An entity without a type has no initial values and does not recover.
void Entity::regenerate()
{
    if (!type)
        return;
    if (health < type->initial_health)
        health = float_to_int32(health + static_cast<double>(frame_time) * type->health_regen_modulus *
                                             type->initial_health / 100);
    if (shield < type->initial_shield)
        shield = float_to_int32(shield + static_cast<double>(frame_time) * type->shield_regen_modulus *
                                             type->initial_shield / 100);
}

void Entity::fire_selected_weapon()
{
    // The selection is stored unchecked by select_slot(), so it is checked here; a slot that does
    // not exist fires nothing.
    if (selected_slot < 0 || selected_slot >= weapon_slots.count())
        return;
    if (WeaponSlot *slot = weapon_slots.at(selected_slot))
        slot->fire(this);
}

// ---- Weapons ----------------------------------------------------------------

void WeaponSlot::fire(Entity *shooter)
{
    // This limits the rate of fire: the controller calls every frame while the trigger is held,
    // and calls made before the timer has run down do nothing.
    if (!weapon || reload_timer > 0 || ammo <= 0)
        return;
    Vector3 offset = mount_offset(shooter, weapon->associated_hardpoint);
    if (weapon->type == 0) {
        // Without a projectile sprite no shot is made, yet the sound, the reload and the spent
        // round still follow.
        if (weapon->projectile_sprite[0]) {
            Sector *sector = sector_list.get_or_create(shooter->sector);
            Entity *shot = sector->add_sprite_entity(weapon->projectile_sprite);
            // The shooter's own speed is added so that the shot pulls away from it: at speed 10
            // with a maximum of 20 the shot flies at 30.
            shot->speed = shooter->speed + (shooter->type ? shooter->type->max_speed : 0);
            shot->position = Vector3(shooter->position.x + offset.x, shooter->position.y + offset.y,
                                     shooter->position.z + offset.z);
            // The owner link makes find_collision() ignore the pair in both directions; without it
            // a shot could strike its shooter at the hardpoint it leaves from.
            shot->owner = shooter;
            shot->orientation = shooter->orientation;
            shot->sector = shooter->sector;
            // move() reads the damage from here when the projectile hits.
            shot->specials.a = weapon->damage_per_hit;
        }
        play_sound(weapon->sound_launch_projectile);
        reload_timer = static_cast<float>(weapon->reload_time);
        ammo -= 1;
    } else if (weapon->type == 1) {
        // This only starts the beam; update_beam() deals the damage in the frames until beam_time
        // falls below 0.
        beam_time = weapon->beam_existlength;
        play_sound("snd_fc_phasercharge");
        reload_timer = static_cast<float>(weapon->reload_time);
    }
}

void WeaponSlot::update_beam(Entity *shooter)
{
    if (!weapon || beam_time < 0)
        return;
    Vector3 h = mount_offset(shooter, weapon->associated_hardpoint);
    play_sound("snd_fc_phasercontinue");
    beam_time -= frame_time;

    // The loop below walks the probe forward, so each frame has to set it back to the mount.
    beam_probe.position = Vector3(shooter->position.x + h.x, shooter->position.y + h.y, shooter->position.z + h.z);
    beam_probe.owner = shooter;
    beam_probe.orientation = shooter->orientation;
    beam_probe.sector = shooter->sector;
    beam_probe.velocity = Vector3();
    // The damage per second is shared out over frames: 50 per second gives 5 in a frame of 0.1 s.
    beam_probe.specials.a = float_to_int32(static_cast<double>(weapon->damage_per_second) * frame_time);
    // Steps are counted by iteration: in first-person maps each move stops the
    // probe, and counting by its speed would never end.
    int steps = 0;
    Entity *hit = nullptr;
    do {
        // Set again on every pass, because in first-person maps move() leaves the speed at 0 and
        // the probe would stand still.
        beam_probe.speed = 1.0f;
        hit = beam_probe.move();
        steps++;
    } while (steps < 100 && !hit);

    // Keeps the divisions below valid when there is no screen size.
    int w = screen_width(), hgt = screen_height();
    if (w <= 0 || hgt <= 0)
        w = hgt = 1;
    Matrix4 m = shooter->orientation.to_matrix();
    // The mouse's distance from the screen centre tilts the picture: on a screen 600 high, y 150
    // gives 12.5 and the centre gives 0.
    m.rotate_x((static_cast<float>(hgt) / 2 - input_mouse_y()) / hgt * 50.0f);
    m.rotate_y((input_mouse_x() - static_cast<float>(w) / 2) / w * 50.0f * w / hgt);
    m.translate(shooter->position.x + h.x, shooter->position.y + h.y, shooter->position.z + h.z);
    // The picture gets the number of steps the probe took, up to 100 when nothing stopped it.
    sector_list.get_or_create(shooter->sector)->add_dump_polygon(m, static_cast<float>(steps), 5, weapon->beam_picture,
                                                                 weapon->beam_end_picture);
}

// ---- The player's controller --------------------------------------------------

void PlayerController::think(Entity *)
{
    // Commands go to the camera entity and not to the one passed in. Mouse and fire are read as
    // held state every frame; after that at most one key press is handled.
    Entity *camera = camera_entity;
    if (!camera)
        return;
    int w = screen_width(), h = screen_height();
    int buttons = input_mouse_b();
    if ((buttons & 2) && target_entity)
        add_debug_message(concat2("Entity selected: ", target_entity->get_name()));
    if (input_key_down(KEY_SPACE) || (buttons & 1)) {
        if (debug_mode)
            add_debug_message("Fired weapon");
        camera->fire_selected_weapon();
    }
    int mx = input_mouse_x(), my = input_mouse_y();
    // The outer 5 pixels of the screen turn the view, so at a width of 800 the right edge begins
    // above 795.
    if (mx < 5)
        camera->yaw_left();
    if (my < 5)
        camera->pitch_up();
    if (mx > w - 5)
        camera->yaw_right();
    if (my > h - 5)
        camera->pitch_down();

    if (!input_keypressed())
        return;
    // Allegro's key value carries the scancode in its high byte and the character in the low one.
    int scancode = input_readkey() >> 8;
    // Dropping the rest of the buffer keeps the repeats of a held key from queuing up and being
    // carried out after its release.
    input_clear_keybuf();
    bool shift = (input_key_shifts() & KB_SHIFT_FLAG) != 0;
    bool space = map_type == 0;

    switch (scancode) {
    case KEY_A:
        if (space)
            shift ? camera->full_speed() : camera->accelerate();
        else {
            camera->ducked ? camera->stand_up() : camera->jump();
            if (debug_mode)
                add_debug_message("jumped/unducked");
        }
        return;
    case KEY_Z:
        if (space)
            shift ? camera->full_reverse() : camera->decelerate();
        else {
            camera->ducked ? camera->stand_up() : camera->duck();
            if (debug_mode)
                add_debug_message("ducked/unducked");
        }
        return;
    case KEY_UP:
        // The arrows steer in space and walk in first person, where a plain press asks for half of
        // the full pace and shift for all of it.
        if (space)
            shift ? camera->pitch_up_fast() : camera->pitch_up();
        else
            camera->walk_forward(shift ? 1.0f : 0.5f);
        return;
    case KEY_DOWN:
        if (space)
            shift ? camera->pitch_down_fast() : camera->pitch_down();
        else
            camera->walk_back(shift ? 1.0f : 0.5f);
        return;
    // In first person the arrows are taken by walking, so looking up and down moves to these keys.
    case KEY_PGUP:
        if (!space)
            camera->pitch_up();
        return;
    case KEY_PGDN:
        if (!space)
            camera->pitch_down();
        return;
    case KEY_RIGHT:
        shift ? camera->yaw_right_fast() : camera->yaw_right();
        return;
    case KEY_LEFT:
        shift ? camera->yaw_left_fast() : camera->yaw_left();
        return;
    case KEY_STOP:
        camera->stop();
        return;
    case KEY_ESC:
        leave_requested = 1;
        return;
    case KEY_T:
        crosshair_on = !crosshair_on;
        return;
    case KEY_I:
        // Cycles 1, 0, -1 and back to 1. The picture and the hotspots depend on the size, so they
        // are loaded again right after.
        infobar_size = infobar_size == 1 ? 0 : infobar_size == 0 ? -1 : 1;
        load_infobar(map_type);
        if (debug_mode)
            add_debug_message("Infobar size changed");
        return;
    case KEY_PRTSCR:
        take_screenshot();
        add_debug_message("Screen shot taken");
        return;
    default:
        break;
    }
    // Relies on the function keys having consecutive scancodes: F3 targets entity 2 of the
    // camera's sector, and a key past the last entity clears the target.
    if (scancode >= KEY_F1 && scancode <= KEY_F11) {
        Sector *sector = sector_list.at(camera->sector);
        int index = scancode - KEY_F1;
        target_entity = sector && index < sector->entities.count() ? sector->entities.at(index) : nullptr;
        return;
    }
    if (scancode >= KEY_1 && scancode <= KEY_9) {
        // Weapons are ranked by their keyboard ids, lowest first.
        std::vector<int> slots;
        // Slots without a weapon are left out, which also lets the comparison below read weapon
        // without a check.
        for (int i = 0; WeaponSlot *slot = camera->weapon_slots.at(i); i++)
            if (!slot->dead && slot->weapon)
                slots.push_back(i);
        // Keyboard ids 30, 10 and 20 in slots 0 to 2 make key 1 choose slot 1. The stable sort
        // keeps slot order for equal ids.
        std::stable_sort(slots.begin(), slots.end(), [camera](int a, int b) {
            return camera->weapon_slots.at(a)->weapon->keyboard_id < camera->weapon_slots.at(b)->weapon->keyboard_id;
        });
        size_t rank = static_cast<size_t>(scancode - KEY_1);
        if (rank < slots.size()) {
            camera->select_slot(slots[rank]);
            add_debug_message(concat2("Weapon selected: ", camera->weapon_slots.at(slots[rank])->get_name()));
        }
        return;
    }
    // The keys from here on work in debug mode only.
    if (!debug_mode)
        return;
    switch (scancode) {
    case KEY_HOME:
        camera->position = Vector3();
        camera->orientation = Orientation();
        break;
    case KEY_S:
        if (target_entity)
            camera_entity = target_entity;
        break;
    case KEY_K:
        if (target_entity) {
            // With the shield at 0 the damage reaches health in full: health 50 takes 60 and ends
            // at -10. The sum saturates so that a huge health cannot overflow.
            target_entity->shield = 0;
            // This kill clears target_entity through mark_dead(), so the pointer must not be used
            // after it.
            target_entity->take_damage(add_saturated(target_entity->health, 10), camera);
            add_debug_message("Boom!");
        }
        break;
    case KEY_D:
        camera->collision = !camera->collision;
        add_debug_message("Toggled collision detection");
        break;
    case KEY_P:
        map_won = 1;
        break;
    case KEY_C:
        show_database_over_game(w, h);
        break;
    default:
        break;
    }
}
