// The records a running map is made of. Definition records (Texture,
// EntityType, Sprite, Weapon) are shared and found by key; instance records
// (Sector, Entity, Portal, Spotlight, MapEvent, WeaponSlot) belong to one map.
#pragma once

#include "core/maths.h"
#include "core/block.h"
#include "objects/object3d.h"
#include "objects/texture.h"

#include <cstdint>

struct BITMAP;

const int max_type_weapons = 10;
const int type_hardpoints = 11;  // hardpoints 0 to 9 are read; the eleventh stays (0, 0, 0)
const int sector_dump_polygons = 100;
const int sector_dump_vertices = 300;

struct EntityType : Block {
    EntityType();
    void load(const char *prefix, const char *file, const char *key) override;

    int32_t weapon_ids[max_type_weapons + 1];
    Vertex3D hardpoints[type_hardpoints];
    float max_speed = 100.0f;
    int32_t species = 0;
    int32_t initial_health = 100;
    int32_t initial_shield = 100;
    float shield_modulus = 0.5f;
    float health_regen_modulus = 0.1f;
    float shield_regen_modulus = 0.1f;
    float acceleration = 10.0f;
    char explosion_sprite[60] = "";
    char shield_sprite[60] = "";
    char sound_shields_down[60] = "";
    char sound_tractor_beam[60] = "";
    char sound_cloak[60] = "";
    char sound_decloak[60] = "";
    int32_t type_id = 0;
};

struct Sprite : Block {
    void load(const char *prefix, const char *file, const char *key) override;

    int32_t sprite_type = 0;
    float width = 0;
    Texture *texture = nullptr;
    uint8_t solid = 1;
};

// The visual of an entity that shows a sprite.
class SpriteInstance : public Component3D {
public:
    void set_up(const char *sprite_name);
    void calculate_radius() override;
    void release();

    Sprite *sprite = nullptr;
    int32_t frame = 0;
    float frame_timer = 0;
};

struct Entity;

class Controller {
public:
    virtual ~Controller() = default;
    virtual void think(Entity *entity);
};

class PassiveController : public Controller {
public:
    void think(Entity *entity) override;
};

class PlayerController : public Controller {
public:
    void think(Entity *entity) override;
};

struct Weapon : Block {
    ~Weapon() override;
    void load(const char *prefix, const char *file, const char *key) override;

    int32_t reload_time = 0;
    int32_t type = 0;  // 0 projectile, 1 beam
    int32_t keyboard_id = 0;
    int32_t associated_hardpoint = 0;
    int32_t initial_ammo = 100;
    char projectile_sprite[60] = "";
    int32_t damage_per_hit = 10;
    char sound_launch_projectile[60] = "";
    char beam_picture[60] = "";
    char beam_end_picture[60] = "";
    int32_t damage_per_second = 0;
    float beam_existlength = 10.0f;
    BITMAP *overlay = nullptr;
};

struct WeaponSlot : Block {
    void load(const char *prefix, const char *file, const char *key) override;
    void fire(Entity *shooter);
    void update_beam(Entity *shooter);

    Weapon *weapon = nullptr;
    int32_t ammo = 30;
    float reload_timer = 0;
    float beam_time = 0;
};

const int entity_action_count = 6;

struct Entity : Block {
    ~Entity() override;
    void load(const char *prefix, const char *file, const char *key) override;

    Component3D *get_visual() const;
    Controller *get_controller() const;

    // One frame of simulation.
    void update();
    Entity *move();
    Entity *find_collision(float dx, float dy, float dz);
    void take_damage(int32_t damage, Entity *attacker);
    void regenerate();
    void fire_selected_weapon();
    // The placement of this entity's visual: its axes with its position.
    Matrix4 placement(const Vector3 &at) const;

    // Turns, at degrees per second times the frame time.
    void yaw_left();
    void yaw_right();
    void pitch_up();
    void pitch_down();
    void yaw_left_fast();
    void yaw_right_fast();
    void pitch_up_fast();
    void pitch_down_fast();
    void roll_plus_fast();
    void roll_minus_fast();
    // Speed and stance.
    void accelerate();
    void decelerate();
    void full_speed();
    void full_reverse();
    void stop();
    void walk_forward(float factor);
    void walk_back(float factor);
    void jump();
    void duck();
    void stand_up();
    void add_velocity(float x, float y, float z);
    void select_slot(int index);
    void move_along_right(int n);
    void move_along_up(int n);
    void move_along_front(int n);

