-- SessionDecision: how the two sides meet, as a session decided it (the
-- desktop overrides the handheld after a reset, or the handheld overrides
-- the desktop), kept from before the handheld hears of it until a session
-- carried it out to its end. A session that finds one asks the question
-- again; the answer replaces it. At most one row; none at first. Made on first
-- use in an older AppDB.mdb, and DecisionDate, AnsweredDirection and
-- NumbersMoved added to an older table. Read by name only.

CREATE TABLE SessionDecision (
    Direction     INTEGER NOT NULL,                -- 0  1 desktop overrides, 2 handheld overrides
    Restore       YESNO INTEGER NOT NULL DEFAULT 0, -- 1  the handheld is restored as after a reset
    ResetAccepted YESNO INTEGER NOT NULL DEFAULT 0, -- 2  the restore after a reset was accepted
    Station       TEXT COLLATE NOCASE,              -- 3  the station string the handheld is
                                                    --    given with it; Null when the session
                                                    --    decided before its station check
    DecisionDate  DATETIME TEXT COLLATE NOCASE,     -- 4  when it was decided, said when the
                                                    --    next session asks again. Null when an
                                                    --    older program kept it
    AnsweredDirection INTEGER,                      -- 5  what the person asked in that session
                                                    --    answered, as a direction (1 Yes, 2 No
                                                    --    then OK); where it is not Direction the
                                                    --    station check replaced the answer.
                                                    --    Null when nobody was asked
    NumbersMoved  YESNO INTEGER NOT NULL DEFAULT 0  -- 6  its restore has moved the PC's
                                                    --    handheld-made voice attachment ids and
                                                    --    appointment keys, which a restore asked
                                                    --    again must not move once more
);
