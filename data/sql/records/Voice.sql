-- Voice: the voice memos. The sample lives beside the row as the file
-- Filename in the user's Vox folder (the record id in eight hex digits and
-- ".alp"), one file per id for the Current, Archive and Recycle rows. The
-- synchronisation reads columns 0-8 by position.
--
-- Silent is written empty and read by nobody; strVoiceDate is the viewer's
-- own, filled only for printing.

CREATE TABLE Voice (
    RecordID      INTEGER NOT NULL,                -- 0  the record header, positions 0-4
    ModifyDate    DATETIME TEXT COLLATE NOCASE,    -- 1
    Category      INTEGER,                         -- 2
    Secret        YESNO INTEGER DEFAULT 0,         -- 3
    Lock          YESNO INTEGER DEFAULT 0,         -- 4
    RecDate       DATETIME TEXT COLLATE NOCASE,    -- 5  when the memo was recorded
    Filename      TEXT COLLATE NOCASE DEFAULT '',  -- 6  the sample file
    Silent        TEXT COLLATE NOCASE DEFAULT '',  -- 7
    Notes         TEXT COLLATE NOCASE,             -- 8  the title
    strVoiceDate  TEXT COLLATE NOCASE              -- 9  printing only
);
CREATE INDEX Voice_RecordID ON Voice (RecordID);
-- The list in each of the viewer's orders (its sort codes) comes straight
-- from an index, without sorting the table: one per sort code, over the
-- records only (no list shows a row with a negative RecordID). The viewer
-- makes any of them a database made before lacks, under these names
-- (viewers/common/ListIndexes.h); other programs never use them.
CREATE INDEX Voice_Order1 ON Voice (Notes ASC, RecDate ASC) WHERE RecordID >= 0;
CREATE INDEX Voice_Order2 ON Voice (RecDate ASC, Notes ASC) WHERE RecordID >= 0;
CREATE INDEX Voice_Order10 ON Voice (Notes DESC, RecDate ASC) WHERE RecordID >= 0;
CREATE INDEX Voice_Order20 ON Voice (RecDate DESC, Notes ASC) WHERE RecordID >= 0;
-- A new record takes an id whose file name no record names: the records
-- naming a file are found by this index, not by reading the table through.
-- The viewer makes it in a database made before, with the list's.
CREATE INDEX Voice_Filename ON Voice (Filename) WHERE RecordID >= 0;
