// Drawing a sector from a camera: lights (OpenGL), the frame's beams, then every
// live entity but the camera, culled, models with their own frame and sprites as
// quads facing the camera. Also the visuals made at run time and the skybox.
#include "world/records.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/text.h"
#include "graphics/display.h"
#include "world/game.h"

#include <allegro.h>
#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Objects that only borrow polygons for one drawing: made once, their tables
// emptied after each use, never cleared (the polygons are not theirs).
Object3D *borrowing_object()
{
    // Being a local static, the object is made at the first drawing and then shared by beams,
    // sprites and the skybox, so one drawing must not leave anything behind for the next.
    static Object3D *object = new Object3D;
    return object;
}

// Lends the polygons to the shared object for one draw call and takes the pointers back
// afterwards. The object's table needs room for count + 1 entries because of the null put after
// the last one; beams bring at most 96.
void draw_borrowed(Polygon3D *const *polygons, int count, Matrix4 &transform)
{
    Object3D *object = borrowing_object();
    for (int i = 0; i < count; i++)
        object->polygons[i] = polygons[i];
    object->polygons[count] = nullptr;
    object->draw(transform);
    for (int i = 0; i < count; i++)
        object->polygons[i] = nullptr;
    // The next borrower brings other polygons, so no display list number may carry over from this
    // drawing.
    object->display_list = -1;
}

// (x, y, z) turned into camera space: along right, up and front.
Vector3 into_camera(const Vector3 &v, const Matrix4 &inverse_rotation)
{
    Vector3 out = v;
    inverse_rotation.transform_vector(out);
    return out;
}

// Loads the view into OpenGL, then sets the sector's ambient light and one OpenGL light for each
// live spotlight, up to the driver's limit. Needs a current OpenGL context, so render calls it in
// that display mode only.
void set_sector_lights(Sector &sector, const Matrix4 &view)
{
    // Light positions are given in world space: the view is loaded first, so
    // the lights sit where the map puts them.
    Matrix4 mirrored = view;
    // Here the front of the camera is positive z, while OpenGL looks along negative z.
    mirrored.negate_z();
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&mirrored.m[0][0]);
    const GLfloat ambient[4] = {static_cast<GLfloat>(sector.ambient.red), static_cast<GLfloat>(sector.ambient.green),
                                static_cast<GLfloat>(sector.ambient.blue), 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    // Eight is the least number of lights fixed-function OpenGL promises, so it is a sound value
    // to start from before the driver is asked.
    GLint available = 8;
    glGetIntegerv(GL_MAX_LIGHTS, &available);
    int light = 0;
    sector.spotlights.reset_cursor();
    while (Spotlight *spot = sector.spotlights.next_live()) {
        if (light >= available)
            break;  // OpenGL has no more lights: the rest give none
        GLenum id = static_cast<GLenum>(GL_LIGHT0 + light);
        const GLfloat colour[4] = {static_cast<GLfloat>(spot->colour.red), static_cast<GLfloat>(spot->colour.green),
                                   static_cast<GLfloat>(spot->colour.blue), 1.0f};
        // The fourth value of 1 makes this a light at a place; 0 would make it a direction.
        const GLfloat where[4] = {spot->position.x, spot->position.y, spot->position.z, 1.0f};
        glLightfv(id, GL_AMBIENT, colour);
        glLightfv(id, GL_DIFFUSE, colour);
        glLightfv(id, GL_POSITION, where);
        glLightf(id, GL_SPOT_CUTOFF, static_cast<GLfloat>(spot->coverance));
        glLightf(id, GL_SPOT_EXPONENT, spot->brightness);
        glEnable(id);
        light++;
    }
}

}  // namespace

