// Selection and mesh editing without a display, the prompts answered by a
// script: the list parser, the selection turned into a list, deleting by the
// selection and by typed lists, adding, duplicating and re-cornering
// polygons, selecting by texture, list and corners, and the stored sets.
#include "editor_fixture.h"

#include "objects/texture.h"

#include <random>
#include <set>

using editortest::answer_prompts;
using editortest::EditorTree;
using editortest::PromptLog;

namespace {

// Compared as a whole string with the logged prompt, so it has to stay letter for letter what the
// program prints.
const char *const too_many_terms = "Too many terms: trucating";

// Vertices at (i, 0, 0) for i from 0, none selected, and polygons by corner indices.
void build_mesh(EditorDocument &d, int vertices, const std::vector<std::vector<int>> &faces = {})
{
    // A vertex's x is the index it was made at, so the tests can still tell which vertex it is
    // after a deletion has moved it to another slot.
    for (int i = 0; i < vertices; i++)
        d.add_vertex(static_cast<float>(i), 0, 0);
    for (const auto &face : faces) {
        std::vector<Vertex3D *> corners;
        // The face indices go straight into d.vertices, so each must be below the vertex count
        // passed in.
        for (int c : face)
            corners.push_back(d.vertices[c]);
        d.add_polygon(static_cast<int>(corners.size()), corners.data());
    }
}

// Copies the first count entries in list order. The "all" flag set by "*" is not part of the
// result, so the parser test checks it separately.
std::vector<int> list_of(const EditorDocument &d)
{
    return std::vector<int>(d.selection_list.entries, d.selection_list.entries + d.selection_list.count);
}

// Walks the slots up to the null pointer that ends the array. The result is in slot order, which
// is what shows a vertex moved by a deletion.
std::vector<float> vertex_xs(const EditorDocument &d)
{
    std::vector<float> xs;
    for (int i = 0; d.vertices[i]; i++)
        xs.push_back(d.vertices[i]->x);
    return xs;
}

// Each polygon as the x of its corners (the vertices' x are their first indices).
std::vector<std::vector<float>> polygon_corners(const EditorDocument &d)
{
    // Both the polygon array and each corner array are read up to a null pointer. Corners are
    // compared by x and not by address, so two separate documents can be checked against each
    // other.
    std::vector<std::vector<float>> all;
    for (int p = 0; d.polygons[p]; p++) {
        std::vector<float> corners;
        for (int c = 0; d.polygons[p]->corners[c]; c++)
            corners.push_back(d.polygons[p]->corners[c]->x);
        all.push_back(corners);
    }
    return all;
}

// Both ends are included: range(1, 7) gives seven numbers. With from above to the result is empty.
std::vector<int> range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i <= to; i++)
        v.push_back(i);
    return v;
}

}  // namespace

TEST(SelectionList, TheParserTable)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    struct Case {
        const char *text;
        std::vector<int> entries;
        bool all;
    };
    // A range that runs downward gives nothing, and empty terms between commas are skipped. A
    // missing start counts as 0, so "-5" is 0 to 5, yet "-1" by itself is expected to give an
    // empty list. Numbers too large for an int become 2147483647, and a range ending there has to
    // stop after that entry without counting past it.
    const Case cases[] = {
        {"1,2-6,7", range(1, 7), false},
        {"4-2", {}, false},
        {"*", {}, true},
        {"3,*", {3}, true},
        {"-1", {}, false},
        {"", {}, false},
        {"3,", {3}, false},
        {",5,,6", {5, 6}, false},
        {"9,2,2", {9, 2, 2}, false},
        {"-5", range(0, 5), false},  // "-" always separates
        {"99999999999", {2147483647}, false},
        {"2147483646-99999999999", {2147483646, 2147483647}, false},
    };
    // One document parses every row, so a row also shows that the list and flag of the row before
    // are replaced: "-1" comes after "3,*" and must find the flag back at 0.
    for (const Case &c : cases) {
        d.parse_selection_list(c.text);
        EXPECT_EQ(list_of(d), c.entries) << c.text;
        EXPECT_EQ(d.selection_list.all, c.all ? 1 : 0) << c.text;
    }
    // This reads the whole log so far, so it has to come before the long lists below, which do
    // print a message.
    EXPECT_TRUE(editortest::prompts_in(t.log()).empty()) << "no message for lists that fit";

    // 40,000 entries are taken whole, the message coming with the last; a
    // longer range stops there.
    PromptLog prompts{t};
    d.parse_selection_list("0-39999");
    EXPECT_EQ(d.selection_list.count, 40000);
    EXPECT_EQ(prompts.next(), std::vector<std::string>{too_many_terms});
    // The 5 takes entry 0 and the range fills entries 1 to 39999 from 10 up, so the last one is 10
    // + 39998 = 40008. The list is then full and the final 3 is dropped.
    d.parse_selection_list("5,10-99999999999,3");
    EXPECT_EQ(d.selection_list.count, 40000);
    EXPECT_EQ(d.selection_list.entries[1], 10);
    EXPECT_EQ(d.selection_list.entries[39999], 40008);
    EXPECT_EQ(prompts.next(), std::vector<std::string>{too_many_terms});
}

