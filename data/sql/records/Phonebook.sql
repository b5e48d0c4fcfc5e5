-- Phonebook: the handheld's phone book, one row per entry plus the book's
-- category rows (RecordID 0x80000000 + n, the name in Name1st, every other
-- column left at its default). Positions 5-30 hold the handheld's text
-- fields 0-25 in field order (position = field + 5), read by position; an
-- empty handheld text is stored as Null. The five columns after them are read
-- and written by name.
--
-- Name1st and Name2nd have no default: the cleanup after every routine
-- deletes the rows whose two names are both the empty text, and a row stored
-- from the handheld holds Null there instead.

CREATE TABLE Phonebook (
    RecordID          INTEGER NOT NULL,               -- 0  the record header, positions 0-4
    ModifyDate        DATETIME TEXT COLLATE NOCASE,   -- 1
    Category          INTEGER,                        -- 2
    Secret            YESNO INTEGER DEFAULT 0,        -- 3
    Lock              YESNO INTEGER DEFAULT 0,        -- 4
    Name1st           TEXT COLLATE NOCASE,            -- 5  field 0; a category row's name
    Name2nd           TEXT COLLATE NOCASE,            -- 6  field 1
    NameWhole         TEXT COLLATE NOCASE,            -- 7  field 2
    Company           TEXT COLLATE NOCASE,            -- 8  field 3
    ComTitle          TEXT COLLATE NOCASE,            -- 9  field 4
    ComTel            TEXT COLLATE NOCASE,            -- 10 field 5
    ComFax            TEXT COLLATE NOCASE,            -- 11 field 6
    ComMobile         TEXT COLLATE NOCASE,            -- 12 field 7
    ComMail           TEXT COLLATE NOCASE,            -- 13 field 8
    ComWeb            TEXT COLLATE NOCASE,            -- 14 field 9
    ComStreet         TEXT COLLATE NOCASE,            -- 15 field 10
    ComCity           TEXT COLLATE NOCASE,            -- 16 field 11
    ComState          TEXT COLLATE NOCASE,            -- 17 field 12
    ComZip            TEXT COLLATE NOCASE,            -- 18 field 13
    ComCountry        TEXT COLLATE NOCASE,            -- 19 field 14
    Tel               TEXT COLLATE NOCASE,            -- 20 field 15
    Fax               TEXT COLLATE NOCASE,            -- 21 field 16
    Mobile            TEXT COLLATE NOCASE,            -- 22 field 17
    Mail              TEXT COLLATE NOCASE,            -- 23 field 18
    Web               TEXT COLLATE NOCASE,            -- 24 field 19
    Street            TEXT COLLATE NOCASE,            -- 25 field 20
    City              TEXT COLLATE NOCASE,            -- 26 field 21
    State             TEXT COLLATE NOCASE,            -- 27 field 22
    Zip               TEXT COLLATE NOCASE,            -- 28 field 23
    Country           TEXT COLLATE NOCASE,            -- 29 field 24
    Notes             TEXT COLLATE NOCASE,            -- 30 field 25
    MailCategory      INTEGER DEFAULT 0,              --    field 26, the handheld's byte as a signed number
    Display           TEXT COLLATE NOCASE DEFAULT '0000000', -- field 27, seven digits 0-4
    DefaultShow       INTEGER DEFAULT 0,              --    field 28, 0-8
    CompanyLastName   TEXT COLLATE NOCASE,            --    field 29
    FirstNameLastName TEXT COLLATE NOCASE             --    field 30
);
CREATE INDEX Phonebook_RecordID ON Phonebook (RecordID);