// Tests depth first, then the projected rectangle against the screen. With extent 10, a centre at
// z = -5 still passes, since -5 + 10 > 0, while z = -10 does not. Writing the test as !(... > 0)
// also turns away a depth that is not a number.
bool entity_in_view(const Vector3 &d, const Vector3 &e, int screen_w, int screen_h)
{
    float ez = std::fabs(e.z);
    if (d.z - ez > far_plane || !(d.z + ez > 0))
        return false;
    float sx, sy, ex, ey;
    project_point(sx, sy, d.x, d.y, d.z, screen_w, screen_h);
    // The extents are projected at the centre's depth and used as half sizes around (sx, sy).
    // Turning them into camera space can make them negative, hence the absolute values. With sx =
    // -20, a half width of 30 reaches the screen and one of 10 does not.
    project_point(ex, ey, e.x, e.y, d.z, 0, 0);
    ex = std::fabs(ex);
    ey = std::fabs(ey);
    return !(sx + ex < 0 || sy + ey < 0 || sx - ex > screen_w || sy - ey > screen_h);
}

// Sets entity_type and sprite_visual together, because render picks the model or the sprite by
// entity_type. The entity type comes from the sprite's type_id in the catalogue, so sprites with
// the same id share one EntityType record.
Entity *Sector::add_sprite_entity(const char *sprite_name)
{
    char name_copy[512];
    copy_text(name_copy, sprite_name, sizeof name_copy);
    Entity *entity = entities.add_new();
    entity->entity_type = 1;
    entity->sprite_visual = new SpriteInstance;
    entity->sprite_visual->set_up(name_copy);
    entity->set_key(random_name());
    // The sprite visual may have no name or file; "?" then keeps a null pointer from reaching the
    // setters.
    entity->set_name(entity->sprite_visual->get_name() ? entity->sprite_visual->get_name() : "?");
    entity->set_file(entity->sprite_visual->get_file_name() ? entity->sprite_visual->get_file_name() : "?");
    char id[512], type_file[512];
    copy_text(id, cat_string("sprites", "defs", name_copy, "type_id"), sizeof id);
    copy_text(type_file, cat_string("types", id), sizeof type_file);
    entity->type = entity_type_list.find_or_create(id);
    // Runs on each call, also when the type was already in the list, so the shared record is
    // loaded again.
    entity->type->load("", type_file, id);
    return entity;
}

void Sector::add_dump_polygon(const Matrix4 &transform, float length, float width, const char *side, const char *end)
{
    // A box takes 6 polygons and 8 vertices. At 90 polygons one more box fits, making 96; at 96
    // the sum is 102 and the program stops. Sixteen boxes use 128 vertices, well inside that
    // table.
    if (dump_polygon_count + 6 > 98)
        fatal_error("Too many dump polygons");
    float h = width / 2;
    // The box runs along z from 0 to length. In a corner's index, bit 0 selects +x, bit 1 +y and
    // bit 2 the far end: corner 5 is (h, -h, length).
    const float corners[8][3] = {{-h, -h, 0},      {h, -h, 0},      {-h, h, 0},      {h, h, 0},
                                 {-h, -h, length}, {h, -h, length}, {-h, h, length}, {h, h, length}};
    Vertex3D *p[8];
    for (int i = 0; i < 8; i++) {
        // Vertices and polygons are made the first time a slot is needed and overwritten later;
        // render resets only the counts.
        Vertex3D *&slot = dump_vertices[dump_vertex_count + i];
        if (!slot)
            slot = new Vertex3D;
        // The transformed corner is stored, so the box is already placed in the world and render
        // applies nothing but the view to it.
        slot->set(corners[i][0], corners[i][1], corners[i][2]);
        Vector3 v(slot->x, slot->y, slot->z);
        transform.transform_vector(v);
        slot->set(v.x, v.y, v.z);
        p[i] = slot;
    }
    char side_name[512], end_name[512];
    copy_text(side_name, side, sizeof side_name);
    copy_text(end_name, end, sizeof end_name);
    Texture *side_texture = get_texture(side_name), *end_texture = get_texture(end_name);
    Vertex3D *quads[6][4] = {{p[0], p[1], p[3], p[2]}, {p[5], p[4], p[6], p[7]}, {p[0], p[4], p[5], p[1]},
                             {p[3], p[7], p[6], p[2]}, {p[1], p[5], p[7], p[3]}, {p[4], p[0], p[2], p[6]}};
    for (int q = 0; q < 6; q++) {
        Polygon3D *&slot = dump_polygons[dump_polygon_count + q];
        if (!slot)
            slot = new Polygon3D;
        // The first two quads are the ends at z = 0 and z = length; the other four are the sides.
        slot->set_quad(quads[q][0], quads[q][1], quads[q][2], quads[q][3], q < 2 ? end_texture : side_texture);
        slot->flip();
    }
    dump_polygon_count += 6;
    dump_vertex_count += 8;
}

