-- SchException: the excepted dates of repeating appointments, one row per
-- date. All rows of one handheld exception record share its RecordID, header
-- columns and RepeatNumber (the SchRepeat row whose dates they except).
-- The packer sends a record's dates in the order the rows were added.

CREATE TABLE SchException (
    RecordID      INTEGER NOT NULL,                -- 0  the record header, positions 0-4
    ModifyDate    DATETIME TEXT COLLATE NOCASE,    -- 1
    Category      INTEGER DEFAULT 0,               -- 2
    Secret        YESNO INTEGER DEFAULT 0,         -- 3
    Lock          YESNO INTEGER DEFAULT 0,         -- 4
    RepeatNumber  INTEGER DEFAULT 0,               -- 5  SchRepeat.RepeatNumber
    ExceptionDate DATETIME TEXT COLLATE NOCASE     -- 6  the excepted day
);
CREATE INDEX SchException_RecordID ON SchException (RecordID);
