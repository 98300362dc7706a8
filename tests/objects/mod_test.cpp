/*
 * Writes mod files from a model in memory, changes their chunk order or single words, and checks
 * what the loader makes of them. write_mod can report where it put things in a ModLayout, which
 * the tests use both to find the bytes to patch and as the expected offsets. Besides the object, a
 * load fills the global mod_lock_in_state, which says where certain chunks lie or why a rewrite is
 * refused. The hardpoints are global too, so checks on either have to come before the next load.
 * Content that ends the program is loaded in a child process.
 */
#include "objects/object3d.h"

#include "core/trace.h"
#include "objects/lock_in_state.h"
#include "objects/model_builder.h"
#include "objects/texture.h"
#include "support/data_tree.h"
#include "support/model_files.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using modelfile::ModLayout;
using modelfile::Model;

namespace {

// Only hull and glow have pictures here. The sample model also names glowalpha, which therefore
// cannot be found and shows the fallback.
class Mod : public vektest::ModelFileTest {
protected:
    Mod()
    {
        tree.write_picture("data/models/hull.bmp", 2, 2, 10, 20, 30);
        tree.write_picture("data/models/glow.tga", 2, 2, 10, 20, 30);
    }
    // Hides the inherited load in order to keep what the loader prints to stderr. The capture ends
    // before the return, and shown holds the text of the latest load alone.
    vektest::LoadedModel load(const std::string &name, const std::string &bytes)
    {
        testing::internal::CaptureStderr();
        vektest::LoadedModel object = vektest::load_model(dir, name, bytes);
        shown = testing::internal::GetCapturedStderr();
        return object;
    }
    std::string shown;
};

Model exporter_model()
{
    Model model = modelfile::sample_model();
    model.hardpoints.clear();  // the exporter writes an empty hardpoint chunk
    return model;
}

// Writes in place, low byte first. No bounds are checked, so the caller must see to it that at + 3
// still lies inside the string.
void put_u32(std::string &bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Takes the bytes by value: the caller's string stays as it was, and several patches can be nested
// in one expression.
std::string with_u32(std::string bytes, size_t at, uint32_t value)
{
    put_u32(bytes, at, value);
    return bytes;
}

}  // namespace

TEST_F(Mod, ExporterFileLoadsAndRecordsItsChunks)
{
    ModLayout layout;
    // A chunk after the last polygon that would end the program if it were read.
    std::string bytes = modelfile::write_mod(exporter_model(), modelfile::mod_exporter_order(), &layout) +
                        std::string("JUNK\xff\xff\xff\x7f", 8);
    vektest::LoadedModel object = load("ship.mod", bytes);
    // The 3 announced polygons are complete by then, so reading stops short of the JUNK chunk and
    // its size of 0x7fffffff.
    ASSERT_EQ(object->polygon_count(), 3);
    ASSERT_EQ(object->vertex_count(), 7);
    EXPECT_EQ(hardpoint_count(), 0);
    EXPECT_FLOAT_EQ(object->vertices[5]->x, 1);  // stored z, y, x
    EXPECT_FLOAT_EQ(object->vertices[5]->z, 5);
    const Polygon3D &first = *object->polygons[0];
    EXPECT_EQ(first.corners[1], object->vertices[1]);
    EXPECT_FLOAT_EQ(object->polygons[2]->v[2], 0.75f) << "v is 1 - the stored value";
    EXPECT_STREQ(first.texture->get_key(), "hull") << "found as hull.bmp";
    EXPECT_EQ(first.second_texture, nullptr);
    EXPECT_EQ(first.ambient.red, 102);
    EXPECT_EQ(first.ambient.blue, 102);
    EXPECT_EQ(first.diffuse.green, 127);
    const Polygon3D &third = *object->polygons[2];
    EXPECT_STREQ(third.texture->get_key(), "glow");
    // A second texture that is named but not found becomes the default texture, not null. Null, as
    // on the first polygon, means that the material names none.
    ASSERT_NE(third.second_texture, nullptr);
    EXPECT_STREQ(third.second_texture->get_key(), "default");
    EXPECT_NE(log().find("--> Completely failed on glowalpha\n"), std::string::npos);
    EXPECT_NE(log().find("Object file found\n"), std::string::npos);
    EXPECT_NE(log().find("No polygons:3\nNo vertices:7\n"), std::string::npos);
    EXPECT_EQ(shown.find("Apparently wrong version"), std::string::npos);

    // pnts_offset points at the size word of the chunk, just past its tag, and pnts_length counts
    // that word as well as the body. That is why a chunk without hardpoints has length 4 and not
    // 0.
    const ModLockInState &state = mod_lock_in_state;
    EXPECT_STREQ(state.refusal, "");
    EXPECT_EQ(state.strs_offset, static_cast<int32_t>(layout.strs_offset));
    EXPECT_EQ(state.strs_length, static_cast<int32_t>(layout.strs_length));
    EXPECT_EQ(state.pnts_offset, static_cast<int32_t>(layout.pnts_offset));
    EXPECT_EQ(state.pnts_length, 4) << "an empty hardpoint chunk";
    ASSERT_EQ(state.texture_ref_count, 3);
    const char *names[] = {"hull", "glow", "glowalpha"};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(state.texture_ref_offsets[k], static_cast<int32_t>(layout.texture_refs[k]));
        EXPECT_STREQ(state.texture_ref_names[k], names[k]);
    }
}