void Sector::render(float x, float y, float z, Orientation &camera)
{
    begin_scene();
    enable_depth_test();
    // The inverse is copied within this expression, while the temporary matrix it is taken from
    // still exists.
    Matrix4 inverse_rotation = *camera.to_matrix().rigid_inverse();
    Matrix4 view;
    view.translate(-x, -y, -z);
    // The move to the camera's position must come before the turn, so that the world turns around
    // the camera and not around the map's origin.
    view.multiply(inverse_rotation);

    if (display_mode == display_opengl)
        set_sector_lights(*this, view);

    // The counts go back to zero before drawing, so a beam shows once and must be added again for
    // the next drawing.
    int beams = dump_polygon_count;
    dump_polygon_count = dump_vertex_count = 0;
    if (beams > 0)
        draw_borrowed(dump_polygons, beams, view);

    bool editor = run_mode == run_mode_editor;
    int w = screen_width(), h = screen_height();
    static Polygon3D *quad = nullptr;
    static Vertex3D *quad_corners[4];
    // The cursor belongs to the list: nothing called inside this loop may walk the same entities.
    entities.reset_cursor();
    while (Entity *entity = entities.next_live()) {
        if (entity == camera_entity)
            continue;
        Component3D *visual = entity->get_visual();
        if (!visual)
            continue;  // an entity without a visual is not drawn
        // The offset from the camera, still along the world's axes. The matrices below use it in
        // place of the position, so the camera's own position needs no further subtracting.
        Vector3 d(entity->position.x - x, entity->position.y - y, entity->position.z - z);
        if (!editor) {
            Vector3 dc = into_camera(d, inverse_rotation);
            Vector3 e = into_camera(Vector3(visual->extent_x, visual->extent_y, visual->extent_z), inverse_rotation);
            if (!entity_in_view(dc, e, w, h))
                continue;
        }
        if (entity->entity_type == 0) {
            Matrix4 matrix;
            // In the editor the matrix keeps its starting value, so models are drawn without their
            // orientation.
            if (!editor)
                matrix = entity->orientation.to_matrix();
            matrix.translate_by(d);
            matrix.multiply(inverse_rotation);
            // The model is used without a null test, which relies on get_visual having returned
            // null for an entity of type 0 that has none.
            entity->model->draw(matrix);
            continue;
        }
        SpriteInstance *sprite = entity->sprite_visual;
        if (!sprite->sprite || !sprite->sprite->texture)
            continue;
        Texture *texture = sprite->sprite->texture;
        // Only sprites that got past the culling come here, so the animation of an unseen one
        // stands still. With a delay of 0.1 and frames of 0.04 the timer goes 0.06, 0.02, -0.02
        // and the third drawing steps the frame. At most one step is made per drawing.
        sprite->frame_timer -= frame_time;
        if (sprite->frame_timer < 0) {
            sprite->frame_timer = texture->frame_delay_length;
            sprite->frame++;
            if (sprite->frame >= texture->no_frames)
                sprite->frame = 0;
        }
        // A frame without a picture falls back to the first one.
        BITMAP *picture = texture->frames[sprite->frame] ? texture->frames[sprite->frame] : texture->frames[0];
        if (!picture)
            continue;
        if (!quad) {
            quad = new Polygon3D;
            for (Vertex3D *&corner : quad_corners)
                corner = new Vertex3D;
        }
        // The height follows the picture's proportions: width 20 with a 64 by 32 picture gives
        // half = 10 and tall = 5.
        float half = sprite->sprite->width / 2, tall = half * picture->h / picture->w;
        quad_corners[0]->set(half, -tall, 0);
        quad_corners[1]->set(-half, -tall, 0);
        quad_corners[2]->set(-half, tall, 0);
        quad_corners[3]->set(half, tall, 0);
        quad->set_quad(quad_corners[0], quad_corners[1], quad_corners[2], quad_corners[3], texture);
        // Set after set_quad so that these coordinates are the ones drawn: v is 1 along the bottom
        // edge and 0 along the top.
        const float u[4] = {1, 0, 0, 1}, v[4] = {1, 1, 0, 0};
        for (int c = 0; c < 4; c++)
            quad->u[c] = u[c], quad->v[c] = v[c];
        quad->normal = Vector3(0, 0, 1);
        // The quad shows the visual's own frame: its timer is kept far from
        // running out so drawing does not step it again.
        quad->animation_frame = sprite->frame;
        quad->frame_timer = 1e30f;
        // The camera's rotation and its inverse cancel out for the quad's corners, leaving it
        // parallel to the screen, while the offset d is still turned into camera space.
        Matrix4 matrix = camera.to_matrix();
        matrix.translate_by(d);
        matrix.multiply(inverse_rotation);
        draw_borrowed(&quad, 1, matrix);
    }
    // One quad serves all sprites of a call. The pointers must return to null here, or the next
    // call would write to freed memory.
    if (quad) {
        delete quad;
        for (Vertex3D *&corner : quad_corners) {
            delete corner;
            corner = nullptr;
        }
        quad = nullptr;
    }
    disable_depth_test();
    end_scene();
}

