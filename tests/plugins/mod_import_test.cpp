// The mod importer: the exporter's files coming back, small files made here for
// each reading rule, and damaged files (every prefix, every word set to extreme
// values) that must import without harm.
#include "mod_chunks.h"
#include "plugin_support.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace plugintest;
using namespace modchunks;

namespace {

// The stored normal {1, 0, 0} is in z, y, x order, so it comes back as "n 0 0 1". A stored v of 0
// comes back as 1 - 0, which is why most wanted vertices in the tables below end in "0 1".
Corner corner(uint32_t index, float u = 0, float stored_v = 0) { return {index, {1, 0, 0}, u, stored_v}; }

// Four corners of a unit square and one point far off its plane. With these the files declare V as
// 5, so vertex number 4 is the last valid one and 5 the first that is out of range.
const std::vector<std::vector<float>> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}};

// Imports a file image written to folder/name; the model as text.
std::string import_image(const vektest::TempDir &folder, const std::string &image, int *result = nullptr,
                         const std::string &name = "ship.mod")
{
    // Loaded once and shared by the calls that follow. When loading fails, result is left
    // untouched, so callers that start it at 99 and expect 0 see the failure.
    static HostPlugIn *plugin = load_plugin("sfcreader");
    if (!plugin)
        return "";
    std::string path = folder / name;
    // The image replaces the one from the call before. Pictures a test has put in the same folder
    // stay there and can be found beside the model.
    vektest::write_file(path, image);
    Model model = make_model();
    int got = run_plugin(plugin, model.get(), path.c_str());
    if (result)
        *result = got;
    // The dump is taken whatever run_plugin returned, so a test can check the result and the model
    // separately.
    return model_text::dump(model.get());
}

// Output past 511 characters is cut off by vsnprintf. The patterns used here hold four numbers and
// a word, far below that. Nine significant digits are enough to tell any two floats apart, so a
// level off by its last bit changes the text.
std::string format(const char *pattern, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

// The dump of one imported material, with its levels in every channel.
std::string material_text(const std::string &name, float ambient, float diffuse, float emissive,
                          const std::string &texture, const std::string &alpha)
{
    // A mod material holds one number per colour, so the same level stands in all four places, the
    // fourth included. Specular, shininess and transparency are constants here: a material with an
    // alpha texture is also expected with transparency 1.
    return "material " + name + "\n" + format("ambient %.9g %.9g %.9g %.9g\n", ambient, ambient, ambient, ambient) +
           format("diffuse %.9g %.9g %.9g %.9g\n", diffuse, diffuse, diffuse, diffuse) + "specular 0 0 0 0\n" +
           format("emissive %.9g %.9g %.9g %.9g\n", emissive, emissive, emissive, emissive) +
           "shininess 0\ntransparency 1\ntexture " + texture + "\nalpha " + alpha + "\n";
}

}  // namespace

// The material names are not expected to survive: "steel" comes back as "hull", the base name of
// its texture. Vertices are numbered in the order the corners first name them, so mesh c's
// triangle 1 2 0 becomes 3 4 5 with (3, 2, 2) first. Each vertex brings a normal of the same
// number, so the single normal of a mesh returns once per vertex.
TEST(ModImport, TheExportersFileComesBack)
{
    // Meshes a and c share material 0: they come back as one mesh for it.
    const char text[] =
        "material steel\nambient 0.25 0.5 0.75 1\ndiffuse 0.5 0.5 0.5 1\ntexture maps/hull.tga\n"
        "material glass\nemissive 0 0 0.75 1\ntexture maps\\window.tga\nalpha maps/window_a.tga\n"
        "mesh a\nuses 0\nv 1 2 3 0.25 0.5\nv 4 5 6 0.5 0.75\nv 7 8 9 1 0\nn 0 0 1\nt 0 1 2 0 0 0\n"
        "mesh b\nuses 1\nv 0 0 0 0 0\nv 1 0 0 1 0\nv 0 1 0 0 1\nn 0 0 1\nt 0 1 2 0 0 0\nt 2 1 0 0 0 0\n"
        "mesh c\nuses 0\nv 2 2 2 0 0\nv 3 2 2 0.5 0\nv 2 3 2 0 0.5\nn 0 1 0\nt 1 2 0 0 0 0\n";
    vektest::TempDir folder;
    std::string mod = export_bytes("sfcwriter", text);
    ASSERT_FALSE(mod.empty());
    // Only hull gets a file beside the model, so its texture is expected as hull.bmp, while window
    // and window_a, which have none, are expected with the extension pcx. The content is not a
    // real picture; the test needs only the file's name.
    vektest::write_file(folder / "hull.bmp", "a picture");
    int result = 99;
    std::string got = import_image(folder, mod, &result);
    EXPECT_EQ(result, 0);
    std::string want =
        material_text("hull", mean(0.25f, 0.5f, 0.75f), mean(0.5f, 0.5f, 0.5f), 0, folder / "hull.bmp", "") +
        material_text("window", 0, 0, mean(0, 0, 0.75f), folder / "window.pcx", folder / "window_a.pcx") +
        "mesh hull\nuses 0\n"
        "v 1 2 3 0.25 0.5\nv 4 5 6 0.5 0.75\nv 7 8 9 1 0\nv 3 2 2 0.5 0\nv 2 3 2 0 0.5\nv 2 2 2 0 0\n"
        "n 0 0 1\nn 0 0 1\nn 0 0 1\nn 0 1 0\nn 0 1 0\nn 0 1 0\n"
        "t 0 1 2 0 1 2\nt 3 4 5 3 4 5\n"
        "mesh window\nuses 1\n"
        "v 0 0 0 0 0\nv 1 0 0 1 0\nv 0 1 0 0 1\n"
        "n 0 0 1\nn 0 0 1\nn 0 0 1\n"
        "t 0 1 2 0 1 2\nt 2 1 0 2 1 0\n";
    EXPECT_EQ(got, want);
}

