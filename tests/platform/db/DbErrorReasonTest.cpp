// What a person is told when a database cannot be used: plain words for each
// kind of failure, the engine's own text for the rest.

#include "platform/db/DbError.h"

#include <gtest/gtest.h>

namespace {

using platform::db::DbError;
using platform::db::ErrorCode;
using platform::db::plainReason;

TEST(DbErrorReason, PlainWordsForEachKindOfFailure) {
    const struct {
        ErrorCode code;
        const char* reason;
    } cases[] = {
        {ErrorCode::FileNotFound, "no such file"},
        {ErrorCode::InvalidPath, "its folder is missing"},
        {ErrorCode::UnrecognizedFormat, "damaged (not a database, or its contents are broken)"},
        {ErrorCode::Corrupt, "damaged (not a database, or its contents are broken)"},
        {ErrorCode::CannotOpen, "cannot be opened (permission denied, or not a file)"},
        {ErrorCode::ReadOnly, "read-only (the file or its folder cannot be written)"},
        {ErrorCode::DiskFull, "the disk is full"},
        {ErrorCode::DiskError, "the disk could not be read or written"},
        {ErrorCode::Locked, "in use by another program"},
        {ErrorCode::FileInUse, "in use by another program"},
        {ErrorCode::OutOfMemory, "out of memory"},
        {ErrorCode::SyntaxError, "engine text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plainReason(DbError(c.code, QStringLiteral("engine text"))).toStdString(),
                  c.reason)
            << static_cast<int>(c.code);
}

} // namespace
