-- SyncRetry: records that could not cross in a session (a refused read or
-- write, a row the database refused) and the side that still has to take
-- them, per bookkeeping row. The next routine of that table carries them as
-- changed on their side, whatever its marks say; a routine that finishes
-- rewrites its table's rows with what failed in it. Read by name only.
--   Side 1: the handheld's version has to reach the desktop
--   Side 2: the desktop's version has to reach the handheld

CREATE TABLE SyncRetry (
    DatabaseName  TEXT COLLATE NOCASE NOT NULL,   -- 0  as in ApplicationDB
    RecordID      INTEGER NOT NULL,               -- 1
    Side          INTEGER NOT NULL                -- 2
);