TEST_F(Mod, HardpointsComeFromThePointChunkScaled)
{
    ModLayout layout;
    std::string bytes = modelfile::write_mod(modelfile::sample_model(), modelfile::mod_exporter_order(), &layout);
    vektest::LoadedModel plain = load("points.mod", bytes);
    ASSERT_EQ(hardpoint_count(), 3);
    EXPECT_STREQ(hardpoint_list[0]->name, "gun");
    EXPECT_STREQ(hardpoint_list[0]->parent_name, "hardpoints");
    EXPECT_FLOAT_EQ(hardpoint_list[0]->x, 1);
    EXPECT_FLOAT_EQ(hardpoint_list[0]->y, 2);
    EXPECT_FLOAT_EQ(hardpoint_list[0]->z, 3);
    // The size word and three hardpoints of 16 bytes each.
    EXPECT_EQ(mod_lock_in_state.pnts_length, 4 + 48);
    EXPECT_EQ(mod_lock_in_state.pnts_offset, static_cast<int32_t>(layout.pnts_offset));

    // The setting is added between two loads of the same bytes, so any difference comes from the
    // scale alone: z of vertex 5 goes from 5 to 10.
    tree.append("data/settings/tech.txt", "mod_scale = 2\n");
    vektest::LoadedModel scaled = load("points.mod", bytes);
    // hardpoint_list now holds the entries of the second load, although plain is still alive.
    EXPECT_FLOAT_EQ(hardpoint_list[1]->x, -2);
    EXPECT_FLOAT_EQ(hardpoint_list[1]->z, 8);
    EXPECT_FLOAT_EQ(scaled->vertices[5]->z, 10);
}

