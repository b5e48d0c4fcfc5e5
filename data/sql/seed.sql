-- Rows that only db.def (a new user's Current.mdb) starts with; Archive.mdb
-- and Recycle.mdb (db.emp) start empty. Runs after every records/*.sql, so a
-- seed row may go into any record table.

-- One currency row per expense folder 0-49, none (25) at first, dated older
-- than any session so that none counts as a desktop change. The expense
-- viewer expects each folder's row to exist.
INSERT INTO ExpenseCurrency (RecordID, ModifyDate, Category, Secret, Lock, CatNum, CurNum)
WITH RECURSIVE folder(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM folder WHERE n < 49)
SELECT 0, '1900-01-01 00:00:00', n, 0, 0, n, 25 FROM folder;

-- Expense folder 0, "Unfiled", where a user's expenses start: the handheld's
-- category 0, which no session ever sends, so the desktop's folder row has
-- to come with the user. No currency yet (25); dated like the currency rows.
INSERT INTO Expense (RecordID, ModifyDate, Category, Secret, Lock, ExpenseDate, Type, Amt,
                     CategoryName, Currencies)
VALUES (-2147483648, '1900-01-01 00:00:00', 0, 0, 0, '1900-01-01 00:00:00', 0, 0, 'Unfiled', 25);

-- The names of the expense currency numbers; 25 is none.
INSERT INTO ExpenseCurrencyNumberName (CurrencyNumber, CurrencyName) VALUES
    (0, 'USD'), (1, 'EUR'), (2, 'GBP'), (3, 'JPY'), (4, 'CHF'), (5, 'CAD'), (6, 'AUD'),
    (7, 'NZD'), (8, 'HKD'), (9, 'SGD'), (10, 'CNY'), (11, 'KRW'), (12, 'TWD'), (13, 'INR'),
    (14, 'SEK'), (15, 'NOK'), (16, 'DKK'), (17, 'RUB'), (18, 'BRL'), (19, 'MXN'),
    (20, 'ZAR'), (21, 'THB'), (22, 'MYR'), (23, 'IDR'), (24, 'PHP'), (25, 'None');

-- The first mail of a new user's mailbox: a received message whose body is
-- the file 000003e8.txt that user creation copies into the EMail folder. Dated
-- when the templates were made, so the first session carries it to the
-- handheld.
INSERT INTO EmailMessage (RecordID, ModifyDate, Category, Secret, Lock, MailDate, TimeIndex,
                          MailFrom, MailTo, MailCC, MailBCC, Subject, Body, Attachment, MessageID)
VALUES (1000, '2026-01-01 00:00:00', 1, 0, 0, '2026-01-01 00:00:00', 1, 'Kavri Desktop', '',
        '', '', 'Welcome to Kavri Desktop!', '000003e8.txt', '', '');
