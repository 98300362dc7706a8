// The game's per-frame costs: the simulation step of one sector with 1, 50 and
// 200 ships that fly, fire and collide (headless), and the drawing of the demo
// battle in each renderer (under X, one renderer per child process). There is
// no peer program for these: the figures are printed with how they grow.
#include "core/catalogue.h"
#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "world/game.h"
#include "world/game_loop.h"
#include "world/records.h"

#include <allegro.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::string project_root()
{
    char self[1024];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    std::string path(self);
    // bench_world lives in <build>/bench; the data tree is given by VEK_ROOT or
    // found two folders up from a build folder inside the project.
    if (const char *root = std::getenv("VEK_ROOT"))
        return root;
    for (int i = 0; i < 3; i++)
        path = path.substr(0, path.rfind('/'));
    return path;
}

void enter_data_tree()
{
    if (chdir(project_root().c_str()) != 0) {
        std::fprintf(stderr, "bench_world: no project folder\n");
        std::exit(1);
    }
    copy_text(current_catalogue, "data\\default.cat", sizeof current_catalogue);
}

// n ships of the demo's fighter type in two facing rows, every one firing.
void populate(Sector *sector, int n)
{
    char type_file[512];
    copy_text(type_file, cat_string("types", "10"), sizeof type_file);
    EntityType *type = entity_type_list.find_or_create("10");
    type->load("", type_file, "10");
    for (int i = 0; i < n; i++) {
        Entity *ship = sector->entities.add_new();
        ship->type = type;
        ship->model = new Object3D;
        ship->model->load("fighter.v3d");
        bool north = i % 2 == 0;
        ship->position = Vector3(static_cast<float>((i / 2) % 10) * 60 - 270, static_cast<float>(i / 20) * 30,
                                 north ? 0.0f : 150.0f);
        ship->orientation.front = Vector3(0, 0, north ? 1.0f : -1.0f);
        ship->orientation.right = Vector3(north ? 1.0f : -1.0f, 0, 0);
        ship->speed = 5;
        ship->team_id = north ? 1 : 2;
        WeaponSlot *slot = ship->weapon_slots.find_or_create("1");
        copy_text(type_file, cat_string("weapons", "1"), sizeof type_file);
        slot->load("", type_file, "1");
        slot->ammo = 1000000;
    }
}

double simulation_ms(int ships, int frames)
{
    clear_level();
    Sector *sector = sector_list.add_new();
    sector->set_key("0");
    populate(sector, ships);
    frame_time = 1.0f / 30;
    frames_per_second = 30;
    double total = 0;
    for (int f = 0; f < frames; f++) {
        auto start = Clock::now();
        // Every ship fires while the sector has room for its shot.
        for (int i = 0; Entity *e = sector->entities.at(i); i++)
            if (e->model && !e->dead && sector->entities.count() < 195)
                e->fire_selected_weapon();
        check_events();
        update_all_entities();
        purge_the_dead();
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        sector->dump_polygon_count = sector->dump_vertex_count = 0;
    }
    return total / frames;
}

// Child: one renderer, the demo battle drawn and presented for a while.
int render_child(int opengl)
{
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0)
        return 2;
    install_timer();
    setenv("VEK_WINDOWED", "1", 1);
    enter_data_tree();
    display_mode = opengl ? display_opengl : display_software;
    init_graphics();
    set_display_mode(800, 600);
    game_width = 800;
    game_height = 600;
    build_skybox();
    load_map("test", false);
    for (int i = 0; i < 20; i++)
        draw_game_frame(), present_frame();
    const int frames = 200;
    auto start = Clock::now();
    for (int i = 0; i < frames; i++) {
        draw_game_frame();
        present_frame();
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
    std::printf("%s: %.2f ms a frame (%.0f frames a second) drawing and presenting the demo battle\n",
                opengl ? "OpenGL  " : "software", ms, 1000 / ms);
    // Whole frames as the game loop runs them, without its frame limiter.
    frame_time = 1.0f / 60;
    start = Clock::now();
    for (int i = 0; i < frames; i++) {
        draw_game_frame();
        present_frame();
        check_events();
        update_all_entities();
        play_ambient_sound();
        purge_the_dead();
    }
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
    std::printf("%s: %.0f frames a second of the whole game loop (drawing and simulation, no limiter)\n",
                opengl ? "OpenGL  " : "software", 1000 / ms);
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--render")
        return render_child(std::atoi(argv[2]));

    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    file_cache_reset();
    enter_data_tree();
    // The simulation draws nothing; a memory back buffer stands in for the screen.
    back_buffer = create_bitmap_ex(32, 800, 600);
    std::printf("Simulation step of one sector (ships flying, firing and colliding):\n");
    double times[3];
    const int counts[3] = {1, 50, 200};
    for (int i = 0; i < 3; i++) {
        times[i] = simulation_ms(counts[i], counts[i] == 200 ? 150 : 300);
        std::printf("  %3d ships: %8.3f ms a frame\n", counts[i], times[i]);
    }
    // Every mover is tested against every other entity: the cost grows with the
    // square of the count at most.
    std::printf("  growth from 50 to 200 ships: x%.1f for x4 ships (exponent %.2f; 1 linear, 2 quadratic)\n",
                times[2] / times[1], std::log(times[2] / times[1]) / std::log(4.0));
    std::printf("  (shots are capped by the sector's 200 entities)\n");
    clear_level();

    const char *display = std::getenv("DISPLAY");
    if (!display || !display[0]) {
        std::printf("No X display: the drawing figures need one (run under xvfb-run).\n");
        return 0;
    }
    std::printf("Drawing of the demo battle, 800 x 600:\n");
    for (int opengl : {0, 1}) {
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            execl("/proc/self/exe", argv[0], "--render", opengl ? "1" : "0", static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return 0;
}
