-- ExpenseCurrencyNumberName: the names of the currency numbers that expense
-- folders and items carry (Currencies, CurNum). The expense viewer reads it
-- by position, ordered by CurrencyNumber, and never changes it; the rows are
-- in seed.sql. The handheld knows only the numbers: 0-24, 25 for none.

CREATE TABLE ExpenseCurrencyNumberName (
    CurrencyNumber INTEGER NOT NULL UNIQUE,   -- 0
    CurrencyName   TEXT COLLATE NOCASE        -- 1
);
