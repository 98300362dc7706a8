// Frames per second of the editor's frame with a model at the table limits
// (29,999 polygons): the four-view layout against one view, beside the game's
// own drawing of the same model's sector, in each renderer at 800 x 600.
// Needs an X display: xvfb-run -a -s "-screen 0 1024x768x24".
// Without arguments it runs itself once per renderer, each in its own process.
#include "renderer_runs.h"
#include "core/engine.h"
#include "editor/editor.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "objects/texture.h"
#include "world/game.h"
#include "world/records.h"

#include <allegro.h>

#include <cmath>
#include <cstdio>

namespace {

const int polygon_limit = max_object_polygons - 1;

// A rippled sheet of triangles facing a camera that looks along +z, 120 units
// across, with as many triangles as a mesh may hold.
void build_sheet(Object3D &object, Texture *texture)
{
    const int columns = 150, rows = 102;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            Vertex3D *v = new Vertex3D;
            float x = (c - columns / 2) * 0.8f, y = (r - rows / 2) * 0.8f;
            v->set(x, y, 4 * std::sin(x * 0.2f) * std::cos(y * 0.15f));
            object.vertices[r * columns + c] = v;
        }
    int n = 0;
    for (int r = 0; r + 1 < rows && n < polygon_limit; r++)
        for (int c = 0; c + 1 < columns && n < polygon_limit; c++) {
            Vertex3D *a = object.vertices[r * columns + c], *b = object.vertices[r * columns + c + 1];
            Vertex3D *d = object.vertices[(r + 1) * columns + c], *e = object.vertices[(r + 1) * columns + c + 1];
            Vertex3D *corners[2][3] = {{a, d, b}, {b, d, e}};
            for (int t = 0; t < 2 && n < polygon_limit; t++) {
                Polygon3D *p = new Polygon3D;
                for (int k = 0; k < 3; k++) {
                    p->corners[k] = corners[t][k];
                    p->u[k] = (k == 2) ? 1.0f : 0.0f;
                    p->v[k] = (k == 1) ? 1.0f : 0.0f;
                }
                p->texture = texture;
                p->compute_normal();
                object.polygons[n++] = p;
            }
        }
    object.calculate_radius();
}

Texture *make_texture()
{
    Texture *texture = new Texture;
    BITMAP *picture = create_bitmap_ex(32, 16, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            putpixel(picture, x, y, makeacol32(60 + x * 10, 90 + y * 8, 160, 255));
    texture->frames[0] = picture;
    texture->no_frames = 1;
    texture->make_gl_textures();
    return texture;
}

// An editor or game frame: the depth cleared, then draw.
template <typename Draw> double frames_per_second(double seconds, Draw draw)
{
    return benchruns::frames_per_second(seconds, [&] {
        clear_frame();
        draw();
    });
}

int run_renderer(const char *name)
{
    benchruns::RendererRun run(name, "editor");
    if (!run.opened)
        return 2;
    bool opengl = run.opengl;
    frame_time = 1.0f / 30;
    Texture *texture = make_texture();

    // The editor: its sector, entity and document, as the editor mode makes them.
    run_mode = run_mode_editor;
    editor_sector = sector_list.add_new();
    Entity *shown = editor_sector->entities.add_new();
    editor_document = new EditorDocument;
    shown->model = editor_document;
    EditorDocument &document = *editor_document;
    build_sheet(document, texture);
    far_plane = 100000;
    document.line_spacing = 10;
    document.vertex_size = 1;
    document.show_grid = 1;
    document.show_origin = 1;
    for (EditorViewport &view : document.views) {
        view.orthographic_scale = 4;
        view.working_depth = 200;
    }
    document.views[3].camera.position = Vector3(0, 0, -150);
    double seconds = 2.0;
    document.four_views = 0;
    double one_view = frames_per_second(seconds, [&] {
        document.draw_grid();
        document.draw_views();
        document.draw_overlay();
    });
    document.four_views = 1;
    double four_views = frames_per_second(seconds, [&] {
        document.draw_grid();
        document.draw_views();
        document.draw_overlay();
    });

    // The game: the same model as an ordinary static object in a sector of
    // its own, drawn from a camera entity as the game loop does.
    run_mode = run_mode_game;
    Sector *game_sector = sector_list.add_new();
    Entity *ship = game_sector->entities.add_new();
    ship->model = new Object3D;
    build_sheet(*ship->model, texture);
    ship->model->compile_display_list();
    Entity *camera = game_sector->entities.add_new();
    camera->position = Vector3(0, 0, -150);
    camera_entity = camera;
    double game = frames_per_second(seconds, [&] {
        set_perspective(0, 0, 800, 600);
        begin_2d();
        clear_image(back_buffer);
        end_2d();
        game_sector->render(camera->position.x, camera->position.y, camera->position.z, camera->orientation);
        finish_3d_pass();
    });
    camera_entity = nullptr;

    std::printf("%-9s one view %7.1f fps   four views %7.1f fps%s   game's sector drawing %7.1f fps   "
                "four-view frame / one-view frame %.2f (goal <= 4.5)\n",
                opengl ? "OpenGL" : "software", one_view, four_views, opengl ? " (goal >= 30)" : "", game,
                one_view / four_views);
    std::fflush(stdout);
    sector_list.destroy_all();
    editor_document = nullptr;
    editor_sector = nullptr;
    delete texture;
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1)
        return run_renderer(argv[1]);
    std::printf("Editor frame at 800x600 with %d polygons (Xvfb; OpenGL is Mesa's software renderer here)\n",
                polygon_limit);
    return benchruns::run_each_renderer(argv);
}
END_OF_MAIN()
