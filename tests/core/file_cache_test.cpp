/*
 * Checks the in-memory file cache through its open, read, seek, close and invalidate calls: which
 * files stay after a close, when two names share a record, and which slot a full cache gives up.
 * The tests work on real files in a temporary folder and often change or delete them on disk, so
 * that the answer shows whether memory or disk was read. Misuse that ends the program runs in
 * forked children, judged by their log and error output.
 */
#include "core/file_cache.h"

#include "core/engine.h"
#include "core/trace.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

class FileCache : public ::testing::Test {
protected:
    // The cache is global to the process, so it is emptied on both sides of a test; records left
    // behind would fill slots that the eviction test counts on.
    void SetUp() override { file_cache_free_all(); }
    void TearDown() override { file_cache_free_all(); }
    std::string file(const std::string &name, size_t size, char fill = 'a')
    {
        std::string path = dir / name;
        vektest::write_file(path, std::string(size, fill));
        return path;
    }
    vektest::TempDir dir;
};

// Carries the folder to the functions run in a child; Messages sets it before each fork.
std::string fatal_dir;

}  // namespace

TEST_F(FileCache, KeepRuleAtTenThousandBytes)
{
    std::string small = file("small.bin", 10000), large = file("large.bin", 10001);
    CachedFile *f = cfile_open(small.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size, 10000);
    cfile_close(f);
    f = cfile_open(large.c_str());
    ASSERT_NE(f, nullptr);
    cfile_close(f);

    // Gone from disk: only the kept file still opens, from memory.
    std::remove(small.c_str());
    std::remove(large.c_str());
    f = cfile_open(small.c_str());
    ASSERT_NE(f, nullptr) << "a file of 10,000 bytes stays cached after close";
    // The first use read nothing, but a reopened record has to start at 0 in any case.
    EXPECT_EQ(f->position, 0);
    cfile_close(f);
    EXPECT_EQ(cfile_open(large.c_str()), nullptr) << "a file of 10,001 bytes is freed at close";
}

TEST_F(FileCache, ReadsSeeksAndEof)
{
    std::string path = dir / "data.bin";
    vektest::write_file(path, std::string("0123456789"));
    CachedFile *f = cfile_open(path.c_str());
    ASSERT_NE(f, nullptr);
    char buffer[16] = {};
    EXPECT_TRUE(cfile_read(buffer, 4, 1, f));
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_TRUE(cfile_read(buffer, 6, 1, f)) << "reading exactly up to the end succeeds";
    // Standing at the end is not yet the end of file: 4 + 6 bytes use up all 10 and cfile_eof
    // still answers false, until a further read fails.
    EXPECT_FALSE(cfile_eof(f));
    EXPECT_FALSE(cfile_read(buffer, 1, 1, f));
    EXPECT_TRUE(cfile_eof(f));

    EXPECT_FALSE(cfile_seek(f, 10, 0)) << "a seek to the size is the end";
    EXPECT_TRUE(cfile_seek(f, 9, 0));
    // Origin 1 counts from the current position: 9 - 4 = 5.
    EXPECT_TRUE(cfile_seek(f, -4, 1));
    EXPECT_EQ(cfile_tell(f), 5);
    EXPECT_TRUE(cfile_seek_to(f, 0));

    // A count above 1 reads the first item and skips the rest.
    cfile_seek_to(f, 0);
    EXPECT_TRUE(cfile_read(buffer, 2, 3, f));
    EXPECT_EQ(std::string(buffer, 2), "01");
    // The position moves by size times count, 2 x 3 = 6, though only two bytes were copied.
    EXPECT_EQ(cfile_tell(f), 6);

    // Sizes and offsets from file data never read outside the image.
    cfile_seek_to(f, 0x7FFFFFF0);
    // In 32 bits 0x7FFFFFF0 + 16 overflows to a negative number, which a plain comparison with the
    // size would let through.
    EXPECT_FALSE(cfile_read(buffer, 16, 1, f));
    cfile_seek_to(f, 2);
    // The largest size_t added to position 2 wraps round to 1, which looks like a place inside the
    // file.
    EXPECT_FALSE(cfile_read(buffer, static_cast<size_t>(-1), 1, f));
    EXPECT_FALSE(cfile_read(buffer, 0x7FFFFFFF, 1, f));
    cfile_seek_to(f, 8);
    // The byte at 8 exists, so the read succeeds; the skip after it ends past the data, and the
    // next read fails.
    EXPECT_TRUE(cfile_read(buffer, 1, 0x7FFFFFFFFFFFFFFFull, f)) << "a huge skip saturates";
    EXPECT_FALSE(cfile_read(buffer, 1, 1, f));
    cfile_close(f);

    std::string empty = dir / "empty.bin";
    vektest::write_file(empty, "");
    f = cfile_open(empty.c_str());
    ASSERT_NE(f, nullptr);
    // An empty file is a valid record of size 0, whereas an empty name or a missing file gives
    // null.
    EXPECT_EQ(f->size, 0);
    EXPECT_FALSE(cfile_read(buffer, 1, 1, f));
    cfile_close(f);
    EXPECT_EQ(cfile_open(""), nullptr);
    EXPECT_EQ(cfile_open((dir / "missing").c_str()), nullptr);
}