// Each case gives a file built by hand and the meshes wanted from it. Meshes and materials are
// numbered as polygons first use them, so a file that uses only material 1 gives "mesh deck, uses
// 0". Vertices follow the same rule: polygons (3), (3, 1) and (0, 1, 2) make vertices 3, 1, 0, 2
// in that order, and the triangle becomes 2 1 3. The container size is left at 0 by mdls(), and
// MOD0's size counts 112 bytes per polygon, which is right only for triangles; these files must
// still be read.
TEST(ModImport, ReadingRules)
{
    // The length is given because a string made from the bare literal would end at the first zero
    // byte. "hull" starts at offset 0 and "deck" at 5, after four letters and a terminator.
    const std::string names("hull\0deck\0", 10);
    // Material 0 refers to "hull" and material 1 to "deck" by those offsets; the levels keep their
    // defaults.
    const std::vector<Material> two = {{0}, {5}};
    struct Case {
        const char *what;
        std::string file;
        std::string want;  // the model's dump
    } cases[] = {
        {"a quad makes two triangles, 0 1 2 and 2 3 0",
         mdls() + strs(names) + mats(two) + mod0(5, 1) + vtxs(square) +
             poly(1, {corner(0), corner(1), corner(2), corner(3)}),
         "mesh deck\nuses 0\nv 0 0 0 0 1\nv 1 0 0 0 1\nv 1 1 0 0 1\nv 0 1 0 0 1\n"
         "n 0 0 1\nn 0 0 1\nn 0 0 1\nn 0 0 1\nt 0 1 2 0 1 2\nt 2 3 0 2 3 0\n"},
        {"five corners and a vertex number of V or more make no triangle; the next polygon is read",
         mdls() + strs(names) + mats(two) + mod0(5, 3) + vtxs(square) +
             poly(0, {corner(0), corner(1), corner(2), corner(3), corner(4)}) +
             poly(0, {corner(0), corner(5), corner(2)}) + poly(0, {corner(4), corner(1), corner(2)}),
         "mesh hull\nuses 0\nv 5 5 5 0 1\nv 1 0 0 0 1\nv 1 1 0 0 1\nn 0 0 1\nn 0 0 1\nn 0 0 1\nt 0 1 2 0 1 2\n"},
        {"a polygon of one or two corners makes its vertices but no triangle; one of none makes nothing",
         mdls() + strs(names) + mats(two) + mod0(5, 4) + vtxs(square) + poly(0, {}) + poly(0, {corner(3)}) +
             poly(0, {corner(3), corner(1)}) + poly(0, {corner(0), corner(1), corner(2)}),
         "mesh hull\nuses 0\nv 0 1 0 0 1\nv 1 0 0 0 1\nv 0 0 0 0 1\nv 1 1 0 0 1\n"
         "n 0 0 1\nn 0 0 1\nn 0 0 1\nn 0 0 1\nt 2 1 3 2 1 3\n"},
        {"v is 1 - stored v; a normal stored (0, 0, 2) as z, y, x is (1, 0, 0)",
         mdls() + strs(names) + mats(two) + mod0(5, 1) + vtxs(square) +
             poly(0, {{0, {0, 0, 2}, 0.5f, 0.25f}, {1, {0, 3, 0}, 0, 0}, {2, {0, 0, 0}, 0, 0}}),
         "mesh hull\nuses 0\nv 0 0 0 0.5 0.75\nv 1 0 0 0 1\nv 1 1 0 0 1\nn 1 0 0\nn 0 1 0\nn 0 0 0\nt 0 1 2 0 1 2\n"},
        {"a vertex used by two materials is made in each mesh",
         mdls() + strs(names) + mats(two) + mod0(5, 2) + vtxs(square) +
             poly(0, {corner(0), corner(1), corner(2)}) + poly(1, {corner(2), corner(3), corner(0)}),
         "mesh hull\nuses 0\nv 0 0 0 0 1\nv 1 0 0 0 1\nv 1 1 0 0 1\nn 0 0 1\nn 0 0 1\nn 0 0 1\nt 0 1 2 0 1 2\n"
         "mesh deck\nuses 1\nv 1 1 0 0 1\nv 0 1 0 0 1\nv 0 0 0 0 1\nn 0 0 1\nn 0 0 1\nn 0 0 1\nt 0 1 2 0 1 2\n"},
        {"a material number past the materials goes to one mesh without material",
         mdls() + strs(names) + mats(two) + mod0(5, 3) + vtxs(square) + poly(7, {corner(0), corner(1), corner(2)}) +
             poly(0, {corner(0), corner(1), corner(2)}) + poly(0xFFFFFFFF, {corner(2), corner(3), corner(0)}),
         "mesh \nuses -1\nv 0 0 0 0 1\nv 1 0 0 0 1\nv 1 1 0 0 1\nv 0 1 0 0 1\n"
         "n 0 0 1\nn 0 0 1\nn 0 0 1\nn 0 0 1\nt 0 1 2 0 1 2\nt 2 3 0 2 3 0\n"
         "mesh hull\nuses 0\nv 0 0 0 0 1\nv 1 0 0 0 1\nv 1 1 0 0 1\nn 0 0 1\nn 0 0 1\nn 0 0 1\nt 0 1 2 0 1 2\n"},
        {"names without a table, past its end or without a terminator",
         mdls() + mats({{0}}) + chunk("STRS", std::string("abc", 3)) +
             mats({{40}, {1}}) + mod0(5, 3) + vtxs(square) + poly(0, {corner(0), corner(1), corner(2)}) +
             poly(1, {corner(0), corner(1), corner(2)}) + poly(2, {corner(0), corner(1), corner(2)}),
         "mesh \nuses 0\nv 0 0 0 0 1\nv 1 0 0 0 1\nv 1 1 0 0 1\nn 0 0 1\nn 0 0 1\nn 0 0 1\nt 0 1 2 0 1 2\n"
         "mesh \nuses 0\nv 0 0 0 0 1\nv 1 0 0 0 1\nv 1 1 0 0 1\nn 0 0 1\nn 0 0 1\nn 0 0 1\nt 0 1 2 0 1 2\n"
         "mesh bc\nuses 2\nv 0 0 0 0 1\nv 1 0 0 0 1\nv 1 1 0 0 1\nn 0 0 1\nn 0 0 1\nn 0 0 1\nt 0 1 2 0 1 2\n"},
        {"reading ends with the T-th polygon",
         mdls() + strs(names) + mats(two) + mod0(5, 1) + vtxs(square) + poly(0, {corner(0), corner(1), corner(2)}) +
             poly(0, {corner(1), corner(2), corner(3)}),
         "mesh hull\nuses 0\nv 0 0 0 0 1\nv 1 0 0 0 1\nv 1 1 0 0 1\nn 0 0 1\nn 0 0 1\nn 0 0 1\nt 0 1 2 0 1 2\n"},
        {"a polygon whose last field ends at the last byte is read",
         mdls() + strs(names) + mats(two) + mod0(5, 2) + vtxs(square) + poly(0, {corner(0), corner(1), corner(2)}),
         "mesh hull\nuses 0\nv 0 0 0 0 1\nv 1 0 0 0 1\nv 1 1 0 0 1\nn 0 0 1\nn 0 0 1\nn 0 0 1\nt 0 1 2 0 1 2\n"},
        {"a polygon cut short is dropped",
         mdls() + strs(names) + mats(two) + mod0(5, 2) + vtxs(square) + poly(0, {corner(0), corner(1), corner(2)}) +
             poly(0, {corner(1), corner(2), corner(3)}).substr(0, 8 + 8 + 12 + 3 * 28 - 1),
         "mesh hull\nuses 0\nv 0 0 0 0 1\nv 1 0 0 0 1\nv 1 1 0 0 1\nn 0 0 1\nn 0 0 1\nn 0 0 1\nt 0 1 2 0 1 2\n"},
        {"a second MOD0 and VTXS, a STRS after VTXS and a POLY before MOD0 are skipped by their size",
         mdls() + strs(names) + mats(two) + poly(1, {corner(0), corner(1), corner(2)}) + mod0(5, 1) + vtxs(square) +
             mod0(1, 0) + vtxs({{9, 9, 9}}) + vtxs({{8, 8, 8}}) + strs(std::string("zzzz\0", 5)) +
             poly(0, {corner(0), corner(1), corner(2)}),
         "mesh hull\nuses 0\nv 0 0 0 0 1\nv 1 0 0 0 1\nv 1 1 0 0 1\nn 0 0 1\nn 0 0 1\nn 0 0 1\nt 0 1 2 0 1 2\n"},
        {"a polygon before any vertex is dropped",
         mdls() + strs(names) + mats(two) + mod0(5, 2) + poly(0, {corner(0), corner(1), corner(2)}) + vtxs(square) +
             poly(0, {corner(0), corner(1), corner(2)}),
         "mesh hull\nuses 0\nv 0 0 0 0 1\nv 1 0 0 0 1\nv 1 1 0 0 1\nn 0 0 1\nn 0 0 1\nn 0 0 1\nt 0 1 2 0 1 2\n"},
    };
    vektest::TempDir folder;
    for (const Case &c : cases) {
        // Names the case in the message of a failed check, since the checks below are the same for
        // the whole table.
        SCOPED_TRACE(c.what);
        // 99 is a value the test never expects, so an import that did not run cannot pass for a
        // result of 0.
        int result = 99;
        std::string got = import_image(folder, c.file, &result);
        EXPECT_EQ(result, 0);
        // Materials are compared apart: this table is about meshes.
        size_t meshes = got.find("mesh ");
        // A model without meshes is compared as an empty text; substr would throw if it were given
        // npos as its start.
        EXPECT_EQ(meshes == std::string::npos ? "" : got.substr(meshes), c.want);
    }
}