TEST_F(Mod, ChunksOutOfPlace)
{
    Model model = modelfile::sample_model();
    using Order = std::vector<std::string>;
    // The rows tell apart what loads and what can be rewritten. With MATS ahead of STRS the names
    // cannot be looked up and the texture falls back to default; with only PNTS ahead it is still
    // hull, yet both orders are refused. Two PNTS chunks add up to 3 + 3 = 6 hardpoints. A file
    // without a string table loads with the default texture and is not refused.
    struct Case {
        const char *what;
        Order order;
        int polygons, hardpoints;
        const char *texture;  // of the first polygon
        const char *refusal;
        bool strs, pnts;  // recorded
    } cases[] = {
        {"unknown chunk", {"MDLS", "JUNK", "STRS", "MATS", "PNTS", "MOD0", "VTXS", "POLY"}, 3, 3, "hull", "", true, true},
        {"second string table after the vertices",
         {"MDLS", "STRS", "MATS", "PNTS", "MOD0", "VTXS", "STRS", "POLY"}, 3, 3, "hull", "", true, true},
        {"second MOD0 and VTXS", {"MDLS", "STRS", "MATS", "MOD0", "VTXS", "MOD0", "VTXS", "POLY"}, 3, 0, "hull", "",
         true, false},  // the second MOD0's size is cut to its own words below
        {"vertices before MOD0", {"MDLS", "STRS", "MATS", "VTXS", "MOD0", "POLY"}, 0, 0, "", "", true, false},
        {"materials before the string table", {"MDLS", "MATS", "STRS", "PNTS", "MOD0", "VTXS", "POLY"}, 3, 3,
         "default", "materials or hardpoints come before the string table", true, true},
        {"hardpoints before the string table", {"MDLS", "PNTS", "STRS", "MATS", "MOD0", "VTXS", "POLY"}, 3, 3, "hull",
         "materials or hardpoints come before the string table", true, true},
        {"two hardpoint chunks", {"MDLS", "STRS", "MATS", "PNTS", "PNTS", "MOD0", "VTXS", "POLY"}, 3, 6, "hull",
         "more than one hardpoint chunk", true, true},
        {"no string table", {"MDLS", "MATS", "MOD0", "VTXS", "POLY"}, 3, 0, "default", "", false, false},
        {"no polygons yet", {"MDLS", "STRS", "MATS", "PNTS", "MOD0", "VTXS"}, 0, 3, "", "the file ends early", true,
         true},
    };
    for (const Case &c : cases) {
        std::string bytes = modelfile::write_mod(model, c.order);
        // The second search starts 4 bytes on, past the first tag, so it finds another MOD0 or
        // nothing.
        size_t second = bytes.find("MOD0", bytes.find("MOD0") + 4);
        // Applies to the row with two MOD0 chunks. A size of 8 covers just the vertex and polygon
        // counts, so stepping over the chunk lands on the VTXS tag right behind it.
        if (second != std::string::npos)
            put_u32(bytes, second + 4, 8);
        vektest::LoadedModel object = load("order.mod", bytes);
        EXPECT_EQ(object->polygon_count(), c.polygons) << c.what;
        EXPECT_EQ(hardpoint_count(), c.hardpoints) << c.what;
        // Rows that expect no polygon have no first element to look at.
        if (c.polygons) {
            EXPECT_STREQ(object->polygons[0]->texture->get_key(), c.texture) << c.what;
        }
        EXPECT_STREQ(mod_lock_in_state.refusal, c.refusal) << c.what;
        EXPECT_EQ(mod_lock_in_state.strs_offset >= 0, c.strs) << c.what;
        EXPECT_EQ(mod_lock_in_state.pnts_offset >= 0, c.pnts) << c.what;
    }
    EXPECT_NE(log().find("Vertex overflow\n"), std::string::npos) << "the polygons before their vertices";

    // An empty hardpoint chunk before the string table names nothing, yet the
    // rewrite could not splice it in after the table.
    load("empty.mod", modelfile::write_mod(exporter_model(), {"MDLS", "PNTS", "STRS", "MATS", "MOD0", "VTXS", "POLY"}));
    // The model from that call is already gone; the state outlives it and stands until the next
    // load.
    EXPECT_STREQ(mod_lock_in_state.refusal, "materials or hardpoints come before the string table");
}