TEST(SelectionList, AFullLengthTypedAnswer)
{
    // Sixty characters, as many as a prompt takes: the parser's own copy
    // holds the separator it adds (run under the sanitizers).
    EditorTree t;
    EditorDocument &d = t.open_editor();
    build_mesh(d, 100);
    // The 19 odd numbers from 1 to 37, the range 39-43 and 44 make 25 entries. The assertion below
    // guards the length, which is the point of the test: an edit to the text must keep it at 60
    // characters.
    std::string typed = "1,3,5,7,9,11,13,15,17,19,21,23,25,27,29,31,33,35,37,39-43,44";
    ASSERT_EQ(typed.size(), 60u);
    answer_prompts({typed, ""});
    d.run_command(50);
    std::vector<int> want;
    for (int i = 1; i <= 37; i += 2)
        want.push_back(i);
    for (int i = 39; i <= 44; i++)
        want.push_back(i);
    EXPECT_EQ(list_of(d), want);
    EXPECT_EQ(d.count_selected_vertices(), static_cast<int>(want.size()));
    // Both scripted answers must have been used up, the list and the empty one after it.
    EXPECT_TRUE(input_script_finished());
}

TEST(SelectionList, TheSelectionOrATypedListForEachKind)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    build_mesh(d, 10, {{0, 1, 2}, {2, 3, 4}});
    PromptLog prompts{t};

    // Selected items are listed by index; nothing is asked.
    d.vertices[7]->selection_order = 0;
    // The selection orders run against the indices on purpose: a list made by selection order
    // would be 7, 2 and fail here.
    d.vertices[2]->selection_order = 1;
    d.require_selected_vertices();
    EXPECT_EQ(list_of(d), (std::vector<int>{2, 7}));
    EXPECT_TRUE(prompts.next().empty());

    // The list is asked for when nothing is selected, so the selection must be cleared before the
    // typed cases.
    d.deselect_all_vertices();
    struct Case {
        const char *typed;
        std::vector<int> entries;
        std::vector<std::string> said;
    };
    const char *const ask_verts = "No selected verts. Give some using 1,2-6,7 style (enter for none, * all)";
    // Typed lists keep the order they were typed in, and "*" is turned into all ten indices. In
    // "9,10" vertex 10 does not exist, and that empties the whole list, the valid 9 included.
    const Case cases[] = {
        {"8,3", {8, 3}, {ask_verts}},
        {"*", range(0, 9), {ask_verts}},
        {"9,10", {}, {ask_verts, "You entered terms that don't exist!"}},
        {"", {}, {ask_verts}},
    };
    for (const Case &c : cases) {
        answer_prompts({c.typed});
        d.require_selected_vertices();
        EXPECT_EQ(list_of(d), c.entries) << c.typed;
        EXPECT_EQ(prompts.next(), c.said) << c.typed;
        EXPECT_EQ(d.count_selected_vertices(), 0) << "typed items are not selected by this";
    }

    answer_prompts({"1,0"});
    d.require_selected_polygons();
    EXPECT_EQ(list_of(d), (std::vector<int>{1, 0}));
    EXPECT_EQ(prompts.next(), std::vector<std::string>{
                                  "No selected polys. Give some using 1,2-6,7 style (enter for none, * all)"});
}

