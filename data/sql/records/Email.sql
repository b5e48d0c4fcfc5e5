-- Email: the handheld's e-mail address book, one row per entry plus the
-- book's category rows (RecordID 0x80000000 + n, the name in Name1st, the
-- other own columns left Null). An entry without an address holds Null in
-- Address. The e-mail message table shares the user's EMail folder, not this
-- table.

CREATE TABLE Email (
    RecordID   INTEGER NOT NULL,                -- 0  the record header, positions 0-4
    ModifyDate DATETIME TEXT COLLATE NOCASE,    -- 1
    Category   INTEGER,                         -- 2
    Secret     YESNO INTEGER DEFAULT 0,         -- 3
    Lock       YESNO INTEGER DEFAULT 0,         -- 4
    Name1st    TEXT COLLATE NOCASE,             -- 5  field 0; a category row's name
    Name2nd    TEXT COLLATE NOCASE,             -- 6  field 1
    NameWhole  TEXT COLLATE NOCASE,             -- 7  field 2
    Address    TEXT COLLATE NOCASE              -- 8  field 3, Null when empty
);
CREATE INDEX Email_RecordID ON Email (RecordID);
