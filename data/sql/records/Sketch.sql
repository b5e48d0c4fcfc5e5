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
