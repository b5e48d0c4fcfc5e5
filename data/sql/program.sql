-- program.def: the program list that becomes Program.mdb, one row per program
-- the launch bar shows as a button, starts, and finds again by its window's
-- title ("Kavri Desktop - " followed by ProgramCaption).
--
-- Readers take the columns by position, in this order. Pivane walks the rows
-- in stored order and tells the first open viewer that a session starts; the
-- launch bar sorts by ProgramName. The rows are stored in ProgramName order,
-- so both meet the viewers in the same order.
--
-- ProgramCaption is the word the program really puts in its title, which is
-- not always its name (Chorebook's window is "Kavri Desktop - To Do List").
--
-- ProgramPath and ProgramIcon name the program and its icon as the launch bar
-- looks them up beside its own binary; the program list editor replaces them
-- with full paths when the user picks other files.

CREATE TABLE ProgramInfo (
    ProgramName    TEXT COLLATE NOCASE,           -- 0  the name in the program list editor
    ProgramPath    TEXT COLLATE NOCASE,           -- 1  the program to start
    ProgramIcon    TEXT COLLATE NOCASE,           -- 2  the file whose icon the button shows
    -- Rows the program list editor adds get no caption; an empty one names no
    -- window rather than a Null that every reader would have to test for.
    ProgramCaption TEXT COLLATE NOCASE DEFAULT '' -- 3  the word of the window title
);

INSERT INTO ProgramInfo (ProgramName, ProgramPath, ProgramIcon, ProgramCaption) VALUES
    ('Anniversaries', 'Anniversaries', 'Anniversaries', 'Anniversaries'),
    ('Chorebook',     'Chorebook',     'Chorebook',     'To Do List'),
    ('Expense',       'Expense',       'Expense',       'Expense'),
    ('Memo',          'Memo',          'Memo',          'Memo'),
    ('Sketch',        'Sketch',        'Sketch',        'Sketch'),
    ('Talknote',      'Talknote',      'Talknote',      'Talknote');
