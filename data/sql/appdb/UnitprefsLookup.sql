-- The settings viewer's lookup tables: the names of the numbers the handheld
-- keeps for its regional setting, its two clocks' time zones and its five
-- application buttons. The viewer reads the name at position 0 and finds the
-- row by its number; one row per number. No program writes them.
--
-- Numbers the handheld may send that have no row here are shown as the
-- number itself.

CREATE TABLE UnitprefsCurrency (
    CurrencyName   TEXT COLLATE NOCASE NOT NULL, -- 0  the regional setting's name
    CurrencyNumber INTEGER NOT NULL UNIQUE       -- 1  COUNTRY / REGIONALSETTING
);

INSERT INTO UnitprefsCurrency (CurrencyNumber, CurrencyName) VALUES
    (0, 'United States'),
    (1, 'United Kingdom'),
    (2, 'Canada'),
    (3, 'Australia'),
    (4, 'Germany'),
    (5, 'France'),
    (6, 'Italy'),
    (7, 'Spain'),
    (8, 'Netherlands'),
    (9, 'Sweden'),
    (10, 'Switzerland'),
    (11, 'Japan'),
    (12, 'Hong Kong'),
    (13, 'Singapore'),
    (14, 'Taiwan'),
    (15, 'China'),
    (16, 'Korea'),
    (17, 'New Zealand'),
    (18, 'Brazil'),
    (19, 'Mexico');

CREATE TABLE UnitprefsTime (
    TimeName   TEXT COLLATE NOCASE NOT NULL, -- 0  the time zone's name
    TimeNumber INTEGER NOT NULL UNIQUE       -- 1  CLOCK / COUNTRYA and COUNTRYB
);

INSERT INTO UnitprefsTime (TimeNumber, TimeName) VALUES
    (0, 'London (GMT)'),
    (1, 'Paris (GMT+1)'),
    (2, 'Berlin (GMT+1)'),
    (3, 'Rome (GMT+1)'),
    (4, 'Athens (GMT+2)'),
    (5, 'Cairo (GMT+2)'),
    (6, 'Moscow (GMT+3)'),
    (7, 'Dubai (GMT+4)'),
    (8, 'Karachi (GMT+5)'),
    (9, 'New Delhi (GMT+5:30)'),
    (10, 'Dhaka (GMT+6)'),
    (11, 'Bangkok (GMT+7)'),
    (12, 'Hong Kong (GMT+8)'),
    (13, 'Singapore (GMT+8)'),
    (14, 'Taipei (GMT+8)'),
    (15, 'Tokyo (GMT+9)'),
    (16, 'Seoul (GMT+9)'),
    (17, 'Sydney (GMT+10)'),
    (18, 'Noumea (GMT+11)'),
    (19, 'Auckland (GMT+12)'),
    (20, 'Honolulu (GMT-10)'),
    (21, 'Anchorage (GMT-9)'),
    (22, 'Los Angeles (GMT-8)'),
    (23, 'Denver (GMT-7)'),
    (24, 'Chicago (GMT-6)'),
    (25, 'New York (GMT-5)'),
    (26, 'Caracas (GMT-4)'),
    (27, 'Rio de Janeiro (GMT-3)'),
    (28, 'Mid-Atlantic (GMT-2)'),
    (29, 'Azores (GMT-1)');

CREATE TABLE UnitprefsKey (
    KeyName   TEXT COLLATE NOCASE NOT NULL, -- 0  what the button opens
    KeyNumber INTEGER NOT NULL UNIQUE       -- 1  KEY_MAPPING / BUTTON1 to BUTTON5
);

INSERT INTO UnitprefsKey (KeyNumber, KeyName) VALUES
    (0, 'Scheduler'),
    (1, 'Phone Book'),
    (2, 'To Do'),
    (3, 'Memo'),
    (4, 'Expense'),
    (5, 'Voice Memo'),
    (6, 'E-mail'),
    (7, 'Sketch'),
    (8, 'Anniversary'),
    (9, 'Calculator'),
    (10, 'World Time'),
    (11, 'Games');