TEST_F(Mod, PolygonsThatNameWhatTheFileLacks)
{
    Model model = modelfile::sample_model();
    ModLayout layout;
    std::string bytes = modelfile::write_mod(model, modelfile::mod_exporter_order(), &layout);
    // The 20 bytes are two words of 4 and a normal of 12, which leads to the index of the first
    // corner. The material word lies 4 bytes into the body, after the corner count.
    size_t corner0 = layout.polygons[0] + 8 + 20;  // tag, size, then n, material, normal
    size_t material1 = layout.polygons[1] + 8 + 4;
    // Index 7 is one past the last vertex, 6. As the first polygon is dropped, polygons[0] below
    // is the second one in the file, whose material was patched.
    std::string patched = with_u32(with_u32(bytes, corner0, 7), material1, 9);
    vektest::LoadedModel object = load("lacks.mod", patched);
    ASSERT_EQ(object->polygon_count(), 2) << "the polygon naming vertex 7 of 7 is left out";
    EXPECT_STREQ(object->polygons[0]->texture->get_key(), "default") << "material 9 of 2";
    EXPECT_EQ(object->polygons[0]->ambient.red, 127);
    EXPECT_NE(log().find("Vertex overflow\n"), std::string::npos);
    EXPECT_STREQ(mod_lock_in_state.refusal, "");

    // Only the low 16 bits of an index count, as a signed number.
    vektest::LoadedModel high = load("high.mod", with_u32(bytes, corner0, 0x10001));
    // 0x10001 is cut down to 1, a vertex that exists, so no polygon is lost.
    EXPECT_EQ(high->polygon_count(), 3);
    EXPECT_EQ(high->polygons[0]->corners[0], high->vertices[1]);
    vektest::LoadedModel negative = load("negative.mod", with_u32(bytes, corner0, 0xFFFF));
    // 0xFFFF reads as -1, below the first vertex, so that polygon is left out.
    EXPECT_EQ(negative->polygon_count(), 2);

    // Material flags 0 leave the polygon colours alone; the version is only a warning.
    std::string plain = with_u32(bytes, layout.texture_refs[0] - 24, 0);
    // Offset 8 is the first word after the tag and size of the leading chunk, where the version is
    // stored.
    put_u32(plain, 8, 511);
    vektest::LoadedModel uncoloured = load("plain.mod", plain);
    // 127 is the value a polygon has without material colours. With its flags intact the same
    // material gives an ambient of 102, as in the first test.
    EXPECT_EQ(uncoloured->polygons[0]->ambient.red, 127);
    EXPECT_EQ(uncoloured->polygons[0]->diffuse.blue, 127);
    EXPECT_NE(shown.find("Apparently wrong version, continuing anyway"), std::string::npos);
}

TEST_F(Mod, LockInIsRefusedWhereTheRewriteCouldNotBeFaithful)
{
    Model many = modelfile::sample_model();
    // The sample has 2 materials, with 1 and 2 references. Filled up to 26 it holds 1 + 25 * 2 =
    // 51, one above the limit. Passing push_back an element of the same vector is allowed, even
    // when the vector has to grow.
    while (many.materials.size() < 26)
        many.materials.push_back(many.materials[1]);  // two references each
    Model long_names = modelfile::sample_model();
    long_names.hardpoints[1].name = std::string(30, 'h');
    Model long_texture = modelfile::sample_model();
    long_texture.materials[0].texture = std::string(300, 't');
    std::string whole = modelfile::write_mod(modelfile::sample_model());
    // Taking 50 bytes off ends the file inside the body of the last polygon. That chunk is 8 + 104
    // = 112 bytes long, so taking off 106 leaves only 6 of its 8 header bytes.
    struct Case {
        const char *what;
        std::string bytes;
        const char *refusal;
    } cases[] = {
        {"51 texture references", modelfile::write_mod(many), "more than 50 texture references"},
        {"long hardpoint name", modelfile::write_mod(long_names), "a hardpoint name is longer than 29 characters"},
        {"long texture name", modelfile::write_mod(long_texture), "a texture name longer than 255 characters"},
        {"cut in a polygon", whole.substr(0, whole.size() - 50), "the file ends early"},
        {"cut in a chunk header", whole.substr(0, whole.size() - 106), "the file ends early"},
    };
    for (const Case &c : cases) {
        vektest::LoadedModel object = load("refused.mod", c.bytes);
        EXPECT_STREQ(mod_lock_in_state.refusal, c.refusal) << c.what;
        // The count has to stop at 50 even when the file holds 51, since it bounds the recorded
        // offsets and names.
        EXPECT_LE(mod_lock_in_state.texture_ref_count, 50) << c.what;
        ModLayout layout;
        // A good file straight after a refused one shows that neither the refusal nor the counts
        // carry over in the global state.
        vektest::LoadedModel again = load("clean.mod", modelfile::write_mod(exporter_model(), modelfile::mod_exporter_order(), &layout));
        EXPECT_STREQ(mod_lock_in_state.refusal, "") << c.what;
        EXPECT_EQ(mod_lock_in_state.texture_ref_count, 3) << c.what;
        EXPECT_EQ(mod_lock_in_state.strs_offset, static_cast<int32_t>(layout.strs_offset));
    }
    // The load before this one recorded real offsets, so the -1 values below show that each load
    // starts from an empty state.
    vektest::LoadedModel bare = load("bare.mod", modelfile::write_mod(exporter_model(), {"MDLS", "MOD0", "VTXS"}));
    EXPECT_EQ(mod_lock_in_state.strs_offset, -1) << "absent chunks are not taken from the file before";
    EXPECT_EQ(mod_lock_in_state.pnts_offset, -1);
    EXPECT_EQ(mod_lock_in_state.texture_ref_count, 0);
}

