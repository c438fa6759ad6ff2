#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/StreamString.h"
#include "platform/Errors.h"

#include "support/TestDirectory.h"

namespace {

std::string Content(TStreamString& s) { return s.strGetAsText(); }

TStreamString& Fill(TStreamString& s, const std::string& text)
{
    s.Clear();
    s.vAddString(text);
    return s;
}

// A fresh directory per test, removed afterwards.
class StreamStringFiles : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return tmp_.File(name); }
    static std::string ReadFile(const std::string& path) { return testsupport::ReadFileBytes(path); }
    testsupport::TestDirectory tmp_{"streamstring"};
    const std::filesystem::path& dir_ = tmp_.Path();
};

}  // namespace

TEST(StreamString, GetCutAndDeleteWithinTheContent)
{
    TStreamString s;
    struct Case {
        const char* op;
        std::uint32_t pos, count;
        const char* result;
        const char* after;
    };
    const Case cases[] = {
        {"get", 2, 3, "BCD", "ABCDEF"},
        {"cut", 1, 2, "AB", "CDEF"},
        {"del", 3, 2, "", "ABEF"},
        {"del", 5, 10, "", "ABCD"},
        {"get", 5, 10, "EF", "ABCDEF"},
        {"cut", 6, 0xFFFFFFFFu, "F", "ABCDE"},
        // Position 0, positions past the end and a zero count change nothing.
        {"get", 0, 3, "", "ABCDEF"},
        {"cut", 0, 3, "", "ABCDEF"},
        {"del", 0, 3, "", "ABCDEF"},
        {"get", 7, 1, "", "ABCDEF"},
        {"cut", 0xFFFFFFFFu, 2, "", "ABCDEF"},
        {"del", 7, 0xFFFFFFFFu, "", "ABCDEF"},
        {"cut", 2, 0, "", "ABCDEF"},
    };
    for (const auto& c : cases) {
        Fill(s, "ABCDEF");
        std::string result;
        if (std::string(c.op) == "get")
            result = s.strGetString(c.pos, c.count);
        else if (std::string(c.op) == "cut")
            result = s.strCutString(c.pos, c.count);
        else
            s.vDeleteString(c.pos, c.count);
        EXPECT_EQ(result, c.result) << c.op << ' ' << c.pos << ' ' << c.count;
        EXPECT_EQ(Content(s), c.after) << c.op << ' ' << c.pos << ' ' << c.count;
        EXPECT_EQ(s.u32GetSize(), std::string(c.after).size());
    }
}

TEST(StreamString, BytesReadsAndAppends)
{
    TStreamString s;
    EXPECT_EQ(Content(s), "");
    s.vAddString("");
    EXPECT_EQ(s.u32GetSize(), 0u);
    const std::string withNul("a\0b", 3);
    s.vAddString(withNul);
    EXPECT_EQ(Content(s), withNul);
    const unsigned char raw[] = {0xFF, 0x00, 0x80};
    s.vAddData(raw, 3);
    EXPECT_EQ(Content(s), withNul + std::string("\xFF\x00\x80", 3));
    EXPECT_EQ(s.u8GetByte(0), 'a');
    EXPECT_EQ(s.u8GetByte(3), 0xFF);
    EXPECT_EQ(s.u8GetByte(6), 0) << "an index past the end reads nothing";
    EXPECT_EQ(s.pGetData()[5], 0x80);

    s.vSeek(4);
    unsigned char buf[8] = {};
    EXPECT_EQ(s.vReadData(buf, 8), 2u);
    EXPECT_EQ(buf[0], 0x00);
    EXPECT_EQ(buf[1], 0x80);
    EXPECT_EQ(s.vReadData(buf, 8), 0u);

    TStreamString other;
    other.vAddString("XY");
    other.vAddStreamString(s);
    EXPECT_EQ(other.u32GetSize(), 8u);
    EXPECT_EQ(s.u32GetSize(), 6u) << "the appended buffer is unchanged";
}

TEST(StreamString, AppendingToItselfDoublesTheContent)
{
    TStreamString s;
    // Large enough that the append must grow (and move) the memory.
    std::string text(100000, 'x');
    text[0] = 'a';
    text.back() = 'z';
    s.vAddString(text);
    s.vAddStreamString(s);
    EXPECT_EQ(Content(s), text + text);

    // Appending bytes from its own memory, as raw data, copies them first too.
    TStreamString t;
    t.vAddString(text);  // a fresh buffer holds no spare room: the append moves the memory
    t.vAddData(t.pGetData() + 1, t.u32GetSize() - 1);
    EXPECT_EQ(Content(t), text + text.substr(1));
}

TEST(StreamString, ClearEmptiesAndReleases)
{
    TStreamString s;
    s.vAddString("abc");
    s.Clear();
    EXPECT_EQ(s.u32GetSize(), 0u);
    EXPECT_EQ(s.GetDataStream().Position(), 0u);
    s.vAddString("d");
    EXPECT_EQ(Content(s), "d");
}

TEST_F(StreamStringFiles, SaveAndLoadKeepEveryByte)
{
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    TStreamString s;
    s.vAddString(all);
    s.SaveToFile(Path("f.bin"));
    EXPECT_EQ(ReadFile(Path("f.bin")), all);

    TStreamString t;
    t.vAddString("old");
    t.LoadFromFile(Path("f.bin"));
    EXPECT_EQ(Content(t), all);

    // Overwriting replaces the content; no temporary file is left behind.
    Fill(s, "new");
    s.SaveToFile(Path("f.bin"));
    EXPECT_EQ(ReadFile(Path("f.bin")), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(StreamStringFiles, FailedLoadKeepsContentAndFailedSaveKeepsTheOldFile)
{
    TStreamString s;
    s.vAddString("keep");
    EXPECT_THROW(s.LoadFromFile(Path("missing")), platform::FileError);
    EXPECT_EQ(Content(s), "keep");
    EXPECT_THROW(s.LoadFromFile(Path("no/such/dir/x")), platform::FileError);

    s.SaveToFile(Path("target"));
    if (::geteuid() != 0) {
        // A directory that cannot take the temporary file: the write fails and
        // the old file stays as it was.
        ::chmod(dir_.c_str(), 0500);
        Fill(s, "replacement");
        EXPECT_THROW(s.SaveToFile(Path("target")), platform::FileError);
        ::chmod(dir_.c_str(), 0700);
        EXPECT_EQ(ReadFile(Path("target")), "keep");
    }
    // A target that is a directory cannot be replaced.
    std::filesystem::create_directories(Path("adir/sub"));
    EXPECT_THROW(s.SaveToFile(Path("adir")), platform::FileError);
    EXPECT_TRUE(std::filesystem::is_directory(Path("adir/sub")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2) << "no temporary left";
}

TEST_F(StreamStringFiles, WriteErrorLeavesTheOldFileIntact)
{
    TStreamString s;
    s.vAddString("old content");
    s.SaveToFile(Path("target"));

    // Limit the size of files this process may write: the write of the
    // larger content fails part way (as on a full disk).
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    Fill(s, std::string(100000, 'n'));
    EXPECT_THROW(s.SaveToFile(Path("target")), platform::FileError);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(ReadFile(Path("target")), "old content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no temporary left";
}
