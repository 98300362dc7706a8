#include "support/model_load.h"

#include "core/file_cache.h"
#include "objects/object3d.h"
#include "support/data_tree.h"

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

std::string child_name, child_bytes, child_settings;

void load_in_child()
{
    TempDir dir;
    DataTree tree(dir, child_settings);
    write_file(dir / ("data/models/" + child_name), child_bytes);
    Object3D *object = new Object3D;
    object->load(child_name.c_str());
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

}  // namespace vektest
