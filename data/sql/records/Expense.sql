-- Expense: the expense items and their folders. The expense viewer reads
-- columns 0-9 by position, so the order is the contract.
-- Folder rows: RecordID 0x80000000 + n (negative) for folder n, Category n,
-- the folder's name in CategoryName and its currency in Currencies. A row the
-- handheld names as held waits at 0x80000000 + its id with CategoryName
-- 'Undel'. Item rows have RecordID >= 0.
-- Amt is a number (the handheld's double), never locale text.
-- strExpenseDate is the viewer's own, written by name before printing.

CREATE TABLE Expense (
    RecordID       INTEGER NOT NULL,                -- 0  the record header, positions 0-4
    ModifyDate     DATETIME TEXT COLLATE NOCASE,    -- 1
    Category       INTEGER,                         -- 2  the folder number
    Secret         YESNO INTEGER DEFAULT 0,         -- 3
    Lock           YESNO INTEGER DEFAULT 0,         -- 4
    ExpenseDate    DATETIME TEXT COLLATE NOCASE,    -- 5
    Type           INTEGER DEFAULT 0,               -- 6  a RecordID of ExpenseTypeNumberName
    Amt            REAL DEFAULT 0,                  -- 7
    CategoryName   TEXT COLLATE NOCASE DEFAULT '',  -- 8  the folder's name
    Currencies     INTEGER DEFAULT 25,              -- 9  the folder's currency, 0-24, 25 none
    strExpenseDate TEXT COLLATE NOCASE              --    the viewer's report text
);
CREATE INDEX Expense_RecordID ON Expense (RecordID);
-- The list in each of the viewer's orders (its sort codes) comes straight
-- from an index, without sorting the table: one per sort code, led by the
-- folder on show, over the records only (no list shows a folder row). The
-- viewer makes any of them a database made before lacks, under these names
-- (viewers/common/ListIndexes.h); other programs never use them.
CREATE INDEX Expense_CategoryOrder1 ON Expense (Category, Type ASC, ExpenseDate ASC, Amt ASC) WHERE RecordID >= 0;
CREATE INDEX Expense_CategoryOrder2 ON Expense (Category, ExpenseDate ASC, Type ASC, Amt ASC) WHERE RecordID >= 0;
CREATE INDEX Expense_CategoryOrder3 ON Expense (Category, Amt ASC, ExpenseDate ASC, Type ASC) WHERE RecordID >= 0;
CREATE INDEX Expense_CategoryOrder10 ON Expense (Category, Type DESC, ExpenseDate ASC, Amt ASC) WHERE RecordID >= 0;
CREATE INDEX Expense_CategoryOrder20 ON Expense (Category, ExpenseDate DESC, Type ASC, Amt ASC) WHERE RecordID >= 0;
CREATE INDEX Expense_CategoryOrder30 ON Expense (Category, Amt DESC, Type ASC, ExpenseDate ASC) WHERE RecordID >= 0;
-- A save gives every item of the folder the folder's currency: the few items
-- that lack it are found by this index. The viewer makes it in a database
-- made before, with the list's.
CREATE INDEX Expense_CategoryCurrencies ON Expense (Category, Currencies) WHERE RecordID >= 0;
-- Each folder's number of items, moved by these triggers whatever program
-- writes the table, so that the viewer reads a folder's length instead of
-- counting it (viewers/common/ListIndexes.h, KeptLengths). The viewer makes
-- them anew, counted, in a database made before; other programs never read
-- the table. The triggers go before the table, or every write of Expense
-- fails.
CREATE TABLE [Expense_CategoryLengths] (Lead UNIQUE NOT NULL, Listed INTEGER NOT NULL);
CREATE TRIGGER [Expense_CategoryLengths_Added] AFTER INSERT ON [Expense] BEGIN
    INSERT INTO [Expense_CategoryLengths] (Lead, Listed) SELECT NEW.[Category], 1 WHERE NEW.RecordID >= 0 AND NEW.[Category] IS NOT NULL ON CONFLICT (Lead) DO UPDATE SET Listed = Listed + 1;
END;
CREATE TRIGGER [Expense_CategoryLengths_Removed] AFTER DELETE ON [Expense] BEGIN
    UPDATE [Expense_CategoryLengths] SET Listed = Listed - 1 WHERE OLD.RecordID >= 0 AND Lead = OLD.[Category];
END;
CREATE TRIGGER [Expense_CategoryLengths_Moved] AFTER UPDATE OF RecordID, [Category] ON [Expense] BEGIN
    UPDATE [Expense_CategoryLengths] SET Listed = Listed - 1 WHERE OLD.RecordID >= 0 AND Lead = OLD.[Category];
    INSERT INTO [Expense_CategoryLengths] (Lead, Listed) SELECT NEW.[Category], 1 WHERE NEW.RecordID >= 0 AND NEW.[Category] IS NOT NULL ON CONFLICT (Lead) DO UPDATE SET Listed = Listed + 1;
END;
