-- profile.def: the empty user list that becomes Profile.mdb.
--
-- Column order is the order the launch bar, the user manager and the mailer
-- read by position (select * from UserData); Pivane and every writer go by
-- name. Every column is text.

CREATE TABLE UserData (
    UserName      TEXT COLLATE NOCASE NOT NULL, -- 0  Name1st, one blank, Name2nd
    Path          TEXT COLLATE NOCASE,          -- 1  user folder: a number and a backslash
    Name1st       TEXT COLLATE NOCASE,          -- 2
    Name2nd       TEXT COLLATE NOCASE,          -- 3
    EmailUserName TEXT COLLATE NOCASE,          -- 4  POP3 login
    EmailPassword TEXT COLLATE NOCASE,          -- 5  scrambled, never plain
    EmailPOP3     TEXT COLLATE NOCASE,          -- 6
    EmailSMTP     TEXT COLLATE NOCASE,          -- 7
    EmailAddress  TEXT COLLATE NOCASE,          -- 8
    Reserved      TEXT COLLATE NOCASE,          -- 9  keeps positions 10-12 where readers expect them
    Tel           TEXT COLLATE NOCASE,          -- 10
    Company       TEXT COLLATE NOCASE,          -- 11
    -- Nobody writes these two when a user is made; the matching compares them
    -- with '' (a new handheld meets a new user), which a Null would not equal.
    SyncID        TEXT COLLATE NOCASE DEFAULT '', -- 12
    StationNo     TEXT COLLATE NOCASE DEFAULT ''  -- read and written by name only
);
