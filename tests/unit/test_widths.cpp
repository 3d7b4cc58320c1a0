// What a 32-bit machine (armhf) would get wrong without 64-bit file offsets
// and clock: a character file past 2 GB (and past 4 GB, where a 32-bit
// offset wraps) must open and read like any other, and the time of day must
// go on past January 2038.
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "door/base/dosfile.h"
#include "door/base/textfile.h"
#include "game/data/charfile.h"
#include "tests/unit/support.h"

namespace {

class WidthsTest : public DoorTest {};

// A sparse file: `head` at its start, `tail` at `at`.
void WriteSparse(const std::string& name, const std::string& head, off_t at, const std::string& tail) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), at), ssize_t(tail.size()));
    ::close(fd);
}

TEST_F(WidthsTest, ACharacterFilePastFourGigabytesOpensAndReads) {
    const std::string ann = "Ann Lee\r\nAnnie\r\n1\r\n12\r\n15\r\n3\r\n80\r\n1\r\n2\r\n4\r\n";
    const off_t far = (off_t(1) << 32) + 7; // past 2 GB and past a 32-bit wrap
    WriteSparse(CharFileName, ann, far, "Cy Dunn\r\n");

    TextIn in;
    OpenCharFile(in);
    PlayerRecord p = ReadRecord(in);
    EXPECT_EQ(p.UserName, "Ann Lee");
    EXPECT_EQ(p.DaysAway, 4);

    ReadOnlyFile f;
    ASSERT_TRUE(f.Open(CharFileName));
    std::string out;
    ASSERT_TRUE(f.ReadAt(int64_t(far), 9, out));
    EXPECT_EQ(out, "Cy Dunn\r\n");
    EXPECT_FALSE(f.ReadAt(int64_t(far) + 1, 9, out)) << "a read past the end";
}

TEST(Widths, TheClockGoesOnPast2038) {
    ASSERT_GE(sizeof(std::time_t), 8u) << "a 32-bit time_t: the clock stops on 19 January 2038";
    // 2040-02-29 12:34:56 UTC.
    std::time_t t = std::time_t(2214131696);
    std::tm tm{};
    ASSERT_NE(gmtime_r(&t, &tm), nullptr);
    EXPECT_EQ(tm.tm_year + 1900, 2040);
    EXPECT_EQ(tm.tm_mon + 1, 2);
    EXPECT_EQ(tm.tm_mday, 29);
    EXPECT_EQ(tm.tm_hour, 12);
}

} // namespace
