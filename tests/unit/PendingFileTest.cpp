// The way a picture reaches its name on file systems without unnamed files (vfat, some
// FUSE): a hidden temporary, locked by its writer, renamed without replacing anything.

#include "vcl/posix/PendingFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/file.h>
#include <unistd.h>

using namespace Vcl;
using namespace Vcl::Platform;

namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own, so that a full listing through Entries proves which
// files were made, kept or removed. Content reads a file back whole to show that its bytes are the
// ones written.
class PendingFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("kadrix-pending-" + std::to_string(getpid()));
        // Clears what a killed run with the same process id may have left, which would otherwise
        // show up in Entries.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator promises no order. Sorted, the lists can be compared directly, and
        // a name starting with a dot comes before the letters, so the hidden temporary is
        // Entries()[0].
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string Content(const fs::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    fs::path folder_;
};

TEST_F(PendingFileTest, HiddenTemporaryIsNamedWithoutReplacing)
{
    std::ofstream(folder_ / "taken.jpg") << "earlier";
    int error = 0;
    auto file = CreateHiddenPendingFile(folder_.string(), error);
    ASSERT_NE(file, nullptr) << error;
    ASSERT_EQ(Entries().size(), 2u);
    EXPECT_EQ(Entries()[0].rfind(".kadrix-", 0), 0u) << Entries()[0];

    ASSERT_TRUE(file->WriteAll("picture", 7, error));
    ASSERT_TRUE(file->Flush(error));
    // A refused name must leave the pending file usable, since the same object is then given a
    // free name with its content intact.
    EXPECT_EQ(file->Name(FromUtf8((folder_ / "taken.jpg").string()), error), TCreateResult::AlreadyExists);
    EXPECT_EQ(Content(folder_ / "taken.jpg"), "earlier");
    EXPECT_EQ(file->Name(FromUtf8((folder_ / "free.jpg").string()), error), TCreateResult::Created);
    // Destroyed before the listing, so that a hidden name left behind after the rename would show
    // as a third entry.
    file.reset();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"free.jpg", "taken.jpg"}));
    EXPECT_EQ(Content(folder_ / "free.jpg"), "picture");
}

TEST_F(PendingFileTest, UnnamedTemporaryGoes)
{
    int error = 0;
    auto file = CreateHiddenPendingFile(folder_.string(), error);
    ASSERT_NE(file, nullptr) << error;
    ASSERT_TRUE(file->WriteAll("half", 4, error));
    file.reset();
    EXPECT_TRUE(Entries().empty());
}

// Only temporaries whose writer is gone are removed: a writer holds the lock on its own.
TEST_F(PendingFileTest, AbandonedTemporariesGoHeldOnesStay)
{
    const fs::path abandoned = folder_ / ".kadrix-00000000deadbeef.tmp";
    const fs::path held = folder_ / ".kadrix-11111111deadbeef.tmp";
    std::ofstream(abandoned) << "killed";
    std::ofstream(held) << "still writing";
    std::ofstream(folder_ / "picture.jpg") << "kept";
    // A flock belongs to the open file description, so this separate open conflicts with the lock
    // attempts of other descriptions even within one process, and can stand in for another writer.
    const int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    int error = 0;
    // Through the usual way in, which clears up before it begins.
    auto file = CreatePendingFile(FromUtf8(folder_.string()), error);
    ASSERT_NE(file, nullptr) << error;
    // Drops the new file first, so that the listing shows just what the clearing up left. The lock
    // is held until after that.
    file.reset();
    close(holder);
    EXPECT_EQ(Entries(), (std::vector<std::string>{".kadrix-11111111deadbeef.tmp", "picture.jpg"}));
}

} // namespace
