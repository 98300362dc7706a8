/*
 * Checks how Object3D reads and writes v3d files, using byte strings assembled by hand so that the
 * reader is not tested against the program's own writer alone. V3dBytes builds the bytes, the
 * fixture writes them under data/models and loads them, and the tests inspect the vertex and
 * polygon tables. Bad input has three outcomes: a file cut short keeps the parts read whole, a
 * refused header leaves an empty object, and impossible polygon content ends the process, so those
 * last cases run in a child.
 */
#include "objects/object3d.h"

#include "core/file_cache.h"
#include "core/trace.h"
#include "platform/collision.h"
#include "support/data_tree.h"
#include "support/support.h"
#include "world/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// v3d files written by hand, field by field.
struct V3dBytes {
    // The methods only append, so calls must follow the file's order: header, vertices, polygons,
    // trailing bytes.
    std::string data;
    void u8(uint8_t v) { data += static_cast<char>(v); }
    // The low byte goes first whatever the host's byte order: 0x0102 becomes 02 01. u32() splits
    // its value in the same way, low half first.
    void u16(uint16_t v) { u8(v & 0xFF), u8(v >> 8); }
    void u32(uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
    void f32(float v)
    {
        uint32_t bits;
        // Copies the float's bit pattern; a plain conversion to uint32_t would drop the fraction.
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    // A 16-bit length precedes the characters and no terminator follows, so "square" takes 8
    // bytes.
    void text(const std::string &t) { u16(static_cast<uint16_t>(t.size())), data += t; }
    // The counts are written as given, not compared with what follows, so a test can announce
    // 30000 polygons and supply none. The fields before the name's length take 3 + 2 + 2 + 4 + 4 +
    // 4 = 19 bytes.
    void header(int version, uint32_t polygons, uint32_t vertices, const std::string &name)
    {
        data += "v3d";
        u16(static_cast<uint16_t>(version));
        u16(0);
        u32(0);
        u32(polygons);
        u32(vertices);
        text(name);
    }
    void vertex(float x, float y, float z) { f32(x), f32(y), f32(z); }
    // The layout depends on the version: colours exist from version 3 on and the second texture
    // name only in version 4. The version must match the one given to header(), or the reader
    // would look for the later fields at the wrong offsets.
    void polygon(int version, const std::string &texture, const std::vector<uint32_t> &corners, bool two_sided = false,
                 const std::string &second = "", uint8_t colour = 9)
    {
        text(texture);
        if (version == 4)
            text(second);
        // Six rising values, 9 to 14 by default, make each colour byte recognisable: the first is
        // read back as ambient red, the last as diffuse blue.
        if (version >= 3)
            for (int i = 0; i < 6; i++)
                u8(static_cast<uint8_t>(colour + i));
        u16(two_sided ? 1 : 0);
        u32(static_cast<uint32_t>(corners.size()));
        // A corner is a vertex index and two texture coordinates, 12 bytes together. The first
        // coordinate grows by 0.25 per corner, giving corner 2 the value 0.5. Indexes are not
        // checked here, so that broken ones can be written too.
        for (size_t c = 0; c < corners.size(); c++) {
            u32(corners[c]);
            f32(0.25f * c);
            f32(0.5f);
        }
    }
};

// A unit square of two triangles and a quad, in any version.
std::string square(int version, bool intact = true)
{
    // In version 4 this makes 25 bytes of header, 48 of vertices, 61 and 69 of polygons and 5 at
    // the end, 208 in all; the truncation test depends on these sizes.
    V3dBytes b;
    b.header(version, 2, 4, "square");
    b.vertex(0, 0, 0), b.vertex(1, 0, 0), b.vertex(1, 1, 0), b.vertex(0, 1, 0);
    b.polygon(version, "metal", {0, 1, 2}, true, "glow");
    b.polygon(version, "metal", {0, 2, 3, 1});
    // Without these five trailing bytes the polygons can still be read in full.
    if (intact)
        b.data += "12345";
    return b.data;
}

class V3d : public ::testing::Test {
protected:
    V3d() : tree(dir, "objects = data\\models\\\n")
    {
        tree.add_texture("metal", 4, 4, 10, 20, 30);
        vektest::make_folders(dir / "data/models");
    }
    // The file is written under data/models but load() gets the bare name, which the objects
    // setting from the constructor completes.
    std::unique_ptr<Object3D> load(const std::string &name, const std::string &bytes)
    {
        vektest::write_file(dir / ("data/models/" + name), bytes);
        std::unique_ptr<Object3D> object(new Object3D);
        object->load(name.c_str());
        return object;
    }
    void TearDown() override { trace_close(); }
    vektest::TempDir dir;
    vektest::DataTree tree;
};

std::string log_of(const vektest::TempDir &dir) { return vektest::read_file(dir / "allegro.log"); }

}  // namespace

TEST_F(V3d, EveryVersionLoads)
{
    for (int version = 1; version <= 4; version++) {
        std::unique_ptr<Object3D> object = load("v" + std::to_string(version) + ".v3d", square(version));
        ASSERT_EQ(object->vertex_count(), 4) << version;
        ASSERT_EQ(object->polygon_count(), 2);
        EXPECT_STREQ(object->get_name(), "square");
        EXPECT_EQ(object->loaded, 1);
        const Polygon3D &first = *object->polygons[0];
        EXPECT_STREQ(first.texture->get_key(), "metal");
        EXPECT_EQ(first.two_sided, 1);
        EXPECT_EQ(first.corners[1], object->vertices[1]) << "corners point at the shared vertices";
        EXPECT_FLOAT_EQ(first.u[2], 0.5f);
        EXPECT_EQ(first.ambient.red, version >= 3 ? 9 : 127) << "colours from version 3 on";
        EXPECT_EQ(first.diffuse.blue, version >= 3 ? 14 : 127);
        if (version == 4) {
            ASSERT_NE(first.second_texture, nullptr);
            EXPECT_STREQ(first.second_texture->get_key(), "glow");
        } else {
            EXPECT_EQ(first.second_texture, nullptr);
        }
        EXPECT_EQ(object->polygons[1]->corner_count(), 4);
        // The farthest vertex is (1, 1, 0), at sqrt(1 + 1) from the origin.
        EXPECT_FLOAT_EQ(object->radius, std::sqrt(2.0f));
        // A polygon with n corners splits into n - 2 triangles: 1 + 2 = 3.
        EXPECT_EQ(object->collision_model->triangle_count(), 3) << "a triangle and a quad";
        object->clear();
    }
    EXPECT_EQ(log_of(dir).find("v3d file was not intact"), std::string::npos);
}

TEST_F(V3d, SavedFilesRoundTripByteForByte)
{
    // The source is version 2 and the writer produces version 4, so input and output cannot be
    // equal. The first saved file is therefore loaded and saved again, and those two are compared.
    std::unique_ptr<Object3D> object = load("old.v3d", square(2));
    std::string first = dir / "data/models/first.v3d", second = dir / "data/models/second.v3d";
    object->save_v3d(first.c_str());
    std::unique_ptr<Object3D> again = load("first.v3d", vektest::read_file(first));
    again->save_v3d(second.c_str());
    EXPECT_EQ(vektest::read_file(first), vektest::read_file(second));
    // The explicit length is needed because the literal holds a zero byte, which would otherwise
    // end the string after four characters.
    EXPECT_EQ(vektest::read_file(first).substr(0, 5), std::string("v3d\x04\x00", 5));
    ASSERT_EQ(again->polygon_count(), 2);
    // Version 2 has no colours, so this is the 127 filled in at the first load, now read from the
    // saved colour bytes.
    EXPECT_EQ(again->polygons[1]->ambient.green, 127);
    EXPECT_EQ(again->polygons[0]->u[1], 0.25f);
    object->clear();
    again->clear();
}

TEST_F(V3d, WriterKeepsToWhatTheReaderTakes)
{
    std::unique_ptr<Object3D> object(new Object3D);
    object->set_name(std::string(100, 'n').c_str());
    Vertex3D *a = new Vertex3D, *b = new Vertex3D, *c = new Vertex3D;
    b->set(1, 0, 0), c->set(0, 1, 0);
    object->vertices[0] = a, object->vertices[1] = b, object->vertices[2] = c;
    Polygon3D *untextured = new Polygon3D;
    untextured->corners[0] = a, untextured->corners[1] = b, untextured->corners[2] = c;
    object->polygons[0] = untextured;
    // A corner whose vertex is missing from the table: written after the table.
    Vertex3D stray;
    stray.set(5, 6, 7);
    Polygon3D *reaching = new Polygon3D;
    // The writer must notice that this vertex is not among the three in the table and give it
    // index 3, so the file lists four.
    reaching->corners[0] = a, reaching->corners[1] = &stray, reaching->corners[2] = c;
    object->polygons[1] = reaching;
    std::string path = dir / "data/models/written.v3d";
    object->save_v3d(path.c_str());
    std::unique_ptr<Object3D> back = load("written.v3d", vektest::read_file(path));
    // 60 is also the longest name the reader takes: a header with 61 characters is refused.
    EXPECT_EQ(std::string(back->get_name()), std::string(60, 'n')) << "names are cut to 60";
    ASSERT_EQ(back->polygon_count(), 2);
    EXPECT_STREQ(back->polygons[0]->texture->get_key(), "default") << "no texture is written as default";
    ASSERT_EQ(back->vertex_count(), 4);
    EXPECT_EQ(back->polygons[1]->corners[1], back->vertices[3]);
    EXPECT_FLOAT_EQ(back->vertices[3]->z, 7);
    EXPECT_EQ(back->polygons[1]->corners[0], back->polygons[0]->corners[0]) << "table vertices stay shared";
    // The slot is emptied before the polygon is deleted, so clear() does not meet a dangling
    // pointer. stray itself lives on the stack and never enters the vertex table.
    object->polygons[1] = nullptr;
    delete reaching;
    object->clear();
    back->clear();

    // The constructor's name "?" is written with N = 1 and not applied on reading.
    std::unique_ptr<Object3D> unnamed(new Object3D);
    std::string unnamed_path = dir / "data/models/unnamed.v3d";
    unnamed->save_v3d(unnamed_path.c_str());
    // Offset 19 is where the name's length starts: two bytes holding 1, then the single character.
    EXPECT_EQ(vektest::read_file(unnamed_path).substr(19, 3), std::string("\x01\x00?", 3));
}

TEST_F(V3d, TruncatedFilesKeepWhatWasRead)
{
    std::string whole = square(4);
    // Cut inside the second polygon: the first polygon stays, the second does not.
    std::string cut = whole.substr(0, whole.size() - 5 - 12);
    // Removing the 5 trailing bytes and 12 more leaves 208 - 17 = 191 bytes, which takes the
    // quad's last corner. Three of its four announced corners are complete, yet the polygon is
    // dropped as a whole.
    std::unique_ptr<Object3D> object = load("cut.v3d", cut);
    EXPECT_EQ(object->vertex_count(), 4);
    EXPECT_EQ(object->polygon_count(), 1);
    EXPECT_NE(log_of(dir).find("v3d file was not intact\n"), std::string::npos);
    object->clear();

    std::unique_ptr<Object3D> no_trailer = load("trailer.v3d", square(4, false));
    EXPECT_EQ(no_trailer->polygon_count(), 2);
    no_trailer->clear();

    // The cuts fall in different places: an empty file, inside the magic string, inside a header
    // number, after the first letter of the name, and inside the second vertex, which starts at 25
    // + 12 = 37.
    for (size_t length : {size_t(0), size_t(2), size_t(10), size_t(22), size_t(40)}) {
        std::unique_ptr<Object3D> piece = load("piece" + std::to_string(length) + ".v3d", whole.substr(0, length));
        EXPECT_EQ(piece->loaded, 1) << length;
        piece->clear();
    }
}

TEST_F(V3d, HeaderRefusalsLeaveAnEmptyObject)
{
    // Each header breaks one rule, such as an upper-case magic string or a version past 4. The
    // lambdas build the bytes in place.
    struct Case {
        std::string bytes;
        const char *message;
    } cases[] = {
        {"V3D" + square(4).substr(3), ".v3d file magic string is not there"},
        {[] { V3dBytes b; b.header(5, 0, 0, "x"); return b.data; }(), "Unrecognised .v3d file version"},
        {[] { V3dBytes b; b.header(4, 30000, 0, "x"); return b.data; }(), "Too many polygons"},
        {[] { V3dBytes b; b.header(4, 0, 90000, "x"); return b.data; }(), "Too many vertices"},
        {[] { V3dBytes b; b.header(4, 0, 0, std::string(61, 'x')); return b.data; }(),
         "Object identifier too long: this is weird"},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A refused header is reported on stderr and load() returns, so the message can be
        // captured in this process.
        testing::internal::CaptureStderr();
        std::unique_ptr<Object3D> object = load("refused" + std::to_string(n++) + ".v3d", c.bytes);
        std::string shown = testing::internal::GetCapturedStderr();
        EXPECT_NE(shown.find(c.message), std::string::npos) << c.message;
        EXPECT_EQ(object->polygon_count(), 0);
        EXPECT_EQ(object->radius, 0.0f);
        // A refused file still counts as loaded, unlike a missing texture, whose loaded stays 0.
        EXPECT_EQ(object->loaded, 1);
        object->clear();
    }
}

namespace {

// run_forked() is handed a function without parameters, so the bytes travel in this global. It
// must be set before the child starts, which then sees its own copy.
std::string hostile_bytes;

void load_hostile()
{
    vektest::TempDir dir;
    vektest::DataTree tree(dir, "objects = data\\models\\\n");
    vektest::write_file(dir / "data/models/hostile.v3d", hostile_bytes);
    Object3D *object = new Object3D;
    object->load("hostile.v3d");
    // Reached only when the content was accepted; status 0 then fails the check for 1.
    std::_Exit(0);
}

}  // namespace

TEST(V3dHostile, BrokenContentIsFatalNotAnOverrun)
{
    // The corner counts 21 and 2 lie outside the accepted range, and with 3 vertices the valid
    // indexes are 0 to 2, so 3 is the first bad one. The 513-character name is refused by its
    // length, so nothing has to follow it.
    struct Case {
        std::string bytes;
        const char *message;
    } cases[] = {
        {[] { V3dBytes b; b.header(4, 1, 3, "x"); b.vertex(0,0,0), b.vertex(1,0,0), b.vertex(0,1,0);
              b.polygon(4, "t", std::vector<uint32_t>(21, 0)); b.data += "12345"; return b.data; }(),
         "polygon 0 has 21 corners"},
        {[] { V3dBytes b; b.header(4, 1, 3, "x"); b.vertex(0,0,0), b.vertex(1,0,0), b.vertex(0,1,0);
              b.polygon(4, "t", {0, 1}); b.data += "12345"; return b.data; }(),
         "polygon 0 has 2 corners"},
        {[] { V3dBytes b; b.header(4, 1, 3, "x"); b.vertex(0,0,0), b.vertex(1,0,0), b.vertex(0,1,0);
              b.polygon(4, "t", {0, 1, 3}); b.data += "12345"; return b.data; }(),
         "polygon 0 names vertex 3 of 3"},
        {[] { V3dBytes b; b.header(4, 1, 3, "x"); b.vertex(0,0,0), b.vertex(1,0,0), b.vertex(0,1,0);
              b.text(std::string(513, 't')); return b.data; }(),
         "Polygon texture identifier too long"},
    };
    for (const Case &c : cases) {
        hostile_bytes = c.bytes;
        vektest::TempDir dir;
        vektest::ChildResult result = vektest::run_forked(dir.path(), load_hostile);
        EXPECT_EQ(result.exit_code, 1) << c.message << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

TEST_F(V3d, SaveAsNamingTable)
{
    std::unique_ptr<Object3D> object = load("square.v3d", square(4));
    // A short ending such as .b does not count as an extension and gets .v3d added, while .V3D is
    // recognised and keeps its case. message is compared only when written is empty.
    struct Case {
        const char *given;
        const char *written;  // empty when refused
        const char *message;
    } cases[] = {
        {"ship", "ship.v3d", ""},
        {"a.b", "a.b.v3d", ""},
        {"cube.V3D", "cube.V3D", ""},
        {"abc", "", "Invalid filename"},
        {"ship.sod", "", "Can't save SOD files. Can only lock-in edited hierachy to an opened SOD. Read the manual :)"},
        {"ship.mod", "", "Can't save SFC files. Can only lock-in edited hardpoints to an opened MOD. Read the manual :)"},
        {"ship.xyz", "", "Object format not understood"},
    };
    for (const Case &c : cases) {
        std::string given = dir / c.given;
        testing::internal::CaptureStderr();
        // "abc" is passed without the directory, because the full path would no longer be shorter
        // than four characters; the other names get the full path.
        object->save_as(c.written[0] || std::strlen(c.given) >= 4 ? given.c_str() : c.given);
        std::string shown = testing::internal::GetCapturedStderr();
        if (c.written[0])
            EXPECT_TRUE(vektest::file_exists(dir / c.written)) << c.given;
        else
            EXPECT_NE(shown.find(c.message), std::string::npos) << c.given << ": " << shown;
    }
    object->clear();
}
