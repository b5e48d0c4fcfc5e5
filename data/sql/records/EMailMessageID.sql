-- EMailMessageID: the unique ids of the mail already fetched, by the handheld
-- or by the desktop mailer, so that neither fetches a mail twice. The mailer
-- adds a row per mail it fetches; the e-mail message conduit exchanges the
-- rows newer than the last exchange with the handheld's "Message ID
-- Database". Only Current.mdb's copy is used.

CREATE TABLE EMailMessageID (
    ModifyDate DATETIME TEXT COLLATE NOCASE,    -- when added (or the clamp time)
    MessageID  TEXT COLLATE NOCASE              -- the mail's unique id
);
CREATE INDEX EMailMessageID_MessageID ON EMailMessageID (MessageID);