    uint8_t collision = 1;
    Vector3 position;
    Orientation orientation;
    int32_t team_id = 0;
    float speed = 0;
    int32_t health = 100;
    int32_t shield = 100;
    uint8_t ducked = 0;
    Vector3 velocity;
    int32_t sector = 0;
    Entity *owner = nullptr;
    // "action_collision", "action_creation", "action_damaged", "action_death",
    // "action_weapon", "action_jump": kept, nothing acts on them.
    char *actions[entity_action_count] = {};
    BlockList<WeaponSlot, 15> weapon_slots;
    int32_t selected_slot = 0;
    int32_t player_type = 3;  // 0 passive, 2 none, any other the player's
    Controller *passive_controller = nullptr;
    Controller *player_controller = nullptr;
    int32_t entity_type = 0;  // 0 model, 1 sprite
    SpriteInstance *sprite_visual = nullptr;
    Object3D *model = nullptr;
    EntityType *type = nullptr;
};

struct Portal : Block {
    Portal();
    void load(const char *prefix, const char *file, const char *key) override;

    Vertex3D corners[4];
    uint8_t open = 1;
    int32_t target_portal = 0;
    int32_t target_sector = 1;
    uint8_t target_reversed = 0;
};

struct Spotlight : Block {
    void load(const char *prefix, const char *file, const char *key) override;

    Vector3 position;
    ColourRGB colour;
    Vector3 direction;
    int32_t coverance = 0;
    float brightness = 1.0f;
};

enum MapEventType {
    map_event_countdown = 0,
    map_event_team_eliminated = 1,
    map_event_player_dead = 2,
};

struct MapEvent : Block {
    void load(const char *prefix, const char *file, const char *key) override;

    int32_t type = 0;
    int32_t special_id = 0;
};

struct Sector : Block {
    ~Sector() override;
    void load(const char *prefix, const char *file, const char *key) override;
    // Draws the sector from a camera at (x, y, z) with that orientation.
    void render(float x, float y, float z, Orientation &camera);
    // A new entity of this sector showing the sprite.
    Entity *add_sprite_entity(const char *sprite_name);
    // A beam box drawn at the next drawing of the sector.
    void add_dump_polygon(const Matrix4 &transform, float length, float width, const char *side, const char *end);

    BlockList<Entity, 200> entities;
    BlockList<Portal, 20> portals;
    BlockList<Spotlight, 40> spotlights;
    ColourRGB ambient;
    Polygon3D *dump_polygons[sector_dump_polygons] = {};
    Vertex3D *dump_vertices[sector_dump_vertices] = {};
    int32_t dump_polygon_count = 0;
    int32_t dump_vertex_count = 0;
};

extern BlockList<Sector, 100> sector_list;
extern BlockList<EntityType, 100> entity_type_list;
extern BlockList<Weapon, 30> weapon_list;
extern BlockList<Sprite, 200> sprite_list;
extern BlockList<MapEvent, 200> map_event_list;

// The entity that walks a beam along its shooter's front each frame.
extern Entity beam_probe;

// Entity type ids with a meaning of their own.
const int projectile_type_id = 1;
const int timed_effect_type_id = 70;     // lives for Specials a frames
const int animated_effect_type_id = 71;  // lives until its sprite's last frame

// The skybox: a cube with corners at plus or minus 1,000,000 whose faces take
// the map's six skybox textures.
extern Vertex3D skybox_corners[8];
extern Polygon3D skybox_faces[6];
void build_skybox();
// Draws the six skybox faces around the camera entity.
void draw_skybox();
// Whether an entity at camera-space position d with camera-space extents e is
// seen: in front of the camera, within the far plane and on the screen.
bool entity_in_view(const Vector3 &d, const Vector3 &e, int screen_w, int screen_h);
