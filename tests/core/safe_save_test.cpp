// Files written beside their targets and put in place only when written whole:
// a link is followed and kept, a device is written in place, and any failure
// leaves the old file as it was.
#include "core/safe_save.h"

#include "support/support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Takes a save through its whole course: open, write, close, commit. The SafeSave carries the
// state between the calls, and its error text is handed back whether or not the save succeeded.
bool write_text(const std::string &path, const char *text, std::string *error = nullptr)
{
    SafeSave save;
    FILE *file = safe_save_open(save, path.c_str());
    if (!file) {
        if (error)
            *error = save.error;
        return false;
    }
    std::fputs(text, file);
    // The text may sit in the stream's buffer until the close, so a failed write can first show
    // there; commit needs that result to decide whether the target may be replaced.
    bool ok = safe_save_commit(save, safe_save_close(save, file));
    if (error)
        *error = save.error;
    return ok;
}

TEST(SafeSave, ReplacesTheFileAndKeepsItsPermissions)
{
    vektest::TempDir dir;
    vektest::write_file(dir / "game.sav", "old");
    ::chmod((dir / "game.sav").c_str(), 0640);
    ASSERT_TRUE(write_text(dir / "game.sav", "new"));
    EXPECT_EQ(vektest::read_file(dir / "game.sav"), "new");
    struct stat info;
    ASSERT_EQ(::stat((dir / "game.sav").c_str(), &info), 0);
    // A newly created file gets its mode from the umask, so 0640 has to be carried over from the
    // old one.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    int entries = 0;
    // Skips only "." and "..": a longer name beginning with a dot still counts, so a hidden
    // temporary file would be found.
    if (DIR *folder = ::opendir(dir.path().c_str())) {
        while (struct dirent *entry = ::readdir(folder))
            entries += entry->d_name[0] != '.' || std::string(entry->d_name).size() > 2;
        ::closedir(folder);
    }
    EXPECT_EQ(entries, 1) << "no temporary file is left";
}

TEST(SafeSave, FollowsALinkAndKeepsIt)
{
    vektest::TempDir dir;
    vektest::write_file(dir / "real.sav", "old");
    // The link's target is relative, so it has to be resolved from the link's folder, not the
    // working directory.
    ASSERT_EQ(::symlink("real.sav", (dir / "link.sav").c_str()), 0);
    ASSERT_TRUE(write_text(dir / "link.sav", "new"));
    EXPECT_EQ(vektest::read_file(dir / "real.sav"), "new");
    char target[64] = "";
    // readlink adds no terminator; the zeroed array, with one byte held back, supplies it.
    EXPECT_GT(::readlink((dir / "link.sav").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "real.sav");
}

TEST(SafeSave, AFullDeviceIsAFailure)
{
    vektest::TempDir dir;
    // Linux answers every write to /dev/full with the error for a full disk.
    ASSERT_EQ(::symlink("/dev/full", (dir / "full.sav").c_str()), 0);
    std::string error;
    EXPECT_FALSE(write_text(dir / "full.sav", "a game", &error));
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
}

TEST(SafeSave, AFailedWriteLeavesTheOldFile)
{
    vektest::TempDir dir;
    vektest::write_file(dir / "game.sav", "old");
    SafeSave save;
    FILE *file = safe_save_open(save, (dir / "game.sav").c_str());
    ASSERT_NE(file, nullptr);
    std::fputs("half a game", file);
    safe_save_close(save, file);
    // Passing false stands in for a failed write, though the close itself went well.
    EXPECT_FALSE(safe_save_commit(save, false));
    EXPECT_EQ(vektest::read_file(dir / "game.sav"), "old");
    EXPECT_FALSE(vektest::file_exists(save.written));
}

TEST(SafeSave, AFolderInTheWayIsAFailure)
{
    vektest::TempDir dir;
    vektest::make_folders(dir / "game.sav");
    std::string error;
    EXPECT_FALSE(write_text(dir / "game.sav", "a game", &error));
    EXPECT_FALSE(error.empty());
    vektest::write_file(dir / "plain", "x");
    EXPECT_FALSE(write_text(dir / "plain/game.sav", "a game", &error)) << "a file where a folder should be";
}

}  // namespace
