-- The program's own database, created empty at build time.
-- Types: Long Integer -> INTEGER, Text(n) -> VARCHAR(n), Memo -> TEXT,
-- Yes/No -> BOOLEAN (0/1), Date/Time -> DATETIME (ISO text, local time).
-- SETTINGS.DBVersion is added by the first upgrade row (Version.sqlite).

CREATE TABLE MAILINGS (
    ID_MAILINGS INTEGER NOT NULL PRIMARY KEY,
    CampaignName VARCHAR(255),
    Subject VARCHAR(255),
    ModifiedDate DATETIME,
    Charset VARCHAR(20),
    Priority INTEGER DEFAULT 0,
    ID_ACCOUNTS INTEGER DEFAULT 0,
    ID_MAILLISTS INTEGER DEFAULT 0,
    Completed INTEGER DEFAULT 0,
    Failed INTEGER DEFAULT 0,
    CampaignSize INTEGER DEFAULT 0,
    RecNo INTEGER DEFAULT 0,
    IsPlainText BOOLEAN DEFAULT 0,
    Start BOOLEAN DEFAULT 0,
    ScheduleStart DATETIME,
    Finished BOOLEAN DEFAULT 0,
    Pause BOOLEAN DEFAULT 0,
    ConfirmReading BOOLEAN DEFAULT 0,
    Attachment TEXT,
    Message TEXT,
    SendVia VARCHAR(5),
    MessageTxt TEXT
);

CREATE TABLE MAILINGS_LOG (
    ID_MAILINGS_LOG INTEGER PRIMARY KEY AUTOINCREMENT,
    ID_MAILINGS INTEGER,
    LogDate DATETIME,
    LogType VARCHAR(50),
    Error BOOLEAN DEFAULT 0,
    LogText TEXT
);
CREATE INDEX IX_MAILINGS_LOG_ID_MAILINGS ON MAILINGS_LOG (ID_MAILINGS);
CREATE INDEX IX_MAILINGS_LOG_LogType ON MAILINGS_LOG (LogType);
CREATE INDEX IX_MAILINGS_LOG_LogText ON MAILINGS_LOG (LogText);
CREATE INDEX IX_MAILINGS_LOG_LogDate ON MAILINGS_LOG (LogDate);

-- Recipients of a run that a server refused for now (4xx, a lost connection): tried again after
-- the others. Kept in the same commit as the campaign's RecNo, so a killed run skips nobody.
CREATE TABLE MAILINGS_RETRY (
    ID_MAILINGS INTEGER NOT NULL,
    RowNo INTEGER NOT NULL,
    Address VARCHAR(255),
    Attempts INTEGER DEFAULT 1,
    NextTry DATETIME,
    LastError TEXT,
    PRIMARY KEY (ID_MAILINGS, RowNo)
);

-- A run's resume point and counters, written with each recipient's log rows; the campaign row
-- (whose message bodies make it large) takes them at every change of state, and at start-up
-- from a run that was killed.
CREATE TABLE MAILINGS_RUN (
    ID_MAILINGS INTEGER NOT NULL PRIMARY KEY,
    RecNo INTEGER DEFAULT 0,
    Completed INTEGER DEFAULT 0,
    Failed INTEGER DEFAULT 0
);

CREATE TABLE MAILLISTS (
    ID_MAILLISTS INTEGER NOT NULL PRIMARY KEY,
    ListName VARCHAR(100),
    DBType VARCHAR(20),
    DBConnectionString TEXT,
    EmailField VARCHAR(100),
    TableName VARCHAR(255),
    SQLText TEXT,
    ServerName VARCHAR(100),
    ServerPort INTEGER DEFAULT 0,
    UserName VARCHAR(50),
    Pass VARCHAR(20),
    DBName VARCHAR(100),
    FieldList TEXT
);

CREATE TABLE ACCOUNTS (
    ID_ACCOUNTS INTEGER NOT NULL PRIMARY KEY,
    AccountName VARCHAR(100),
    AccountType VARCHAR(20),
    SMTPServer VARCHAR(100),
    SMTPPort INTEGER DEFAULT 25,
    SMTPAut BOOLEAN DEFAULT 0,
    SMTPUserName VARCHAR(100),
    SMTPPassword VARCHAR(20),
    SMTPSPA BOOLEAN DEFAULT 0,
    Email VARCHAR(255),
    EmailName VARCHAR(255),
    ReplyToEmail VARCHAR(255),
    POP3UseSSL BOOLEAN DEFAULT 0,
    POP3Server VARCHAR(100),
    POP3Port INTEGER DEFAULT 110,
    POP3UserName VARCHAR(100),
    POP3Password VARCHAR(20),
    POP3SPA BOOLEAN DEFAULT 0,
    LeaveMessage BOOLEAN DEFAULT 0,
    TimeOut INTEGER DEFAULT 60,
    SMTPUseSSL VARCHAR(5),
    PauseMessages INTEGER DEFAULT 0,
    PauseTime INTEGER DEFAULT 0,
    ImapSentBox VARCHAR(255),
    ImapInBox VARCHAR(255),
    Verified BOOLEAN DEFAULT 0
);

CREATE TABLE SETTINGS (
    Culture VARCHAR(50),
    CheckBounceTime INTEGER DEFAULT 0,
    SubscribeText VARCHAR(255),
    UnSubscribeText VARCHAR(255),
    OutlookFields TEXT,
    DisableLog BOOLEAN DEFAULT 0,
    CC VARCHAR(255),
    BCC VARCHAR(255)
);

INSERT INTO SETTINGS (Culture, CheckBounceTime, SubscribeText, UnSubscribeText, OutlookFields, DisableLog, CC, BCC)
VALUES ('', 0, 'alta subscribe suscribir', 'baja unsubscribe remove',
        'FirstName' || char(13, 10) || 'CompanyName' || char(13, 10) || 'FullName' || char(13, 10) ||
        'Email1Address' || char(13, 10) || 'Email2Address' || char(13, 10) || 'Email3Address' || char(13, 10) ||
        'BusinessAddressStreet' || char(13, 10) || 'BusinessAddressPostalCode' || char(13, 10) ||
        'BusinessAddressCity' || char(13, 10) || 'Body',
        0, '', '');
