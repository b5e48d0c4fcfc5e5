-- ExpenseTypeNumberName: the named expense types; a type's number is its
-- RecordID on both sides (TypeNumber repeats it). The expense viewer reads
-- columns 0, 5 and 6 by position. Types up to 255 are built in.

CREATE TABLE ExpenseTypeNumberName (
    RecordID   INTEGER NOT NULL,                -- 0  the record header, positions 0-4
    ModifyDate DATETIME TEXT COLLATE NOCASE,    -- 1
    Category   INTEGER,                         -- 2
    Secret     YESNO INTEGER DEFAULT 0,         -- 3
    Lock       YESNO INTEGER DEFAULT 0,         -- 4
    TypeNumber INTEGER,                         -- 5  equal to RecordID
    TypeName   TEXT COLLATE NOCASE              -- 6
);
CREATE INDEX ExpenseTypeNumberName_RecordID ON ExpenseTypeNumberName (RecordID);
