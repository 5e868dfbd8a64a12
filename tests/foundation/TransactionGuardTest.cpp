/*
 * Checks TransactionGuard on the connection that DbFixture provides as m_db. A guard left without
 * commit rolls back its work, whether by exception or by simply ending its scope. A commit keeps
 * the work, and a second commit on the same guard throws DbError. Nested guards undo only their
 * own part, and a guard whose connection is destroyed first does not throw from its destructor.
 */
#include "platform/db/TransactionGuard.h"

#include "platform/db/DbError.h"
#include "tests/foundation/DbFixture.h"

#include <stdexcept>

using TransactionGuardTest = DbFixture;

namespace
{
// Counts the rows in MAILINGS, the table every test here writes to.
int campaigns(Connection& db)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS")).toInt();
}
} // namespace

TEST_F(TransactionGuardTest, RollsBackWhenAnExceptionLeavesTheScope)
{
    try {
        TransactionGuard guard(m_db);
        m_db.execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS) VALUES (1)"));
        // A schema change sits inside the guarded scope as well, so the test covers more than data
        // rows.
        m_db.execute(QStringLiteral("ALTER TABLE SETTINGS ADD COLUMN DBVersion INTEGER DEFAULT 0;"));
        // The DbError thrown here skips the commit, so the guard's destructor runs uncommitted.
        m_db.execute(QStringLiteral("INSERT INTO NOPE VALUES (1);")); // fails
        guard.commit();
    } catch (const DbError&) {
    }
    EXPECT_EQ(campaigns(m_db), 0);
    // The added column must be gone too, not just the inserted row.
    EXPECT_FALSE(m_db.query(QStringLiteral("SELECT * FROM SETTINGS")).hasField(QStringLiteral("DBVersion")));
}

TEST_F(TransactionGuardTest, CommitKeepsTheChanges)
{
    {
        TransactionGuard guard(m_db);
        m_db.execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS) VALUES (1)"));
        guard.commit();
        // A guard can be committed only once.
        EXPECT_THROW(guard.commit(), DbError);
    }
    EXPECT_EQ(campaigns(m_db), 1);
}

TEST_F(TransactionGuardTest, NestedGuardRollsBackOnlyItsOwnPart)
{
    {
        TransactionGuard outer(m_db);
        m_db.execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS) VALUES (1)"));
        try {
            TransactionGuard inner(m_db);
            m_db.execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS) VALUES (2)"));
            // Unwinding out of this scope drops the inner guard without a commit, which undoes row
            // 2 only.
            throw std::runtime_error("inner step failed");
        } catch (const std::runtime_error&) {
        }
        {
            TransactionGuard inner(m_db);
            m_db.execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS) VALUES (3)"));
            // This inner guard commits row 3 into the outer transaction. The outer commit then
            // keeps rows 1 and 3.
            inner.commit();
        }
        outer.commit();
    }
    RecordSet rs = m_db.query(QStringLiteral("SELECT ID_MAILINGS FROM MAILINGS ORDER BY 1"));
    ASSERT_EQ(rs.recordCount(), 2);
    EXPECT_EQ(rs.value(0).toInt(), 1);
    // The two rows come back in ID order, so the last one must be 3.
    rs.last();
    EXPECT_EQ(rs.value(0).toInt(), 3);
}

TEST_F(TransactionGuardTest, GuardOutlivingTheConnectionDoesNotThrowFromItsDestructor)
{
    auto conn = std::make_unique<Connection>();
    conn->open(connectionString());
    {
        TransactionGuard guard(*conn);
        conn->execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS) VALUES (9)"));
        // The connection is destroyed while the guard still refers to it. The guard's destructor
        // then runs at the closing brace without throwing.
        conn.reset();
    }
    // Row 9 was never committed, so m_db sees none of it.
    EXPECT_EQ(campaigns(m_db), 0);
}