// The polygon with material 1 comes first, so deck is expected as the model's material 0 and hull
// as 1, the reverse of the file's order.
TEST(ModImport, MaterialsAndTheirTextures)
{
    vektest::TempDir folder;
    vektest::write_file(folder / "hull.bmp", "a picture");
    std::string strings("hull\0deck\0glow\0", 15);
    // The three levels differ from each other and from hull's defaults 0.5, 0.25 and 0.125 taken
    // in the same order, so levels swapped within a record or between the two records show in the
    // dump.
    Material deck = {5, 0.75f, 0.5f, 0.25f, true, 10};
    std::string file = mdls() + strs(strings) + mats({{0}, deck}) + mod0(5, 2) + vtxs(square) +
                       poly(1, {corner(0), corner(1), corner(2)}) + poly(0, {corner(0), corner(1), corner(2)});
    std::string got = import_image(folder, file);
    std::string want = material_text("deck", 0.75f, 0.5f, 0.25f, folder / "deck.pcx", folder / "glow.pcx") +
                       material_text("hull", 0.5f, 0.25f, 0.125f, folder / "hull.bmp", "");
    // The whole text before the first mesh is compared, so an additional material or another order
    // fails as well.
    EXPECT_EQ(got.substr(0, got.find("mesh ")), want);
    EXPECT_NE(got.find("mesh deck\nuses 0\n"), std::string::npos);
    EXPECT_NE(got.find("mesh hull\nuses 1\n"), std::string::npos);
}

