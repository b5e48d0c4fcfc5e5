-- EmailMessage: the handheld's mailbox, one row per message plus the four
-- folder rows (RecordID 0x80000000 + n, Category n, the folder's name in
-- MailFrom; folder 3's Secret asks the mailer to delete fetched mail on the
-- server). Category is the folder: 1 received, 2 outbox, 3 sent, 4 draft.
--
-- The body is not in the row: Body names the file in the user's Email folder
-- (the record id in eight lower-case hex digits and ".txt", CR LF line ends,
-- no terminating zero). The desktop mailer reads and writes these rows too;
-- the columns it uses are kept by name.

CREATE TABLE EmailMessage (
    RecordID   INTEGER NOT NULL,                -- 0  the record header, positions 0-4
    ModifyDate DATETIME TEXT COLLATE NOCASE,    -- 1
    Category   INTEGER,                         -- 2  the folder
    Secret     YESNO INTEGER DEFAULT 0,         -- 3
    Lock       YESNO INTEGER DEFAULT 0,         -- 4
    MailDate   DATETIME TEXT COLLATE NOCASE,    -- 5  field 0, Null when unusable
    TimeIndex  INTEGER,                         -- 6  field 1, order number in the folder
    MailFrom   TEXT COLLATE NOCASE,             -- 7  field 2; a folder row's name
    MailTo     TEXT COLLATE NOCASE,             -- 8  field 3, entries separated by ","
    MailCC     TEXT COLLATE NOCASE,             -- 9  field 4
    MailBCC    TEXT COLLATE NOCASE,             -- 10 field 5
    Subject    TEXT COLLATE NOCASE,             -- 11 field 6
    Body       TEXT COLLATE NOCASE,             -- 12 field 7 lives in this file
    Attachment TEXT COLLATE NOCASE DEFAULT '',  -- 13 the mailer's part files, "*" between items
    MessageID  TEXT COLLATE NOCASE DEFAULT ''   -- 14 field 8 of a received mail
);
CREATE INDEX EmailMessage_RecordID ON EmailMessage (RecordID);
CREATE INDEX EmailMessage_MessageID ON EmailMessage (MessageID);
