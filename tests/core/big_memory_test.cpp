#include "core/big_memory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
const bool pooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool pooled = false;
#else
const bool pooled = true;
#endif
#else
const bool pooled = true;
#endif

uintptr_t address(const void *p) { return reinterpret_cast<uintptr_t>(p); }

long minor_faults()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

}  // namespace

// Enough records to fill the small first chunk and several huge ones: each
// keeps what was written into it while the others are written.
TEST(RecordPools, RecordsAreDistinctAlignedAndKeepTheirContents)
{
    static RecordPool pool(392, 64 << 10);
    const int count = 20000;
    std::vector<unsigned char *> records;
    for (int i = 0; i < count; i++) {
        unsigned char *record = static_cast<unsigned char *>(pool.take());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(address(record) % alignof(std::max_align_t), 0u);
        std::memset(record, i & 0xFF, 392);
        records.push_back(record);
    }
    for (int i = 0; i < count; i++)
        for (int b : {0, 195, 391})
            ASSERT_EQ(records[i][b], i & 0xFF) << "record " << i;
    for (unsigned char *record : records)
        pool.give(record);
}

// Records given back one at a time are taken again before any new memory, so
// a model loaded after another reuses its memory.
TEST(RecordPools, GivenBackRecordsAreTakenAgain)
{
    if (!pooled)
        GTEST_SKIP() << "records come from plain new under the address sanitizer";
    static RecordPool pool(16, 256 << 10);
    std::vector<void *> first;
    for (int i = 0; i < 50000; i++)
        first.push_back(pool.take());
    std::set<void *> given(first.begin() + 1000, first.begin() + 3000);
    for (void *record : given)
        pool.give(record);
    std::set<void *> again;
    for (size_t i = 0; i < given.size(); i++)
        again.insert(pool.take());
    EXPECT_EQ(again, given);
}

TEST(BigMemory, TablesAreAlignedAndLargeOnesStartOnAHugePage)
{
    for (size_t bytes : {size_t(1), size_t(100), size_t(200) << 10, size_t(1) << 20, (size_t(5) << 20) + 3}) {
        unsigned char *table = static_cast<unsigned char *>(big_memory_take(bytes));
        ASSERT_NE(table, nullptr) << bytes;
        EXPECT_EQ(address(table) % 64, 0u) << bytes;
        if (pooled && bytes >= (size_t(1) << 20)) {
            EXPECT_EQ(address(table) % (size_t(2) << 20), 0u) << bytes;
        }
        std::memset(table, 7, bytes);
        EXPECT_EQ(table[0], 7);
        EXPECT_EQ(table[bytes - 1], 7);
        big_memory_give(table, bytes);
    }
}

TEST(BigMemory, TablesOfCacheLineRecords)
{
    struct alignas(64) Line {
        int32_t value;
    };
    std::vector<Line, BigAllocator<Line>> lines;
    for (int i = 0; i < 40000; i++)
        lines.push_back(Line{i});
    EXPECT_EQ(address(lines.data()) % 64, 0u);
    long long sum = 0;
    for (const Line &line : lines)
        sum += line.value;
    EXPECT_EQ(sum, 40000LL * 39999 / 2);
}

// Huge pages given back serve the next large tables: a table taken and given
// back over and over (a model loaded after another) costs no page fault after
// the first time.
TEST(BigMemory, LargeTablesGivenBackAreUsedAgain)
{
    if (!pooled)
        GTEST_SKIP() << "tables come from plain new under the address sanitizer";
    const size_t bytes = (size_t(6) << 20) - 100;
    long faults_after_first = 0;
    const int rounds = 20;
    for (int round = 0; round < rounds; round++) {
        unsigned char *table = static_cast<unsigned char *>(big_memory_take(bytes));
        ASSERT_NE(table, nullptr);
        std::memset(table, round, bytes);
        EXPECT_EQ(table[bytes - 1], round);
        big_memory_give(table, bytes);
        if (round == 0)
            faults_after_first = -minor_faults();
    }
    faults_after_first += minor_faults();
    EXPECT_LT(faults_after_first, rounds - 1);
}
