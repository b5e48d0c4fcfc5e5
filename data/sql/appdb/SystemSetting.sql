-- SystemSetting: the handheld's clock, country, button and e-mail settings as
-- the last session copied them. No program adds or removes rows.
--
-- The copy finds only the first row of each block by item and sub-item and
-- then writes the rows that follow it in table order (select * without ORDER
-- BY), one per byte or field of the handheld record. So each block's rows
-- stand together, in the handheld's byte and field order, and the table gets
-- no index that could change the order in which it is walked.
--
-- Values are text: numbers as decimal text. Starting values are what the
-- readers assume when a row is missing, so a user who has not synchronised
-- yet sees the same as one whose handheld sent nothing.

CREATE TABLE SystemSetting (
    SystemSettingID      INTEGER PRIMARY KEY,          -- 0  read by nobody; keeps insertion order
    SystemSettingItem    TEXT COLLATE NOCASE NOT NULL, -- 1
    SystemSettingSubItem TEXT COLLATE NOCASE NOT NULL, -- 2
    SystemValue          TEXT COLLATE NOCASE           -- 3
);

-- Clock record, bytes 0-4.
INSERT INTO SystemSetting (SystemSettingItem, SystemSettingSubItem, SystemValue) VALUES
    ('CLOCK', 'AUTOTIMEOFF', '3'), -- minutes; the settings page shows anything else as 3
    ('CLOCK', 'COUNTRYA', '0'),    -- home time zone, a number of the time-zone list
    ('CLOCK', 'COUNTRYB', '0'),    -- international time zone
    ('CLOCK', 'DSTA', '0'),        -- daylight saving off
    ('CLOCK', 'DSTB', '0');

-- Country record, bytes 0-5.
INSERT INTO SystemSetting (SystemSettingItem, SystemSettingSubItem, SystemValue) VALUES
    ('COUNTRY', 'REGIONALSETTING', '0'), -- a number of the currency list
    ('COUNTRY', 'DATEFORMAT', '1'),      -- day/month/year, as the session log assumes without a row
    ('COUNTRY', 'TIMEFORMAT', '1'),      -- 24-hour, likewise
    ('COUNTRY', 'STARTOFWEEK', '0'),     -- Sunday
    ('COUNTRY', 'NUMBERS', '0'),         -- 1,000.00
    ('COUNTRY', 'RESERVED', '0');        -- byte 5: kept so the block is whole; nothing shows it

-- Four e-mail accounts, one block each, in the order of the handheld record's
-- fields: texts of fields 2-10, the two name servers, the address (0 means
-- assigned automatically), then the two switches.
CREATE TEMP TABLE EmailRow (Seq INTEGER, SubItem TEXT, Value TEXT);
INSERT INTO EmailRow VALUES
    (1, 'ISPNAME', NULL),
    (2, 'DIALUPNUMBER', NULL),
    (3, 'EMAILADDRESS', NULL),
    (4, 'LOGIN', NULL),
    (5, 'PASSWORD', NULL),
    (6, 'POP3', NULL),
    (7, 'POP3USERNAME', NULL),
    (8, 'POP3PASSWORD', NULL),
    (9, 'SMTP', NULL),
    (10, 'PRIMARYDNS', NULL),
    (11, 'SECONDARYDNS', NULL),
    (12, 'IPADDRESS', '0'),
    (13, 'APOP', 'Off'),
    (14, 'DELETEMAIL', 'Off');

INSERT INTO SystemSetting (SystemSettingItem, SystemSettingSubItem, SystemValue)
WITH Accounts(Account) AS (VALUES (1), (2), (3), (4))
SELECT 'EMAIL' || Account, SubItem, Value
  FROM Accounts, EmailRow
 ORDER BY Account, Seq;

DROP TABLE EmailRow;

-- Button mapping record, bytes 0-4: numbers of the button-assignment list.
INSERT INTO SystemSetting (SystemSettingItem, SystemSettingSubItem, SystemValue) VALUES
    ('KEY_MAPPING', 'BUTTON1', '0'),
    ('KEY_MAPPING', 'BUTTON2', '0'),
    ('KEY_MAPPING', 'BUTTON3', '0'),
    ('KEY_MAPPING', 'BUTTON4', '0'),
    ('KEY_MAPPING', 'BUTTON5', '0');
