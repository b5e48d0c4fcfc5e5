-- Rows that only db.def (a new user's Current.mdb) starts with; Archive.mdb
-- and Recycle.mdb (db.emp) start empty. Runs after every records/*.sql, so a
-- seed row may go into any record table.

-- One currency row per expense folder 0-49, none (25) at first, dated older
-- than any session so that none counts as a desktop change. The expense
-- viewer expects each folder's row to exist.
INSERT INTO ExpenseCurrency (RecordID, ModifyDate, Category, Secret, Lock, CatNum, CurNum)
WITH RECURSIVE folder(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM folder WHERE n < 49)
SELECT 0, '1900-01-01 00:00:00', n, 0, 0, n, 25 FROM folder;

-- The first mail of a new user's mailbox: a received message whose body is
-- the file 000003e8.txt that user creation copies into the EMail folder. Dated
-- when the templates were made, so the first session carries it to the
-- handheld.
INSERT INTO EmailMessage (RecordID, ModifyDate, Category, Secret, Lock, MailDate, TimeIndex,
                          MailFrom, MailTo, MailCC, MailBCC, Subject, Body, Attachment, MessageID)
VALUES (1000, '2026-01-01 00:00:00', 1, 0, 0, '2026-01-01 00:00:00', 1, 'Kavri Desktop', '',
        '', '', 'Welcome to Kavri Desktop!', '000003e8.txt', '', '');
