-- ToDo: the to-dos. The to-do viewer reads columns 0-11 by position and the
-- conduit's packer reads 1-4 by position, so the order is the contract.
-- Category rows (RecordID 0x80000000 + n, read as negative numbers) carry only
-- the header and the category name in Content.
--
-- AlarmStatus 2 and 3 mean the alarm speaks: VoiceID then names the ToDoVoice
-- row of its sample; 0 is none. A Null date means no date. strToDoDate and
-- strAlarmDate are the viewer's report texts; the conduit never writes them.

CREATE TABLE ToDo (
    RecordID     INTEGER NOT NULL,                -- 0  the record header, positions 0-4
    ModifyDate   DATETIME TEXT COLLATE NOCASE,    -- 1
    Category     INTEGER DEFAULT 0,               -- 2  0..255
    Secret       YESNO INTEGER DEFAULT 0,         -- 3
    Lock         YESNO INTEGER DEFAULT 0,         -- 4
    Completed    YESNO INTEGER DEFAULT 0,         -- 5
    AlarmStatus  INTEGER DEFAULT 0,               -- 6  0..3
    Priority     INTEGER DEFAULT 0,               -- 7  1..5, 0 when the handheld sent none
    Content      TEXT COLLATE NOCASE,             -- 8  the text; a category row's name
    ToDoDate     DATETIME TEXT COLLATE NOCASE,    -- 9  due date
    AlarmDate    DATETIME TEXT COLLATE NOCASE,    -- 10
    VoiceID      INTEGER DEFAULT 0,               -- 11
    strToDoDate  TEXT COLLATE NOCASE,             -- 12
    strAlarmDate TEXT COLLATE NOCASE              -- 13
);
CREATE INDEX ToDo_RecordID ON ToDo (RecordID);
-- The list in each of the viewer's orders (its sort codes) comes straight
-- from an index, without sorting the table: one per sort code, over the
-- records only (no list shows a row with a negative RecordID). The viewer
-- makes any of them a database made before lacks, under these names
-- (viewers/common/ListIndexes.h); other programs never use them.
CREATE INDEX ToDo_Order1 ON ToDo ((substr(Content, 1, 255) COLLATE NOCASE) ASC, ToDoDate ASC, Completed ASC, Priority DESC) WHERE RecordID >= 0;
CREATE INDEX ToDo_Order2 ON ToDo (ToDoDate ASC, (substr(Content, 1, 255) COLLATE NOCASE) ASC, Completed ASC, Priority DESC) WHERE RecordID >= 0;
CREATE INDEX ToDo_Order3 ON ToDo (Completed ASC, ToDoDate ASC, (substr(Content, 1, 255) COLLATE NOCASE) ASC, Priority DESC) WHERE RecordID >= 0;
CREATE INDEX ToDo_Order4 ON ToDo (Priority ASC, ToDoDate ASC, (substr(Content, 1, 255) COLLATE NOCASE) ASC, Completed ASC) WHERE RecordID >= 0;
CREATE INDEX ToDo_Order10 ON ToDo ((substr(Content, 1, 255) COLLATE NOCASE) DESC, ToDoDate ASC, Completed ASC, Priority DESC) WHERE RecordID >= 0;
CREATE INDEX ToDo_Order20 ON ToDo (ToDoDate DESC, (substr(Content, 1, 255) COLLATE NOCASE) ASC, Completed ASC, Priority DESC) WHERE RecordID >= 0;
CREATE INDEX ToDo_Order30 ON ToDo (Completed DESC, ToDoDate ASC, (substr(Content, 1, 255) COLLATE NOCASE) ASC, Priority DESC) WHERE RecordID >= 0;
CREATE INDEX ToDo_Order40 ON ToDo (Priority DESC, ToDoDate ASC, (substr(Content, 1, 255) COLLATE NOCASE) ASC, Completed ASC) WHERE RecordID >= 0;
