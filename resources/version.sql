-- Upgrade rows of Version.sqlite. "-- @version N" starts row N; the lines up to the next
-- marker are its SQL text, run by the program statement by statement (a line that ends the
-- accumulated text with a semicolon ends a statement).

-- @version 1
ALTER TABLE SETTINGS ADD COLUMN DBVersion INTEGER DEFAULT 0;

-- @version 2
CREATE TABLE IF NOT EXISTS MAILINGS_RETRY (
    ID_MAILINGS INTEGER NOT NULL,
    RowNo INTEGER NOT NULL,
    Address VARCHAR(255),
    Attempts INTEGER DEFAULT 1,
    NextTry DATETIME,
    LastError TEXT,
    PRIMARY KEY (ID_MAILINGS, RowNo)
);
CREATE TABLE IF NOT EXISTS MAILINGS_RUN (
    ID_MAILINGS INTEGER NOT NULL PRIMARY KEY,
    RecNo INTEGER DEFAULT 0,
    Completed INTEGER DEFAULT 0,
    Failed INTEGER DEFAULT 0
);
