-- Sketch: a title and a picture. The picture lives beside the row as the file
-- Filename in the user's Sketch folder (the record id in eight hex digits and
-- ".skt"). The Sketch viewer reads columns 0-8 by position.
-- Category rows (RecordID 0x80000000 + n, read as negative numbers) carry the
-- header and the category name in Notes, as the handheld sends it; the viewer
-- keeps its own name in CategoryName.
--
-- bNote, NoteContent, CategoryName and strSketchDate are the viewer's own:
-- they never cross to the handheld, and a row stored from the handheld starts
-- them at their defaults.

CREATE TABLE Sketch (
    RecordID      INTEGER NOT NULL,                -- 0  the record header, positions 0-4
    ModifyDate    DATETIME TEXT COLLATE NOCASE,    -- 1
    Category      INTEGER,                         -- 2
    Secret        YESNO INTEGER DEFAULT 0,         -- 3
    Lock          YESNO INTEGER DEFAULT 0,         -- 4
    Notes         TEXT COLLATE NOCASE,             -- 5  the title; a category row's name
    Filename      TEXT COLLATE NOCASE DEFAULT '',  -- 6  the picture file
    bNote         INTEGER DEFAULT 0,               -- 7  1 when a note is attached
    NoteContent   TEXT COLLATE NOCASE,             -- 8
    CategoryName  TEXT COLLATE NOCASE,             -- 9
    strSketchDate TEXT COLLATE NOCASE              --    printing only
);
CREATE INDEX Sketch_RecordID ON Sketch (RecordID);
-- The list in each of the viewer's orders (its sort codes) comes straight
-- from an index, without sorting the table: one per sort code, over the
-- records only (no list shows a row with a negative RecordID). The viewer
-- makes any of them a database made before lacks, under these names
-- (viewers/common/ListIndexes.h); other programs never use them.
CREATE INDEX Sketch_Order1 ON Sketch (Notes ASC, ModifyDate ASC) WHERE RecordID >= 0;
CREATE INDEX Sketch_Order2 ON Sketch (ModifyDate ASC, Notes ASC) WHERE RecordID >= 0;
CREATE INDEX Sketch_Order10 ON Sketch (Notes DESC, ModifyDate ASC) WHERE RecordID >= 0;
CREATE INDEX Sketch_Order20 ON Sketch (ModifyDate DESC, Notes ASC) WHERE RecordID >= 0;
-- A new record takes an id whose file name no record names: the records
-- naming a file are found by this index, not by reading the table through.
-- The viewer makes it in a database made before, with the list's.
CREATE INDEX Sketch_Filename ON Sketch (Filename) WHERE RecordID >= 0;
