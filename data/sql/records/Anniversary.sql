-- Anniversary: birthdays and other yearly or one-time dates with an optional
-- alarm. The anniversaries viewer reads columns 0-14 by position, so the order
-- is the contract: AnniYear, AnniWeek, AnniDay, Sequence, AnniMonth, the order
-- in which the row mover copies them too. (Until the templates were regenerated
-- AnniMonth stood at 12, before AnniDay and Sequence; the conduit reads and
-- writes every column by name, so only a reader by position sees the change.)
-- Category rows (RecordID 0x80000000 + n, read as negative numbers) carry only
-- the header and the category name in Content.
--
-- VoiceID is the PC's own: it moves with a row between the databases but never
-- crosses to the handheld, so a row stored from the handheld starts at 0.

CREATE TABLE Anniversary (
    RecordID      INTEGER NOT NULL,                -- 0  the record header, positions 0-4
    ModifyDate    DATETIME TEXT COLLATE NOCASE,    -- 1
    Category      INTEGER,                         -- 2
    Secret        YESNO INTEGER DEFAULT 0,         -- 3
    Lock          YESNO INTEGER DEFAULT 0,         -- 4
    AlarmStatus   INTEGER DEFAULT 0,               -- 5  1 alarm on, 0 off
    Content       TEXT COLLATE NOCASE,             -- 6  the text; a category row's name
    AnniDate      DATETIME TEXT COLLATE NOCASE,    -- 7
    AlarmDate     DATETIME TEXT COLLATE NOCASE,    -- 8
    YearlyRepeat  YESNO INTEGER DEFAULT 0,         -- 9
    AnniYear      INTEGER DEFAULT 0,               -- 10
    AnniWeek      INTEGER DEFAULT 0,               -- 11 0..70
    AnniDay       INTEGER DEFAULT 0,               -- 12 0..31
    Sequence      INTEGER DEFAULT 0,               -- 13 0..5
    AnniMonth     INTEGER DEFAULT 0,               -- 14 0..12
    AlarmIndicate INTEGER DEFAULT 0,               --    0 or 1
    InputYear     INTEGER DEFAULT 0,               --    a second year value, 16 bits
    VoiceID       INTEGER DEFAULT 0                --    PC only
);
CREATE INDEX Anniversary_RecordID ON Anniversary (RecordID);
