-- ApplicationDB: one bookkeeping row per handheld database, keyed by
-- DatabaseName. No program adds or removes rows, so these are all there ever are.
--
-- The viewers read NewPC, CurrRecord and CurrCat by position (8, 9, 10);
-- everything else is read by name. The marks agreed with the handheld come
-- before NewPC, the numbers handed out on the desktop from NewPC on.
--
-- The column defaults are the state of a user who has never synchronised,
-- the same state the "clear PC data" action puts every row back into:
--   LastDate 1900-01-01   older than any record, so the first session sees
--                         every handheld record as changed since the last one
--   LastPDA 0             no handheld-made id is on the PC yet
--   LastPC, NewPC         0x7FFFFFFF, the top of station 1's PC id range; the
--                         first row made on the PC takes NewPC - 1
--   CurrRecord            0x7FFFFFFF, an id no row ever gets, so nothing is
--                         selected yet
--   e-mail counters 0     no order number given in any mail folder yet
--
-- Dates are declared DATETIME TEXT: TEXT gives them text affinity, so they are
-- kept and compared as 'YYYY-MM-DD HH:MM:SS'; DATETIME tells the database
-- layer to hand them out as dates.

CREATE TABLE ApplicationDB (
    DatabaseName        TEXT COLLATE NOCASE NOT NULL,                    -- 0
    SyncOption          INTEGER DEFAULT 3,                               -- 1  0 skip, 1 PC to handheld, 2 handheld to PC, other both ways
    LastDate            DATETIME TEXT COLLATE NOCASE DEFAULT '1900-01-01 00:00:00', -- 2
    LastPC              INTEGER DEFAULT 2147483647,                      -- 3
    LastPDA             INTEGER DEFAULT 0,                               -- 4
    EmailLastSyncSent   INTEGER DEFAULT 0,                               -- 5
    EmailLastSyncOutbox INTEGER DEFAULT 0,                               -- 6
    EmailLastSyncDraft  INTEGER DEFAULT 0,                               -- 7
    NewPC               INTEGER DEFAULT 2147483647,                      -- 8
    CurrRecord          INTEGER DEFAULT 2147483647,                      -- 9
    CurrCat             INTEGER DEFAULT 0,                               -- 10
    EmailNewPCSent      INTEGER DEFAULT 0,                               -- 11
    EmailNewPCOutbox    INTEGER DEFAULT 0,                               -- 12
    EmailNewPCDraft     INTEGER DEFAULT 0,                               -- 13
    -- The station-2 reset updates "where databaseid >= 0" and means every row;
    -- as the rowid it is never Null and counts up from 1.
    databaseid          INTEGER PRIMARY KEY                              -- 14
);

-- Every record database starts synchronising both ways.
INSERT INTO ApplicationDB (DatabaseName) VALUES
    ('Anniversary'),
    ('Email'),
    ('EmailMessage'),
    ('Expense'),
    ('ExpenseTypeNumberName'),
    ('Memo'),
    ('Phonebook'),
    ('Scheduler'),
    ('SchRepeat'),
    ('SchException'),
    ('SchVoice'),
    ('Sketch'),
    ('ToDo'),
    ('ToDoVoice'),
    ('Voice');

-- The System step backs the handheld's system data up to the PC (1 would
-- restore the handheld from the PC at every session); Install installs the
-- queued applications.
INSERT INTO ApplicationDB (DatabaseName, SyncOption) VALUES
    ('System', 2),
    ('Install', 1);

-- Memo opens on "All" categories; Expense and Sketch open on folder 0, unfiled.
UPDATE ApplicationDB SET CurrCat = -1 WHERE DatabaseName = 'Memo';

-- The Scheduler row keeps its lowest desktop-made AlarmNumber and Key in two
-- e-mail columns. Those only ever move down, so they must start at the top of
-- the station's range, as the station-2 reset also sets them (with
-- EmailNewPCSent) to the top of its range. At 0 they could never move.
UPDATE ApplicationDB
   SET EmailNewPCDraft = 2147483647, EmailLastSyncDraft = 2147483647, EmailNewPCSent = 2147483647
 WHERE DatabaseName = 'Scheduler';