TEST_F(FileCache, SpellingsShareOneRecord)
{
    vektest::make_folders(dir / "Data/Sub");
    std::string real = dir / "Data/Sub/Model.V3D";
    vektest::write_file(real, "abc");
    std::string windows = dir.path();
    windows += "\\data\\sub\\model.v3d";
    // A buffer of the test's own, so that a path converted in place would show in the comparison
    // below.
    char caller[600];
    std::snprintf(caller, sizeof caller, "%s", windows.c_str());

    CachedFile *a = cfile_open(caller);
    ASSERT_NE(a, nullptr) << "case and separators of a Windows path resolve";
    EXPECT_STREQ(caller, windows.c_str()) << "the caller's text is not converted in place";
    cfile_close(a);
    CachedFile *b = cfile_open(real.c_str());
    EXPECT_EQ(a, b) << "two spellings of one file are one record";
    cfile_close(b);

    // Dropping one spelling drops the file.
    vektest::write_file(real, "changed");
    // The cached record still holds the old 3 bytes; the size of 7 further down proves that the
    // file was read again.
    cfile_invalidate(caller);
    CachedFile *c = cfile_open(real.c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->size, 7);
    cfile_close(c);
    // Invalidating a name that was never cached must simply return.
    cfile_invalidate((dir / "never-opened").c_str());
}

TEST_F(FileCache, ReopenWhileOpenKeepsTheData)
{
    // At 20,000 bytes the file is over the keep limit, so its last close frees it; the inner close
    // must not count as the last.
    std::string big = file("big.bin", 20000, 'z');
    CachedFile *outer = cfile_open(big.c_str());
    ASSERT_NE(outer, nullptr);
    CachedFile *inner = cfile_open(big.c_str());
    ASSERT_EQ(inner, outer);
    cfile_close(inner);
    // The outer reader's image must still be there (the sanitizers catch a use after free).
    char c = 0;
    EXPECT_TRUE(cfile_read(&c, 1, 1, outer));
    EXPECT_EQ(c, 'z');
    cfile_close(outer);
}

TEST_F(FileCache, EvictionReusesAClosedSlot)
{
    // Ten bytes each, so every closed file stays cached and all slots are taken when the extra
    // file arrives.
    for (int i = 0; i < file_cache_slots; i++) {
        CachedFile *f = cfile_open(file("f" + std::to_string(i), 10).c_str());
        ASSERT_NE(f, nullptr);
        cfile_close(f);
    }
    // Reopening f5 marks one record as in use, which the eviction has to pass over.
    CachedFile *open = cfile_open((dir / "f5").c_str());
    CachedFile *extra = cfile_open(file("extra", 4).c_str());
    ASSERT_NE(extra, nullptr) << "a full cache evicts a record not in use";
    EXPECT_EQ(extra->size, 4);
    EXPECT_NE(extra, open);
    EXPECT_EQ(open->size, 10) << "the open record is never evicted";
    cfile_close(extra);
    cfile_close(open);
}

namespace {

void open_too_many()
{
    // The bound is inclusive, one file more than there are slots, and none is closed, so nothing
    // can be evicted.
    for (int i = 0; i <= file_cache_slots; i++) {
        std::string name = fatal_dir + "/g" + std::to_string(i);
        vektest::write_file(name, "x");
        cfile_open(name.c_str());
    }
}

void seek_before_start()
{
    std::string name = fatal_dir + "/s";
    vektest::write_file(name, "abc");
    cfile_seek(cfile_open(name.c_str()), -1, 0);
}

void invalidate_open_file()
{
    std::string name = fatal_dir + "/w";
    vektest::write_file(name, "abc");
    cfile_open(name.c_str());
    // The record is still open here, which is what makes the call fatal.
    cfile_invalidate(name.c_str());
}

}  // namespace

TEST(FileCacheFatal, Messages)
{
    struct Case {
        void (*road)();
        const char *message;
    } cases[] = {
        {open_too_many, "Too many files open at once"},
        {seek_before_start, "File seeking error"},
        {invalidate_open_file, "Trying to write to an open file"},
    };
    for (const Case &c : cases) {
        vektest::TempDir dir;
        fatal_dir = dir.path();
        // Every case needs its own child, since the fatal error ends the process with code 1.
        vektest::ChildResult result = vektest::run_forked(dir.path(), c.road);
        EXPECT_EQ(result.exit_code, 1) << c.message;
        EXPECT_NE(vektest::read_file(dir / "allegro.log").find(c.message), std::string::npos) << c.message;
        EXPECT_NE(result.err.find(std::string("Error (see allegro.log): ") + c.message), std::string::npos)
            << result.err;
    }
}