// The path "ship.mod" has no folder part, so it can only be opened from the folder that holds it.
// The import therefore runs in a child process started there, and the working directory of the
// tests stays as it is.
TEST(ModImport, AFileWithoutFolderLooksBesideItself)
{
    vektest::TempDir folder;
    std::string file = mdls() + strs(std::string("hull\0", 5)) + mats({{0}}) + mod0(5, 1) + vtxs(square) +
                       poly(0, {corner(0), corner(1), corner(2)});
    vektest::write_file(folder / "ship.mod", file);
    vektest::ChildResult child =
        vektest::run_child({plugin_host_path(), library_path("sfcreader"), "import", "ship.mod", "model.txt"},
                           folder.path());
    EXPECT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "result: 0\n");
    // The name must follow "texture " directly, which shows that no folder was put in front of it.
    EXPECT_NE(vektest::read_file(folder / "model.txt").find("texture hull.pcx\n"), std::string::npos);
}

// Polygon material numbers 254 and 255 sit on either side of the limit: 254 is the last material
// read, while 255 is treated like a number past the materials and goes to the mesh without
// material.
TEST(ModImport, MoreThan255MaterialsStopAt255)
{
    std::string strings;
    std::vector<Material> materials;
    for (int i = 0; i < 300; i++) {
        // The offset is taken before the name is appended, so it points at the name's first
        // letter: m0 is at 0, m1 at 3, and m10 at 30, after ten names of three bytes.
        materials.push_back({uint32_t(strings.size())});
        strings += "m" + std::to_string(i) + '\0';
    }
    std::string file = mdls() + strs(strings) + mats(materials) + mod0(5, 2) + vtxs(square) +
                       poly(254, {corner(0), corner(1), corner(2)}) + poly(255, {corner(0), corner(1), corner(2)});
    vektest::TempDir folder;
    std::string got = import_image(folder, file);
    EXPECT_NE(got.find("mesh m254\nuses 0\n"), std::string::npos) << got;
    EXPECT_NE(got.find("mesh \nuses -1\n"), std::string::npos) << "material 255 was not read";
    EXPECT_EQ(got.find("m255"), std::string::npos);
}