// Uses the camera's rotation without its position, so the sky turns with the view but never comes
// nearer. Draws nothing while there is no camera entity.
void draw_skybox()
{
    if (!camera_entity)
        return;
    Matrix4 rotation = *camera_entity->orientation.to_matrix().rigid_inverse();
    Polygon3D *faces[6];
    for (int i = 0; i < 6; i++)
        faces[i] = &skybox_faces[i];
    draw_borrowed(faces, 6, rotation);
}

Vertex3D skybox_corners[8];
Polygon3D skybox_faces[6];

// Resets each face to a fresh polygon and points it at the shared corners, so the corner array
// must stay where it is for as long as the faces are drawn.
void build_skybox()
{
    const float r = 1000000.0f;
    const float corners[8][3] = {{-r, r, r},  {r, r, r},  {r, -r, r},  {-r, -r, r},
                                 {-r, r, -r}, {r, r, -r}, {r, -r, -r}, {-r, -r, -r}};
    // The faces lie, in order, at z = +r, z = -r, x = -r, x = +r, y = +r and y = -r.
    const int faces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 3, 7, 4}, {1, 5, 6, 2}, {4, 5, 1, 0}, {2, 6, 7, 3}};
    for (int i = 0; i < 8; i++)
        skybox_corners[i].set(corners[i][0], corners[i][1], corners[i][2]);
    for (int f = 0; f < 6; f++) {
        Polygon3D &face = skybox_faces[f];
        Texture *texture = face.texture;  // set by the map loader; kept across rebuilds
        face = Polygon3D();
        for (int c = 0; c < 4; c++)
            face.corners[c] = &skybox_corners[faces[f][c]];
        face.u[0] = 0, face.v[0] = 0;
        face.u[1] = 1, face.v[1] = 0;
        face.u[2] = 1, face.v[2] = 1;
        face.u[3] = 0, face.v[3] = 1;
        face.texture = texture;
    }
}
