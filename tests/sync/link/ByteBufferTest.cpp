/*
 * Runs a table of single operations against CByteBuffer and checks the outcome of each. A row
 * gives the starting bytes, a callable, and the int result, contents and capacity expected
 * afterwards. The loop at the end builds a new buffer per row, loads it byte by byte through
 * Append, runs the callable, then compares all three, so rows share no state and can be reordered.
 */
#include "sync/link/ByteBuffer.h"

#include <QByteArray>
#include <functional>
#include <gtest/gtest.h>

namespace {

QByteArray contents(const CByteBuffer& buffer) {
    return buffer.Left(buffer.GetLength());
}

// Must return void because ASSERT_TRUE returns from the function on failure. That ends only this
// helper; the calling test goes on with a partly filled buffer.
void fill(CByteBuffer& buffer, const QByteArray& bytes) {
    for (const char c : bytes) {
        ASSERT_TRUE(buffer.Append(static_cast<quint8>(c)));
    }
}

QByteArray pattern(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        // The i / 251 term breaks the 256-byte period of i * 31: index 0 gives 0, while index 256
        // gives 7936 + 1, which masks to 1. Blocks swapped or copied twice during growth therefore
        // show up in the comparison.
        bytes[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
    }
    return bytes;
}

struct Case {
    const char* name;
    QByteArray initial;
    // The operation; its int result is compared with `result` where it has one.
    std::function<int(CByteBuffer&)> operation;
    int result;
    QByteArray expected;
    // Rows that leave this out also assert that the storage has its initial size at the end,
    // including after Reset on a grown buffer.
    int capacity = CByteBuffer::kInitialCapacity;
};

} // namespace

TEST(ByteBuffer, Operations) {
    const QByteArray initialFull = pattern(CByteBuffer::kInitialCapacity);
    // One byte more than the initial storage holds, so loading it forces one doubling before the
    // operation runs.
    const QByteArray grown = initialFull + QByteArray(1, '\x7E');
    // QByteArrayLiteral takes its size from the array; a plain literal converted to QByteArray
    // would stop at the zero and hold one byte.
    const QByteArray abc = QByteArrayLiteral("\x41\x00\x42");

    const Case cases[] = {
        {"find on an empty buffer", {}, [](CByteBuffer& b) { return b.Find(0); }, -1, {}},
        {"find gives the first occurrence", "\x12\x05\x07\x05",
         [](CByteBuffer& b) { return b.Find(0x05); }, 1, "\x12\x05\x07\x05"},
        {"find of a missing value", "\x12\x05", [](CByteBuffer& b) { return b.Find(0x07); }, -1,
         "\x12\x05"},
        {"find within a limit", QByteArrayLiteral("\x12\x05\x00"),
         [](CByteBuffer& b) { return b.Find(0x00, 2); }, -1, QByteArrayLiteral("\x12\x05\x00")},
        {"find of a zero byte", abc, [](CByteBuffer& b) { return b.Find(0x00); }, 1, abc},
        {"left keeps a zero byte in the middle", abc,
         [](CByteBuffer& b) { return static_cast<int>(b.Left(3).size()); }, 3, abc},
        {"left beyond the length gives what is held", "\x01\x02",
         [](CByteBuffer& b) { return static_cast<int>(b.Left(9).size()); }, 2, "\x01\x02"},
        {"keep tail moves the last bytes to the front", "\x01\x02\x03\x04",
         [](CByteBuffer& b) { return b.KeepTail(2), b.GetLength(); }, 2, "\x03\x04"},
        {"keep tail larger than the length changes nothing", "\x01\x02\x03",
         [](CByteBuffer& b) { return b.KeepTail(4), b.GetLength(); }, 3, "\x01\x02\x03"},
        {"keep tail of the whole length changes nothing", "\x01\x02\x03",
         [](CByteBuffer& b) { return b.KeepTail(3), b.GetLength(); }, 3, "\x01\x02\x03"},
        {"keep tail of zero empties",
         "\x01\x02\x03",
         [](CByteBuffer& b) { return b.KeepTail(0), b.GetLength(); },
         0,
         {}},
        {"keep tail of a negative count changes nothing", "\x01\x02\x03",
         [](CByteBuffer& b) { return b.KeepTail(-1), b.GetLength(); }, 3, "\x01\x02\x03"},
        {"clear empties and keeps the storage",
         grown,
         [](CByteBuffer& b) { return b.Clear(), b.GetLength(); },
         0,
         {},
         2 * CByteBuffer::kInitialCapacity},
        {"at reads by index", "\x0A\x0B\x0C", [](CByteBuffer& b) { return int(b.At(2)); }, 0x0C,
         "\x0A\x0B\x0C"},
        {"filling the initial storage does not grow it", initialFull,
         [](CByteBuffer& b) { return b.GetLength(); }, CByteBuffer::kInitialCapacity, initialFull},
        {"the byte after the initial storage doubles it and keeps the order", initialFull,
         [](CByteBuffer& b) { return int(b.Append(0x7E)); }, 1, grown,
         2 * CByteBuffer::kInitialCapacity},
        {"reset gives back grown storage",
         grown,
         [](CByteBuffer& b) { return b.Reset(), b.GetLength(); },
         0,
         {}},
        {"bytes appended after a keep tail follow the kept ones", "\x01\x02\x03",
         [](CByteBuffer& b) { return b.KeepTail(1), int(b.Append(0x04)); }, 1, "\x03\x04"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CByteBuffer buffer;
        fill(buffer, c.initial);
        // Has to come before the next two checks, which look at the state the operation leaves
        // behind.
        EXPECT_EQ(c.operation(buffer), c.result);
        EXPECT_EQ(contents(buffer), c.expected);
        EXPECT_EQ(buffer.GetCapacity(), c.capacity);
    }
}