// One vertex more than the list's 40,000 entries. The list is filled from index 0 up, so the
// vertex left out is the last, 40000.
TEST(SelectionList, MoreSelectedThanAListHoldsAreCut)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    for (int i = 0; i < 40001; i++)
        d.add_vertex(0, 0, 0);
    d.select_all_vertices();
    d.require_selected_vertices();
    EXPECT_EQ(d.selection_list.count, 40000);
    EXPECT_EQ(d.selection_list.entries[39999], 39999);
    EXPECT_EQ(editortest::prompts_in(t.log()), std::vector<std::string>{too_many_terms});
}

TEST(MeshDeletion, TheDeleteTable)
{
    // Vertices 0 to 9; polygon k uses vertices k and (k + 1) % 10 and 9 - k.
    struct Case {
        const char *what;
        int command;
        std::vector<int> selected;  // vertices or polygons; empty: the list is typed
        const char *typed;
        std::vector<float> vertices_left;  // by the x they were made with
        int polygons_left;
    };
    // For "9,2" the higher index goes first: 9 is the last vertex and simply drops off, then 8
    // moves into slot 2. Vertex 9 is used by polygons 0, 8 and 9 and vertex 2 by 1, 2 and 7, so
    // four of the ten remain. A repeated index, as in "2,2", must not delete the vertex that has
    // just moved into the slot.
    const Case cases[] = {
        // Deleting vertex 2 deletes polygons 1, 2 and 7; vertex 9 moves into its slot.
        {"selected vertex 2", 52, {2}, "", {0, 1, 9, 3, 4, 5, 6, 7, 8}, 7},
        {"typed 9,2: both go", 52, {}, "9,2", {0, 1, 8, 3, 4, 5, 6, 7}, 4},
        {"typed 2,2: only 2", 52, {}, "2,2", {0, 1, 9, 3, 4, 5, 6, 7, 8}, 7},
        {"typed polygons 9,2", 30, {}, "9,2", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 8},
        {"selected polygons 2, 9", 30, {2, 9}, "", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 8},
    };
    for (const Case &c : cases) {
        EditorTree t;
        EditorDocument &d = t.open_editor();
        std::vector<std::vector<int>> faces;
        for (int k = 0; k < 10; k++)
            faces.push_back({k, (k + 1) % 10, 9 - k});
        build_mesh(d, 10, faces);
        // Deleting moves polygons between slots, so the originals are remembered by address. The
        // addresses of deleted ones are later compared but not followed.
        std::vector<Polygon3D *> before(d.polygons, d.polygons + 10);
        // A selection order of -1 means not selected; two items sharing order 0 still both count
        // as selected.
        for (int index : c.selected) {
            if (c.command == 52)
                d.vertices[index]->selection_order = 0;
            else
                d.polygons[index]->selection_order = 0;
        }
        answer_prompts({c.typed});
        d.run_command(c.command);
        EXPECT_EQ(vertex_xs(d), c.vertices_left) << c.what;
        EXPECT_EQ(d.polygon_count(), c.polygons_left) << c.what;
        if (c.command == 30) {
            // The count alone would also be right if the wrong two polygons had gone, so the
            // survivors are checked by address.
            std::set<Polygon3D *> left(d.polygons, d.polygons + d.polygon_count());
            EXPECT_FALSE(left.count(before[2]) || left.count(before[9])) << c.what << ": exactly the listed ones go";
        }
    }
}