TEST_F(Mod, TruncatedFilesKeepWhatWasFullyRead)
{
    ModLayout layout;
    std::string whole = modelfile::write_mod(modelfile::sample_model(), modelfile::mod_exporter_order(), &layout);
    // A file that ends between two chunks before its geometry is whole as far as it goes.
    size_t ends[] = {44, layout.strs_offset + layout.strs_length, layout.pnts_offset - 4,
                     layout.pnts_offset + layout.pnts_length};
    // Length 0 is included: an empty file still has to come back as a loaded object.
    for (size_t length = 0; length < whole.size(); length += 5) {
        vektest::LoadedModel object = load("cut.mod", whole.substr(0, length));
        EXPECT_EQ(object->loaded, 1) << length;
        EXPECT_LE(object->polygon_count(), 3) << length;
        // A cut elsewhere leaves a chunk incomplete or the geometry unfinished, so the rewrite
        // must be refused. An empty file is not held to this.
        if (length > 0 && std::find(std::begin(ends), std::end(ends), length) == std::end(ends)) {
            EXPECT_STRNE(mod_lock_in_state.refusal, "") << length;
        }
    }
}

TEST(ModHostile, BrokenContentIsFatal)
{
    Model model = modelfile::sample_model();
    ModLayout layout;
    std::string whole = modelfile::write_mod(model, modelfile::mod_exporter_order(), &layout);
    // The patches below count from the tag: the size is at 4 and the body starts at 8. In MOD0 the
    // vertex count is at 8 and the polygon count at 12.
    size_t mod0 = whole.find("MOD0");
    size_t vtxs = whole.find("VTXS");
    size_t mats = whole.find("MATS");
    Model crowded = model;
    // Keeps the sample's own 2 materials and fills up with copies of the first to 1001, one over
    // the limit.
    crowded.materials.resize(1001, model.materials[0]);
    // Several figures are wrong by little: 7 vertices of three floats need 84 bytes where the
    // chunk says 80, and a POLY chunk of 104 bytes, 20 + 3 * 28, has room for 3 corners, not 4.
    // The last JUNK string contains zero bytes, hence its explicit length of 12.
    struct Case {
        std::string bytes;
        const char *message;
    } cases[] = {
        {with_u32(whole, layout.texture_refs[1], 40), "mod file is broken: a name at 40 lies outside the string table"},
        {with_u32(whole, layout.polygons[0] + 8, 21), "mod file is broken: a polygon with 21 corners (at most 20)"},
        {with_u32(whole, layout.polygons[0] + 8, 4), "mod file is broken: a POLY chunk of 104 bytes for 4 corners"},
        {with_u32(whole, vtxs + 4, 80), "mod file is broken: a VTXS chunk of 80 bytes for 7 vertices"},
        {with_u32(whole, mats + 4, 30), "mod file is broken: a material record runs past its chunk"},
        {with_u32(whole, mod0 + 8, 90000), "Too many vertices"},
        {with_u32(whole, mod0 + 12, 30000), "Too many polygons"},
        {whole.substr(0, mats) + std::string("JUNK\xff\xff\xff\x7f", 8) + whole.substr(mats),
         "End of file unexpectedly reached"},
        // A chunk stepped over that ends with the file, before the polygons.
        {whole.substr(0, mod0) + std::string("JUNK\x04\0\0\0junk", 12), "End of file unexpectedly reached"},
        {modelfile::write_mod(crowded), "Too many materials in mod file (at most 1000)"},
    };
    for (const Case &c : cases) {
        // Each load ends its process, so it runs in a child. Exit code 1 together with the message
        // tells a deliberate stop from a crash.
        vektest::ChildResult result = vektest::load_in_child("hostile.mod", c.bytes);
        EXPECT_EQ(result.exit_code, 1) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.message << ": " << result.err;
    }
}