// A file of many vertices whose polygons each use another material: what the
// import holds grows with the file, not with its vertices times its meshes.
namespace {
// Passed through a global because the function given to run_forked takes no arguments. It must be
// set before the fork, so that the child's copy of memory holds it.
std::string many_meshes_path;

// Must run in a forked child: the lowered limit stays with the process, and the function ends it.
// Exit code 0 means the import worked within the limit, 10 a wrong result or mesh count, 20 that
// the limit could not be set up.
void import_within_an_address_space_limit()
{
    // The plug-in and the empty model are made before the size is measured, so their memory is
    // part of the base and not of the allowance for the import.
    HostPlugIn *plugin = load_plugin("sfcreader");
    Model model = make_model();
    long pages = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        // The first number in statm is the size of the process's address space in pages. If it
        // cannot be read, pages is 0 and the child exits with 20 instead of setting a limit
        // without its base.
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    // The present size plus 768 MiB, which is 805,306,368 bytes. Even one 4-byte number for each
    // vertex in each mesh would take 1,000,000 * 255 * 4 = 1,020,000,000 bytes and go past it,
    // while the 12 MB file fits many times over.
    rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(768) << 20);
    struct rlimit address_space = {limit, limit};
    if (pages == 0 || !plugin || setrlimit(RLIMIT_AS, &address_space) != 0)
        std::_Exit(20);
    int result = run_plugin(plugin, model.get(), many_meshes_path.c_str());
    int meshes = msModel_GetMeshCount(model.get());
    // _Exit ends the child at once, without destructors or exit handlers, so nothing of the test
    // program inherited through the fork runs a second time.
    std::_Exit(result == 0 && meshes == 255 ? 0 : 10);
}
}  // namespace

TEST(ModImport, MemoryFollowsTheFileNotMeshesTimesVertices)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory takes more than any address-space limit";
#endif
    const uint32_t vertices = 1000000;  // a file of 12 MB
    std::string strings, polygons;
    std::vector<Material> materials;
    for (uint32_t i = 0; i < 255; i++) {
        materials.push_back({uint32_t(strings.size())});
        strings += "m" + std::to_string(i) + '\0';
        // The corners are the first, middle and last vertex, so each mesh uses only three vertices
        // but their numbers span the full range. Storage sized by the highest vertex number would
        // be as large as the whole vertex list for every mesh.
        polygons += poly(i, {corner(0), corner(vertices / 2), corner(vertices - 1)});
    }
    vektest::TempDir folder;
    many_meshes_path = folder / "many.mod";
    // All vertices are at the origin, since only their number matters here. Building the chunk
    // from zero bytes avoids a vector of a million small vectors.
    vektest::write_file(many_meshes_path, mdls() + strs(strings) + mats(materials) + mod0(vertices, 255) +
                                              chunk("VTXS", std::string(12 * vertices, '\0')) + polygons);
    // A child ended by a signal, for instance after an allocation failed under the limit, is
    // reported by that signal in the message.
    vektest::ChildResult child = vektest::run_forked(folder.path(), import_within_an_address_space_limit);
    EXPECT_EQ(child.exit_code, 0) << "signal " << child.signal << "; " << child.err;
}

