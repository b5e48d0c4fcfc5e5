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