TEST(MeshDeletion, AVertexOfTheFirstAndLastPolygon)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    build_mesh(d, 12);
    std::vector<std::vector<int>> faces;
    // Vertex 11 is used by polygon 0 as {11, 1, 2} and by polygon 9 as {11, 10, 11}, and by no
    // other.
    for (int k = 0; k < 10; k++)
        faces.push_back({k == 0 || k == 9 ? 11 : k, k + 1, k + 2});
    for (const auto &f : faces) {
        Vertex3D *corners[3] = {d.vertices[f[0]], d.vertices[f[1]], d.vertices[f[2]]};
        d.add_polygon(3, corners);
    }
    // Once polygon 9 has gone from slot 0 as well, polygon 8 is the last and takes that slot. A
    // pass that moved on without looking at slot 0 again would leave polygon 9 there.
    Polygon3D *eighth = d.polygons[8];
    d.delete_vertices({11});
    EXPECT_EQ(d.polygon_count(), 8) << "polygon 9 moves into slot 0 and goes as well";
    EXPECT_EQ(d.polygons[0], eighth);
}

TEST(MeshDeletion, AListGoesAsDeletingOneAtATimeFromTheTopWould)
{
    // The same random mesh twice: one document deletes the list in one pass,
    // the other vertex by vertex from the highest index down.
    EditorTree t;
    EditorDocument &fast = t.open_editor();
    EditorDocument *slow = new EditorDocument;
    std::mt19937 random(7);
    for (EditorDocument *d : {&fast, slow}) {
        // Seeding again for each document gives both the same draws, and so the same mesh.
        random.seed(7);
        build_mesh(*d, 400);
        for (int p = 0; p < 900; p++) {
            // Polygons get three to five corners, and the draws may pick the same vertex twice for
            // one polygon.
            int n = 3 + static_cast<int>(random() % 3);
            Vertex3D *corners[5];
            for (int c = 0; c < n; c++)
                corners[c] = d->vertices[random() % 400];
            d->add_polygon(n, corners);
        }
    }
    std::vector<int> doomed;
    random.seed(11);
    for (int i = 0; i < 150; i++)
        doomed.push_back(static_cast<int>(random() % 400));
    // The list goes in unsorted and with any repeats the draws gave; the slow way below gets each
    // index once.
    fast.delete_vertices(doomed);
    std::set<int> once(doomed.begin(), doomed.end());
    // A deletion fills the gap with the last vertex, which changes slots only at or above the
    // deleted index. Going from the top down, the lower indices still to be deleted keep their
    // meaning.
    for (auto at = once.rbegin(); at != once.rend(); ++at)
        slow->delete_vertex(*at);
    EXPECT_EQ(vertex_xs(fast), vertex_xs(*slow));
    EXPECT_EQ(polygon_corners(fast), polygon_corners(*slow));
    // This document was made with new in the test, not by the fixture, so the test empties and
    // deletes it itself.
    slow->clear_mesh();
    delete slow;
}

TEST(MeshEditing, AddAPolygonFromTheList)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    build_mesh(d, 25);
    PromptLog prompts{t};

    // All four get the same order, so only the index can decide which corner comes first.
    for (int i : {3, 1, 2, 0})
        d.vertices[i]->selection_order = 0;
    d.run_command(29);
    ASSERT_EQ(d.polygon_count(), 1);
    const Polygon3D &quad = *d.polygons[0];
    EXPECT_EQ(quad.corners[0], d.vertices[0]) << "corners in index order";
    EXPECT_EQ(quad.corners[3], d.vertices[3]);
    const float quad_uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int c = 0; c < 4; c++) {
        EXPECT_EQ(quad.u[c], quad_uv[c][0]) << c;
        EXPECT_EQ(quad.v[c], quad_uv[c][1]) << c;
    }
    EXPECT_EQ(d.count_selected_vertices(), 0) << "auto-select deselects the corners";
    EXPECT_EQ(quad.selection_order, 0) << "and selects the polygon";
    ASSERT_NE(quad.texture, nullptr);
    EXPECT_STREQ(quad.texture->get_key(), "default");

    answer_prompts({"5,6,7"});
    d.run_command(29);
    ASSERT_EQ(d.polygon_count(), 2);
    // A triangle does not take the first three corners of the quad's square: its second corner is
    // at (1, 1), not (1, 0).
    const float triangle_uv[3][2] = {{0, 0}, {1, 1}, {0, 1}};
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(d.polygons[1]->u[c], triangle_uv[c][0]) << c;
        EXPECT_EQ(d.polygons[1]->v[c], triangle_uv[c][1]) << c;
    }
    // The quad is still selected with order 0, so the new polygon is added after it.
    EXPECT_EQ(d.polygons[1]->selection_order, 1);

    // Drops the prompts logged so far, so that the next read holds just the two refused tries.
    prompts.next();
    answer_prompts({"5,6"});
    d.run_command(29);
    answer_prompts({"0-20"});
    d.run_command(29);
    std::vector<std::string> said = prompts.next();
    // Each try logs the request for a list and then the refusal, which puts the refusals at 1 and
    // 3. Two vertices are too few, and "0-20" is 21, too many.
    ASSERT_EQ(said.size(), 4u);
    EXPECT_EQ(said[1], "Not enough vertices given");
    EXPECT_EQ(said[3], "Too many vertices given");
    EXPECT_EQ(d.polygon_count(), 2);
}