// Damaged files: nothing may crash, overrun or build a triangle that names a
// vertex or normal its mesh does not have.
TEST(ModImport, DamagedFilesImportWithoutHarm)
{
    // Mesh m1 has no normals of its own and material a has an alpha texture, so the exported file
    // holds material records of both lengths.
    const char text[] =
        "material a\ntexture hull.tga\nalpha hull_a.tga\n"
        "material b\ntexture deck.tga\n"
        "mesh m0\nuses 0\nv 1 2 3 0 0\nv 4 5 6 1 0\nv 7 8 9 0 1\nn 0 0 1\nt 0 1 2 0 0 0\nt 2 1 0 0 0 0\n"
        "mesh m1\nuses 1\nv 0 0 0 0 0\nv 1 0 0 1 0\nv 0 1 0 0 1\nt 0 1 2 0 0 0\n";
    std::string exported = export_bytes("sfcwriter", text);
    // With an empty file the loops below would have no prefixes and no words to try.
    ASSERT_FALSE(exported.empty());
    // A hand-made file as well, with a quad and a second texture.
    std::string made = mdls() + strs(std::string("hull\0deck\0", 10)) + mats({{0, 1, 1, 1, true, 5}, {5}}) +
                       mod0(5, 2) + vtxs(square) + poly(0, {corner(0), corner(1), corner(2), corner(3)}) +
                       poly(1, {corner(4), corner(1), corner(2)});

    static HostPlugIn *plugin = load_plugin("sfcreader");
    ASSERT_NE(plugin, nullptr);
    vektest::TempDir folder;
    std::string path = folder / "damaged.mod";
    int imports = 0;
    // The ASSERT macros return from this lambda only, so after a failure the loops go on with the
    // next damaged image.
    auto check = [&](const std::string &image, const std::string &what) {
        vektest::write_file(path, image);
        Model model = make_model();
        // A result of 0 is wanted for every image, even the empty prefix; damage may cost parts of
        // the model but not the import.
        ASSERT_EQ(run_plugin(plugin, model.get(), path.c_str()), 0) << what;
        imports++;
        for (int k = 0; k < msModel_GetMeshCount(model.get()); k++) {
            msMesh *mesh = msModel_GetMeshAt(model.get(), k);
            // Triangle numbers are local to their mesh, so they are checked against the counts of
            // that mesh and not of the model.
            int vertices = msMesh_GetVertexCount(mesh), normals = msMesh_GetVertexNormalCount(mesh);
            for (int t = 0; t < msMesh_GetTriangleCount(mesh); t++) {
                // The indices are unsigned, so an upper bound is enough; a number of -1 would show
                // up as 65535.
                uint16_t v[3], n[3];
                msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, t), v);
                msTriangle_GetNormalIndices(msMesh_GetTriangleAt(mesh, t), n);
                for (int c = 0; c < 3; c++)
                    ASSERT_TRUE(v[c] < vertices && n[c] < normals) << what;
            }
        }
    };
    for (const std::string &file : {exported, made}) {
        // Runs from the empty file to one byte short of the whole, so a cut falls inside every
        // field as well as between the chunks.
        for (size_t length = 0; length < file.size(); length++)
            check(file.substr(0, length), "prefix of " + std::to_string(length) + " bytes");
        // Fields are four bytes long and the strings are padded to a multiple of 4, so each step
        // lands on the start of a tag, size, count, index or float, or on four bytes of the string
        // table.
        for (size_t offset = 0; offset + 4 <= file.size(); offset += 4)
            for (uint32_t value : {0u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
                // A fresh copy each time, so that only one word differs from the sound file.
                std::string damaged = file;
                // Lowest byte first, the order in which the file stores its words. As a signed
                // number 0x7FFFFFFF is the largest and 0xFFFFFFFF is -1; read as floats both are
                // NaN.
                for (int i = 0; i < 4; i++)
                    damaged[offset + i] = char(value >> (8 * i));
                check(damaged, "word at " + std::to_string(offset) + " set to " + std::to_string(value));
            }
    }
    // Guards against loops that quietly do nothing. The hand-made file alone has 472 bytes, which
    // gives 472 prefixes and 118 words with three values each, 826 imports in all.
    EXPECT_GT(imports, 1000);
}
