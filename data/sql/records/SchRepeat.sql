-- SchRepeat: one row per repeating appointment, the same RecordID as its
-- handheld record. The record header is read by position, everything else by
-- name. Exceptions (SchException) point to a repeat through RepeatNumber.
--
-- StartDate and EndDate hold a day at midnight; StartTime and EndTime hold
-- only a time of day, on the zero date (1899-12-30). A Null EndDate means the
-- repeat has no end, a Null AlarmDate no alarm date. The method, times, week
-- number and alarm time codes travel between the two sides unchanged.

CREATE TABLE SchRepeat (
    RecordID       INTEGER NOT NULL,                -- 0  the record header, positions 0-4
    ModifyDate     DATETIME TEXT COLLATE NOCASE,    -- 1
    Category       INTEGER DEFAULT 0,               -- 2
    Secret         YESNO INTEGER DEFAULT 0,         -- 3
    Lock           YESNO INTEGER DEFAULT 0,         -- 4
    RepeatNumber   INTEGER DEFAULT 0,               -- 5  the number exceptions name
    Exception      YESNO INTEGER DEFAULT 0,         -- 6  the repeat has exceptions
    StartDate      DATETIME TEXT COLLATE NOCASE,    -- 7  first day
    EndDate        DATETIME TEXT COLLATE NOCASE,    -- 8  last day; Null: no end
    RepeatMethod   INTEGER DEFAULT 0,               -- 9
    RepeatTimes    INTEGER DEFAULT 0,               -- 10
    RepeatWeekdays INTEGER DEFAULT 0,               -- 11 the weekday mask, bits 0 to 6 in the desktop's order
    RepeatWeekNo   INTEGER DEFAULT 0,               -- 12
    AlarmFlag      YESNO INTEGER DEFAULT 0,         -- 13
    AlarmType      INTEGER DEFAULT 0,               -- 14 0 none, 1 alarm with voice, 2 alarm, 3 voice only
    AlarmTime      INTEGER DEFAULT 0,               -- 15 alarm time code
    AlarmNumber    INTEGER DEFAULT 0,               -- 16
    VoiceID        INTEGER DEFAULT 0,               -- 17 the SchVoice row of the attachment, 0 for none
    Content        TEXT COLLATE NOCASE,             -- 18 CR LF line ends
    StartTime      DATETIME TEXT COLLATE NOCASE,    -- 19 time of day
    EndTime        DATETIME TEXT COLLATE NOCASE,    -- 20 time of day
    AlarmDate      DATETIME TEXT COLLATE NOCASE     -- 21 Null: none
);
CREATE INDEX SchRepeat_RecordID ON SchRepeat (RecordID);