TEST(MeshEditing, DuplicateCopiesTheListAndThePolygonsAmongIt)
{
    struct Case {
        const char *typed;
        int new_vertices, new_polygons;
    };
    // A polygon is copied when all its corners are listed. "3,7" leaves out corner 9 of the
    // triangle, so just the two vertices are copied.
    const Case cases[] = {{"3,7", 2, 0}, {"3,7,9", 3, 1}};
    for (const Case &c : cases) {
        EditorTree t;
        EditorDocument &d = t.open_editor();
        build_mesh(d, 10, {{3, 7, 9}});
        Polygon3D &triangle = *d.polygons[0];
        triangle.u[1] = 0.25f, triangle.v[2] = 0.75f;
        triangle.texture = get_texture("hull");
        d.polygons[0]->selection_order = 0;
        // The copies are shifted by this point: vertex 3 at (3, 0, 0) gives a copy at (3, 5, -1).
        d.mouse_world_point = Vector3(0, 5, -1);
        answer_prompts({c.typed, "1"});
        d.run_command(53);
        // Stops the test if the copies are missing, because the lines below follow the pointers in
        // slots 10 and 11.
        ASSERT_EQ(d.vertex_count(), 10 + c.new_vertices) << c.typed;
        EXPECT_EQ(d.polygon_count(), 1 + c.new_polygons) << c.typed;
        EXPECT_EQ(d.vertices[10]->x, 3) << "the first listed vertex first";
        EXPECT_EQ(d.vertices[10]->y, 5) << "moved by the mouse's point";
        EXPECT_EQ(d.vertices[10]->z, -1);
        EXPECT_EQ(d.vertices[11]->x, 7);
        EXPECT_EQ(d.count_selected_vertices(), c.new_vertices) << "the copies are selected";
        EXPECT_EQ(d.polygons[0]->selection_order, -1) << "the old selection went on 1";
        EXPECT_EQ(d.transform_mode, transform_translate);
        if (c.new_polygons) {
            const Polygon3D &copy = *d.polygons[1];
            EXPECT_EQ(copy.corners[0], d.vertices[10]);
            EXPECT_EQ(copy.corners[2], d.vertices[12]);
            EXPECT_EQ(copy.texture, triangle.texture);
            EXPECT_EQ(copy.u[1], 0.25f);
            EXPECT_EQ(copy.v[2], 0.75f);
            EXPECT_EQ(copy.selection_order, 0);
        }
    }

    // Past 89,999 vertices nothing is copied.
    EditorTree t;
    EditorDocument &d = t.open_editor();
    // Two copies would bring the count to exactly max_object_vertices, which is already refused:
    // the count has to stay below it.
    build_mesh(d, max_object_vertices - 2);
    answer_prompts({"0,1"});
    d.run_command(53);
    EXPECT_EQ(d.vertex_count(), max_object_vertices - 2);
    EXPECT_NE(t.log().find("Prompt: Not enough vertex space\n"), std::string::npos);
}

