/*
 * Puts model bytes on disk and runs the engine's loader on them, either in the test's own process,
 * where the caller owns the result, or in a forked child that may die without ending the test. The
 * in-process road needs a data tree already standing, while the child builds its own.
 */
#include "support/model_load.h"

#include "core/file_cache.h"
#include "core/trace.h"
#include "objects/object3d.h"
#include "support/data_tree.h"

#include <allegro.h>

#include <sys/stat.h>

#include <cstdlib>

namespace vektest {

void ModelDeleter::operator()(Object3D *object) const
{
    object->clear();
    delete object;
}

LoadedModel load_model(const TempDir &dir, const std::string &name, const std::string &bytes)
{
    write_file(dir / ("data/models/" + name), bytes);
    file_cache_free_all();  // a file of the same name read before may still be cached
    LoadedModel object(new Object3D);
    object->load(name.c_str());
    return object;
}

namespace {

// run_forked takes a plain function without arguments, so the parent leaves the inputs here before
// the fork and the child reads its copy of them.
std::string child_name, child_bytes, child_settings;

void load_in_child()
{
    TempDir dir;
    DataTree tree(dir, child_settings);
    write_file(dir / ("data/models/" + child_name), child_bytes);
    Object3D *object = new Object3D;
    object->load(child_name.c_str());
    // Exit code 0 thus means that load returned; no destructors or exit handlers run after it.
    std::_Exit(0);
}

}  // namespace

ChildResult load_model_in_child(const std::string &name, const std::string &bytes, const std::string &tech_settings)
{
    child_name = name;
    child_bytes = bytes;
    child_settings = tech_settings;
    TempDir dir;
    return run_forked(dir.path(), load_in_child);
}

std::string trace_log(const TempDir &dir) { return read_file(dir / "allegro.log"); }

void write_alpha_picture(const std::string &path)
{
    BITMAP *picture = create_bitmap_ex(32, 4, 2);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++)
            _putpixel32(picture, x, y, makeacol32(200, 100, 50, 255 - 85 * x));
    make_folders(path.substr(0, path.rfind('/')));
    save_bitmap(path.c_str(), picture, nullptr);
    destroy_bitmap(picture);
}

int64_t modified_ns(const std::string &path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

ModelTreeTest::ModelTreeTest(const std::string &settings) : tree(dir, settings) { make_folders(dir / "data/models"); }

// The test framework calls this before the members are destroyed, so the trace is closed while dir
// still exists.
void ModelTreeTest::TearDown() { trace_close(); }

}  // namespace vektest
