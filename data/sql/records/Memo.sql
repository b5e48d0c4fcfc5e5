-- Memo: a text with its date text and, optionally, a picture. The picture
-- lives beside the row as the file Filename in the user's Memo folder (the
-- record id in eight hex digits and ".skt"); Filename is empty for a memo
-- without one. The Memo viewer reads columns 0-7 by position.
-- Category rows (RecordID 0x80000000 + n, read as negative numbers) carry only
-- the header and the category name in Filename.
--
-- strMemoDate is the viewer's own: it fills it just before a print run.

CREATE TABLE Memo (
    RecordID    INTEGER NOT NULL,                -- 0  the record header, positions 0-4
    ModifyDate  DATETIME TEXT COLLATE NOCASE,    -- 1
    Category    INTEGER,                         -- 2
    Secret      YESNO INTEGER DEFAULT 0,         -- 3
    Lock        YESNO INTEGER DEFAULT 0,         -- 4
    Content     TEXT COLLATE NOCASE,             -- 5  lines end with CR LF
    MemoDate    TEXT COLLATE NOCASE,             -- 6  at most 10 characters, "%Y/%m/%d"
    Filename    TEXT COLLATE NOCASE DEFAULT '',  -- 7  the picture file; a category row's name
    strMemoDate TEXT COLLATE NOCASE              --    printing only
);
CREATE INDEX Memo_RecordID ON Memo (RecordID);
-- The list in each of the viewer's orders (its sort codes) comes straight
-- from an index, without sorting the table: one per sort code for all
-- categories and one led by the category for one, over the records only
-- (no list shows a row with a negative RecordID). The viewer makes any of
-- them a database made before lacks, under these names
-- (viewers/common/ListIndexes.h); other programs never use them.
CREATE INDEX Memo_Order1 ON Memo ((substr(Content, 1, 255) COLLATE NOCASE) ASC, MemoDate ASC) WHERE RecordID >= 0;
CREATE INDEX Memo_Order2 ON Memo (MemoDate ASC, (substr(Content, 1, 255) COLLATE NOCASE) ASC) WHERE RecordID >= 0;
CREATE INDEX Memo_Order10 ON Memo ((substr(Content, 1, 255) COLLATE NOCASE) DESC, MemoDate ASC) WHERE RecordID >= 0;
CREATE INDEX Memo_Order20 ON Memo (MemoDate DESC, (substr(Content, 1, 255) COLLATE NOCASE) ASC) WHERE RecordID >= 0;
CREATE INDEX Memo_CategoryOrder1 ON Memo (Category, (substr(Content, 1, 255) COLLATE NOCASE) ASC, MemoDate ASC) WHERE RecordID >= 0;
CREATE INDEX Memo_CategoryOrder2 ON Memo (Category, MemoDate ASC, (substr(Content, 1, 255) COLLATE NOCASE) ASC) WHERE RecordID >= 0;
CREATE INDEX Memo_CategoryOrder10 ON Memo (Category, (substr(Content, 1, 255) COLLATE NOCASE) DESC, MemoDate ASC) WHERE RecordID >= 0;
CREATE INDEX Memo_CategoryOrder20 ON Memo (Category, MemoDate DESC, (substr(Content, 1, 255) COLLATE NOCASE) ASC) WHERE RecordID >= 0;
-- A new record takes an id whose file name no record names: the records
-- naming a file are found by this index, not by reading the table through.
-- The viewer makes it in a database made before, with the list's.
CREATE INDEX Memo_Filename ON Memo (Filename) WHERE RecordID >= 0;
