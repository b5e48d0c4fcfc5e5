-- SchVoice: the voice attachments of appointments and repeating
-- appointments, one row per handheld voice record. The sample itself is a
-- file in the user's SchVox folder named after the RecordID ("%08x.alp"),
-- which Filename repeats.

CREATE TABLE SchVoice (
    RecordID   INTEGER NOT NULL,                -- 0  the record header, positions 0-4
    ModifyDate DATETIME TEXT COLLATE NOCASE,    -- 1
    Category   INTEGER DEFAULT 0,               -- 2
    Secret     YESNO INTEGER DEFAULT 0,         -- 3
    Lock       YESNO INTEGER DEFAULT 0,         -- 4
    Filename   TEXT COLLATE NOCASE              -- 5  the sample file's name
);
CREATE INDEX SchVoice_RecordID ON SchVoice (RecordID);
