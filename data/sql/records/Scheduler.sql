-- Scheduler: one row per appointment. All appointments of one handheld day
-- record share its RecordID; rows with a negative RecordID are temporary and
-- go at the end of a two-way session. The record packer reads the header
-- columns by position, everything else by name.
--
-- SchDate holds the day at midnight; StartTime and EndTime hold only a time
-- of day, on the zero date (1899-12-30). Key carries the change mark
-- 0x80000000 (a negative number here) while a desktop change waits to be sent.

CREATE TABLE Scheduler (
    RecordID    INTEGER NOT NULL,                -- 0  the record header, positions 0-4
    ModifyDate  DATETIME TEXT COLLATE NOCASE,    -- 1
    Category    INTEGER DEFAULT 0,               -- 2
    Secret      YESNO INTEGER DEFAULT 0,         -- 3
    Lock        YESNO INTEGER DEFAULT 0,         -- 4
    SchDate     DATETIME TEXT COLLATE NOCASE,    -- 5  the day
    AlarmType   INTEGER DEFAULT 0,               -- 6  0 none, 1 alarm with voice, 2 alarm, 3 voice only
    StartTime   DATETIME TEXT COLLATE NOCASE,    -- 7  time of day
    EndTime     DATETIME TEXT COLLATE NOCASE,    -- 8  time of day
    AlarmTime   INTEGER DEFAULT 0,               -- 9  alarm time code
    Content     TEXT COLLATE NOCASE,             -- 10 CR LF line ends
    VoiceID     INTEGER DEFAULT 0,               -- 11 the SchVoice row of the attachment
    VoiceDBID   INTEGER DEFAULT 0,               -- 12 the handheld voice database the entry named
    AlarmNumber INTEGER DEFAULT 0,               -- 13
    Key         INTEGER DEFAULT 0                -- 14 the entry's key across the table
);
CREATE INDEX Scheduler_RecordID ON Scheduler (RecordID);