TEST(MeshEditing, NewCornersTurnedCornersFlagsAndNegation)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    build_mesh(d, 6, {{0, 1, 2, 3}, {3, 4, 5}});
    Polygon3D &quad = *d.polygons[0];
    quad.u[2] = 0.5f;

    // A quad given two corners keeps its corners 2 and 3; bad ids are asked again.
    answer_prompts({"0", "2", "9", "5", "4"});
    d.run_command(35);
    EXPECT_EQ(quad.corners[0], d.vertices[5]);
    EXPECT_EQ(quad.corners[1], d.vertices[4]);
    EXPECT_EQ(quad.corners[2], d.vertices[2]);
    EXPECT_EQ(quad.corners[3], d.vertices[3]);
    answer_prompts({"0", "21"});
    d.run_command(35);
    EXPECT_NE(t.log().find("Prompt: Unreasonable number\n"), std::string::npos);

    quad.selection_order = 0;
    // The corners go from 5, 4, 2, 3 to 4, 2, 3, 5: each moves down one place and the first
    // becomes the last. The 0.5 stays at position 2, which now belongs to vertex 3.
    d.run_command(39);
    EXPECT_EQ(quad.corners[0], d.vertices[4]);
    EXPECT_EQ(quad.corners[3], d.vertices[5]);
    EXPECT_EQ(quad.u[2], 0.5f) << "u and v stay with the corner positions";
    d.run_command(40);
    EXPECT_EQ(quad.two_sided, 1);
    d.run_command(41);
    // Hidden by hand and not selected, so it tells the two commands apart: 42 shows the selected
    // quad again, and 43 shows this one too.
    d.polygons[1]->hidden = 1;
    EXPECT_EQ(quad.hidden, 1);
    d.run_command(42);
    EXPECT_EQ(quad.hidden, 0);
    EXPECT_EQ(d.polygons[1]->hidden, 1);
    d.run_command(43);
    EXPECT_EQ(d.polygons[1]->hidden, 0);

    d.vertices[2]->selection_order = 0;
    // Vertices are made with y at 0, where a change of sign would not show.
    d.vertices[2]->y = 4;
    d.run_command(54);
    d.run_command(55);
    EXPECT_EQ(d.vertices[2]->x, -2);
    EXPECT_EQ(d.vertices[2]->y, -4);
    EXPECT_EQ(d.vertices[1]->x, 1) << "only the listed vertices";
}

TEST(Selecting, AllOrNoneByTextureByListAndCorners)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    build_mesh(d, 8, {{0, 1, 2}, {2, 3, 4}, {4, 5, 6}, {5, 6, 7}});
    d.polygons[1]->texture = d.polygons[3]->texture = get_texture("Hull");
    d.polygons[2]->texture = get_texture("hull");

    d.run_command(31);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(d.polygons[i]->selection_order, i) << "all, numbered by index";
    // The same command selects everything when nothing is selected and clears the selection
    // otherwise.
    d.run_command(31);
    EXPECT_EQ(d.count_selected_polygons(), 0) << "then none";

    d.polygons[0]->selection_order = 0;
    // The empty second answer keeps polygon 0 selected next to the two "Hull" ones, which makes 3.
    // The "1" given further down drops the old selection first, and numbering starts again at 0.
    answer_prompts({"Hull", ""});
    d.run_command(32);
    EXPECT_EQ(d.count_selected_polygons(), 3) << "the name's case counts; the others keep their state";
    answer_prompts({"hull", "1"});
    d.run_command(32);
    EXPECT_EQ(d.count_selected_polygons(), 1);
    EXPECT_EQ(d.polygons[2]->selection_order, 0);

    answer_prompts({"3,1", "1"});
    d.run_command(33);
    EXPECT_EQ(d.polygons[2]->selection_order, -1);
    EXPECT_EQ(d.polygons[3]->selection_order, 0) << "in list order";
    EXPECT_EQ(d.polygons[1]->selection_order, 1);
    // The polygons are numbered 0 to 3, so the 4 is what brings the message.
    answer_prompts({"2,4", "", "1"});
    d.run_command(33);
    EXPECT_NE(t.log().find("Prompt: You entered terms that don't exist!\n"), std::string::npos);

    // The corners of polygons 3 and 1 (listed 1, 3 by index).
    d.polygons[3]->selection_order = 0;
    d.polygons[1]->selection_order = 1;
    d.vertices[0]->selection_order = 0;
    answer_prompts({"1"});
    d.run_command(34);
    EXPECT_EQ(d.vertices[0]->selection_order, -1);
    std::vector<int> orders;
    for (int i = 0; i < 8; i++)
        orders.push_back(d.vertices[i]->selection_order);
    // Polygon 1 gives vertices 2, 3, 4 the orders 0 to 2, and polygon 3 gives 5, 6, 7 the orders 3
    // to 5. By selection order polygon 3 would have come first.
    EXPECT_EQ(orders, (std::vector<int>{-1, -1, 0, 1, 2, 3, 4, 5}));

    // Six of the eight vertices are selected here, and a partial selection is cleared, not
    // completed. The second run finds nothing selected and takes all, numbered by index.
    d.run_command(49);
    EXPECT_EQ(d.count_selected_vertices(), 0);
    d.run_command(49);
    EXPECT_EQ(d.vertices[7]->selection_order, 7);
}

