-- Anniversary1: the anniversaries as the viewer lists them, one row per
-- occurrence in a year it shows, under that year's AnniYear; up to three
-- years are kept built. What they were built from is kept in a table of the
-- viewer's own, Anniversary1Made, and triggers on Anniversary keep the ids of
-- the anniversaries any program adds, changes or removes in another,
-- Anniversary1Changed: the next year shown first writes those anniversaries'
-- days anew in each year kept. The viewer builds a year anew when the start
-- of the week changed, or too many anniversaries did to mend them; an
-- anniversary it changes itself is written anew alone. It does so in
-- whichever of Current.mdb and Archive.mdb it shows. Nothing else writes it,
-- and nothing synchronises it.
--
-- The first columns mirror Anniversary's, so a row keeps the stored record's
-- id and fields. The two text columns are written just before a print run:
-- the report layout prints the dates in the handheld's date format from them.

CREATE TABLE Anniversary1 (
    RecordID      INTEGER NOT NULL,                -- 0  the record header, positions 0-4
    ModifyDate    DATETIME TEXT COLLATE NOCASE,    -- 1
    Category      INTEGER,                         -- 2
    Secret        YESNO INTEGER DEFAULT 0,         -- 3
    Lock          YESNO INTEGER DEFAULT 0,         -- 4
    AlarmStatus   INTEGER DEFAULT 0,               -- 5
    Content       TEXT COLLATE NOCASE,             -- 6
    AnniDate      DATETIME TEXT COLLATE NOCASE,    -- 7
    AlarmDate     DATETIME TEXT COLLATE NOCASE,    -- 8
    YearlyRepeat  YESNO INTEGER DEFAULT 0,         -- 9
    AnniYear      INTEGER DEFAULT 0,               -- 10
    AnniWeek      INTEGER DEFAULT 0,               -- 11
    AnniDay       INTEGER DEFAULT 0,               -- 12
    Sequence      INTEGER DEFAULT 0,               -- 13
    AnniMonth     INTEGER DEFAULT 0,               -- 14
    AlarmIndicate INTEGER DEFAULT 0,
    InputYear     INTEGER DEFAULT 0,
    VoiceID       INTEGER DEFAULT 0,
    strAnniDate   TEXT COLLATE NOCASE,             --    printing only
    strAlarmDate  TEXT COLLATE NOCASE              --    printing only
);
CREATE INDEX Anniversary1_RecordID ON Anniversary1 (RecordID);
-- The list in each of the viewer's orders (its sort codes) comes straight
-- from an index, without sorting the year: one per sort code, led by the
-- year on show, over the records only (no list shows a row with a negative
-- RecordID), under these names (viewers/common/ListIndexes.h). The viewer
-- drops them before it writes a year anew (a year of rows written into four
-- indexes costs many times what making one afresh does) and makes each
-- again when its order is shown.
CREATE INDEX Anniversary1_AnniYearOrder1 ON Anniversary1 (AnniYear, (substr(Content, 1, 255) COLLATE NOCASE) ASC, AnniDate ASC) WHERE RecordID >= 0;
CREATE INDEX Anniversary1_AnniYearOrder2 ON Anniversary1 (AnniYear, AnniDate ASC, (substr(Content, 1, 255) COLLATE NOCASE) ASC) WHERE RecordID >= 0;
CREATE INDEX Anniversary1_AnniYearOrder10 ON Anniversary1 (AnniYear, (substr(Content, 1, 255) COLLATE NOCASE) DESC, AnniDate ASC) WHERE RecordID >= 0;
CREATE INDEX Anniversary1_AnniYearOrder20 ON Anniversary1 (AnniYear, AnniDate DESC, (substr(Content, 1, 255) COLLATE NOCASE) ASC) WHERE RecordID >= 0;
