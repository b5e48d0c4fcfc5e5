-- ExpenseCurrency: the currency of each expense folder, one row per folder
-- 0-49 (CatNum = Category). Every session rewrites the 50 rows; a row the
-- expense viewer changes gets a new ModifyDate, which is how a desktop change
-- is told from the handheld's. CurNum 0-24, 25 for none.

CREATE TABLE ExpenseCurrency (
    RecordID   INTEGER NOT NULL DEFAULT 0,      -- 0  the record header, positions 0-4
    ModifyDate DATETIME TEXT COLLATE NOCASE,    -- 1
    Category   INTEGER,                         -- 2  the folder number
    Secret     YESNO INTEGER DEFAULT 0,         -- 3
    Lock       YESNO INTEGER DEFAULT 0,         -- 4
    CatNum     INTEGER,                         -- 5  the folder number again
    CurNum     INTEGER DEFAULT 25               -- 6
);
CREATE INDEX ExpenseCurrency_RecordID ON ExpenseCurrency (RecordID);
