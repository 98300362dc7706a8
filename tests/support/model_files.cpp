/*
 * Builds model files byte by byte, loads them through the engine and gathers figures to compare
 * with. Loads that should return run in this process, inside a data tree that must outlive them.
 * Loads that may end the program run in a forked child, which gets its input through the strings
 * set just before the fork and reports through its exit code and error text. Archives and peer
 * figures come from outside programs looked up along PATH.
 */
#include "support/model_files.h"

#include "core/file_cache.h"
#include "core/trace.h"
#include "objects/object3d.h"

#include <allegro.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace vektest {

Bytes &Bytes::u8(uint8_t v)
{
    data += static_cast<char>(v);
    return *this;
}

Bytes &Bytes::u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
Bytes &Bytes::u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }

// Copies the bit pattern rather than converting the value: 1.0 is 0x3F800000 and is written as 00
// 00 80 3F.
Bytes &Bytes::f32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
}

Bytes &Bytes::u16_be(uint16_t v) { return u8(v >> 8).u8(v & 0xFF); }
Bytes &Bytes::u32_be(uint32_t v) { return u16_be(v >> 16).u16_be(v & 0xFFFF); }

Bytes &Bytes::f32_be(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32_be(bits);
}

Bytes &Bytes::text(const std::string &t)
{
    data += t;
    return *this;
}

// Always adds exactly size bytes. "abc" in 5 gives two zeros after it, while "abcdef" in 4 becomes
// "abcd" with no terminator.
Bytes &Bytes::field(const std::string &t, size_t size)
{
    data += t.substr(0, size);
    if (t.size() < size)
        data += std::string(size - t.size(), '\0');
    return *this;
}

Bytes &Bytes::zeros(size_t count)
{
    data += std::string(count, '\0');
    return *this;
}

Bytes &Bytes::append(const Bytes &other)
{
    data += other.data;
    return *this;
}

// Lets a size or offset written earlier be filled in once it is known. The four bytes must already
// exist: nothing is checked and data does not grow.
void Bytes::put_u32(size_t offset, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        data[offset + i] = static_cast<char>(v >> (8 * i));
}

std::string assimp_models()
{
    const char *folder = "/usr/share/assimp/models";
    return file_exists(std::string(folder) + "/3DS/test1.3ds") ? folder : "";
}

std::string openarena_archive(const std::string &name)
{
    std::string path = "/usr/share/games/openarena/baseoa/" + name;
    return file_exists(path) ? path : "";
}

namespace {

// A program found along PATH (children are started without a shell), or the
// bare name, which then fails to start.
std::string on_path(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && file_exists(folder + "/" + name))
            return folder + "/" + name;
    return name;
}

}  // namespace

// Members are split at white space, so a name cannot contain any. The -o option overwrites without
// a prompt that would wait for an answer, and any exit code but 0 counts as failure.
bool extract_members(const std::string &archive, const std::string &members, const std::string &folder)
{
    std::vector<std::string> argv = {on_path("unzip"), "-o", "-q", archive};
    std::istringstream names(members);
    for (std::string name; names >> name;)
        argv.push_back(name);
    argv.push_back("-d");
    argv.push_back(folder);
    return run_child(argv).exit_code == 0;
}

// file must end with member: "/tmp/x/maps/a.bsp" and "maps/a.bsp" run zip in "/tmp/x/". As the
// child works there, a relative archive path would start from that folder too.
bool archive_file(const std::string &file, const std::string &member, const std::string &archive)
{
    // zip stores the path given, so it runs in the file's folder.
    std::string folder = file.substr(0, file.size() - member.size());
    return run_child({on_path("zip"), "-q", "-0", archive, member}, folder).exit_code == 0;
}

// on_path gives back the bare name only when the search fails; a hit contains a slash.
bool have_assimp() { return on_path("assimp") != "assimp"; }

PeerFigures assimp_info(const std::string &path)
{
    PeerFigures figures;
    ChildResult result = run_child({on_path("assimp"), "info", path, "-r"});
    if (result.exit_code != 0)
        return figures;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key;
        int value = 0;
        // Both a word and a number must be read. Otherwise the key is cleared, so a label without
        // a number cannot overwrite a figure with 0.
        bool counted = static_cast<bool>(words >> key >> value);
        if (!counted)
            key.clear();
        if (key == "Meshes:")
            figures.meshes = value;
        else if (key == "Vertices:")
            figures.vertices = value;
        else if (key == "Faces:")
            figures.faces = value;
        // The bounds lines are known by how they start, and their numbers are read from the first
        // bracket on, separated by spaces.
        float *bound = line.rfind("Minimum point", 0) == 0 ? figures.lowest
                       : line.rfind("Maximum point", 0) == 0 ? figures.highest : nullptr;
        size_t open = line.find('(');
        if (bound && open != std::string::npos)
            std::sscanf(line.c_str() + open, "(%f %f %f)", &bound[0], &bound[1], &bound[2]);
    }
    // A clean exit is not enough: without a face count in the output the figures stay marked as
    // not read.
    figures.read = result.out.find("Faces:") != std::string::npos;
    return figures;
}

namespace {

// load_child takes no arguments, so its input waits here; the fork gives the child its own copy.
std::string child_name, child_bytes, child_tech;

void load_child()
{
    TempDir dir;
    DataTree tree(dir, "objects = data\\models\\\n" + child_tech);
    make_folders(dir / "data/models");
    write_file(dir / ("data/models/" + child_name), child_bytes);
    Object3D *object = new Object3D;
    object->load(child_name.c_str());
    // Reached only when the load returns, so exit code 0 means that it did not end the program.
    // _Exit skips the exit handlers inherited from the test program.
    std::_Exit(0);
}

}  // namespace

ChildResult load_in_child(const std::string &name, const std::string &bytes, const std::string &tech)
{
    child_name = name;
    child_bytes = bytes;
    child_tech = tech;
    TempDir dir;
    return run_forked(dir.path(), load_child);
}

void expect_load_ends(const std::string &name, const std::string &bytes, const std::string &message)
{
    ChildResult result = load_in_child(name, bytes);
    EXPECT_EQ(result.exit_code, 1) << name << ": " << message;
    EXPECT_NE(result.err.find(message), std::string::npos) << name << ": " << message << ": " << result.err;
}

// dir is declared before tree, so it exists when the tree is written and is removed only after the
// tree has left it.
ModelFileTest::ModelFileTest(const std::string &tech) : tree(dir, "objects = data\\models\\\n" + tech)
{
    make_folders(dir / "data/models");
}

std::string ModelFileTest::log() const { return read_file(dir / "allegro.log"); }

// Runs before the members are destroyed, while the tree's folder is still there.
void ModelFileTest::TearDown() { trace_close(); }

// The tree has already changed the working folder when load runs, so a relative path no longer
// starts from the caller's.
RealModel::RealModel(const std::string &path) : tree(dir), object(new Object3D) { object->load(path.c_str()); }

RealModel::~RealModel()
{
    // Left to the member order, the object would be freed only after trace_close.
    object.reset();
    trace_close();
}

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

void write_alpha_picture(const std::string &path)
{
    BITMAP *picture = create_bitmap_ex(32, 4, 2);
    // Alpha across a row is 255, 170, 85 and 0. _putpixel32 stores the value directly, whatever
    // drawing mode is set.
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
    // The cast comes before the multiplication to keep it in 64 bits: 2 s and 5 ns give
    // 2000000005.
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

}  // namespace vektest