TEST(SelectionSets, NumbersZeroToNineteenAndBack)
{
    EditorTree t;
    EditorDocument &d = t.open_editor();
    build_mesh(d, 6, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}});
    PromptLog prompts{t};
    struct Case {
        const char *number;
        bool stored;
    };
    const Case cases[] = {{"0", true}, {"19", true}, {"20", false}, {"-1", false}};
    // The orders run against the indices, so the check on set 19 below can tell a list by index
    // from one by selection order.
    d.polygons[2]->selection_order = 0;
    d.polygons[0]->selection_order = 1;
    for (const Case &c : cases) {
        answer_prompts({c.number});
        d.run_command(44);
        std::vector<std::string> said = prompts.next();
        // An accepted number leaves the question as the last prompt; a refused one adds its
        // message after it.
        EXPECT_EQ(said.back(), c.stored ? "What set would you like to save to?" : "Unreasonable input") << c.number;
    }
    EXPECT_EQ(d.polygon_sets[0].count(), 2);
    EXPECT_EQ(d.polygon_sets[19].items[0], d.polygons[0]) << "the list is by index";

    d.deselect_all_polygons();
    d.polygons[1]->selection_order = 0;
    // Set 19 holds polygons 0 and 2; with polygon 1 kept by the empty answer that makes three.
    answer_prompts({"19", ""});
    d.run_command(45);
    EXPECT_EQ(d.count_selected_polygons(), 3) << "added to the selection";
    answer_prompts({"19", "1"});
    d.run_command(45);
    EXPECT_EQ(d.polygons[1]->selection_order, -1);
    EXPECT_EQ(d.polygons[0]->selection_order, 0);
    EXPECT_EQ(d.polygons[2]->selection_order, 1);

    // Vertex sets: an empty typed list stores an empty set.
    answer_prompts({"4,1", "3"});
    d.run_command(57);
    EXPECT_EQ(d.vertex_sets[3].count(), 2);
    answer_prompts({"3", "1"});
    d.run_command(58);
    EXPECT_EQ(d.vertices[4]->selection_order, 0);
    EXPECT_EQ(d.vertices[1]->selection_order, 1);

    // An item deleted leaves every set it was in.
    d.delete_vertices({4});
    EXPECT_EQ(d.vertex_sets[3].count(), 1);
    // Vertex 1 is still selected from loading the set. Without this the list would not be asked
    // for, and the empty answer would go to the wrong question.
    d.deselect_all_vertices();
    answer_prompts({"", "5"});
    d.run_command(57);
    EXPECT_TRUE(d.vertex_sets[5].empty());
}
