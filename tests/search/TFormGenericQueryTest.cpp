/*
 * Drives the search dialog through its widgets, found by object name, over three MAILINGS rows
 * added to a fresh database copy. The fixture hands the dialog a SearchDataSet whose callback logs
 * each SQL it receives, reruns it into m_rows and reports whether rows came back, so ids() reads
 * what the latest search left. MessageDialog is hooked so messages are recorded instead of shown,
 * and each test checks the dialog's result and visibility, the logged SQL and the recorded
 * messages.
 */
#include "framework/TFormGenericQuery.h"

#include "platform/db/DbError.h"
#include "platform/ui/MessageDialog.h"
#include "tests/common/ClippedTexts.h"
#include "tests/search/SearchDbFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

// The dialog driven as a user would, offscreen, over the campaign table of a real database.
class SearchDialogTest : public SearchDbFixture
{
protected:
    void SetUp() override
    {
        SearchDbFixture::SetUp();
        // Spanish default locale, so "05/03/2015" further down is read as 5 March; TearDown puts
        // the C locale back so later tests do not inherit it.
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        m_db.execute(QStringLiteral(
            "INSERT INTO MAILINGS (ID_MAILINGS, CampaignName, Subject, ModifiedDate, Priority, IsPlainText) VALUES "
            "(1, 'Rebajas de O''Neill', 'abc', '2015-03-05 09:00:00', 0, 1),"
            "(2, 'Otoño 50%', 'Descuentos', '2016-10-01 12:00:00', 1, 0),"
            "(3, 'Newsletter', 'ABC semanal', NULL, 0, 0)"));
        // m_rows starts as the unfiltered list and the fields come from it, as a list window would
        // hold them.
        m_rows = m_db.query(m_listSQL);
        m_fields = searchFieldsOf(m_rows);
        // Answering mrOk at once keeps a modal box from blocking; the lambda captures this, so
        // TearDown must clear the hook before the fixture is gone.
        MessageDialog::setTestHook([this](const MessageDialog::Request& request) {
            m_messages << request;
            return static_cast<int>(mrOk);
        });
    }

    void TearDown() override
    {
        MessageDialog::setTestHook({});
        QLocale::setDefault(QLocale::c());
        SearchDbFixture::TearDown();
    }

    // What the list window hands the dialog: its fields and a way to reopen its query.
    SearchDataSet dataSet()
    {
        // Empty SQL is what the dialog passes when no condition could be built; it clears m_rows
        // without a query. The result tells the dialog whether the search found rows.
        return {m_fields, [this](const QString& sql, const QVariantList& params) {
                    m_statements << sql;
                    m_rows = sql.isEmpty() ? RecordSet() : m_db.query(sql, params);
                    return !m_rows.isEmpty();
                }};
    }

    void setUpDialog(TFormGenericQuery& dialog)
    {
        // One empty origin per field, so every column is searched by its plain name.
        dialog.SetupSearch(dataSet(), m_listSQL, QStringList(m_fields.size(), QString()), QString(), QString());
        dialog.show();
        // Waits until the window is shown so the visibility and focus checks see its real state.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    QList<int> ids()
    {
        QList<int> found;
        for (m_rows.first(); !m_rows.eof(); m_rows.next()) {
            found << m_rows.value(QStringLiteral("ID_MAILINGS")).toInt();
        }
        return found;
    }

    template <typename T> static T* child(QWidget& dialog, const char* name)
    {
        T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
        // A wrong name records a failure and hands nullptr back to the caller.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    void search(TFormGenericQuery& dialog, const QString& text)
    {
        auto* edit = child<QLineEdit>(dialog, "EditFields");
        // Cleared first, so a second search in the same dialog does not add to the earlier text.
        edit->clear();
        // Typed when QTest can type it (ASCII), pasted otherwise.
        bool ascii = true;
        for (const QChar c : text) {
            ascii = ascii && c.unicode() < 0x80;
        }
        if (ascii) {
            QTest::keyClicks(edit, text);
        } else {
            edit->insert(text);
        }
        // The click runs the search; with rows the dialog closes as accepted, without rows it
        // stays open.
        QTest::mouseClick(child<QPushButton>(dialog, "ButtonBuscar"), Qt::LeftButton);
    }

    // Its ORDER BY lets the tests check that BaseSQL and the search statements drop it.
    const QString m_listSQL = QStringLiteral("SELECT * FROM MAILINGS\r\nORDER BY CampaignName\r\n");
    RecordSet m_rows;
    QList<SearchField> m_fields;
    QStringList m_statements;
    QList<MessageDialog::Request> m_messages;
};

TEST_F(SearchDialogTest, OffersTheVisibleSearchableFieldsAllSelectedInTheNormalView)
{
    // A hidden column and a column of another kind are not offered; labels are shown.
    for (SearchField& field : m_fields) {
        if (field.name == QLatin1String("Message")) {
            field.visible = false;
        } else if (field.name == QLatin1String("Attachment")) {
            field.fieldClass = SearchFieldClass::Other;
        } else if (field.name == QLatin1String("CampaignName")) {
            field.displayLabel = QStringLiteral("Campaña");
        }
    }
    TFormGenericQuery dialog;
    setUpDialog(dialog);
    EXPECT_EQ(dialog.BaseSQL(), QStringLiteral("SELECT * FROM MAILINGS\r\n"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Buscar..."));
    auto* list = child<QListWidget>(dialog, "ListBoxFields");
    EXPECT_EQ(list->count(), m_fields.size() - 2);
    EXPECT_EQ(dialog.FieldNames().size(), list->count());
    EXPECT_FALSE(dialog.FieldNames().contains(QStringLiteral("Message")));
    EXPECT_FALSE(dialog.FieldNames().contains(QStringLiteral("Attachment")));
    // FieldNames lists the offered fields in the list's order, so its index is also the row of
    // CampaignName's item.
    const int campaign = static_cast<int>(dialog.FieldNames().indexOf(QStringLiteral("CampaignName")));
    ASSERT_GE(campaign, 0);
    EXPECT_EQ(list->item(campaign)->text(), QStringLiteral("Campaña"));
    // In the normal view every offered field is selected, so a plain search covers all of them.
    EXPECT_EQ(list->selectedItems().size(), list->count());

    EXPECT_FALSE(dialog.isAdvanced());
    // The normal view is the short height, with the list hidden and the focus in the search box.
    EXPECT_EQ(dialog.height(), TFormGenericQuery::normalHeight);
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(child<QLineEdit>(dialog, "EditFields")->hasFocus());
}

// At the default font every caption shows whole, in the normal view and in the advanced one.
TEST_F(SearchDialogTest, EveryTextShowsWholeInBothViews)
{
    TFormGenericQuery dialog;
    setUpDialog(dialog);
    EXPECT_TRUE(clippedTexts(&dialog).isEmpty()) << clippedTexts(&dialog).join(QLatin1Char('\n')).toStdString();
    QTest::mouseClick(child<QLabel>(dialog, "LabelBusqueda"), Qt::LeftButton);
    ASSERT_TRUE(dialog.isAdvanced());
    EXPECT_TRUE(clippedTexts(&dialog).isEmpty()) << clippedTexts(&dialog).join(QLatin1Char('\n')).toStdString();
}

TEST_F(SearchDialogTest, TheLinkSwitchesBetweenNormalAndAdvancedViews)
{
    TFormGenericQuery dialog;
    setUpDialog(dialog);
    auto* link = child<QLabel>(dialog, "LabelBusqueda");
    auto* list = child<QListWidget>(dialog, "ListBoxFields");
    EXPECT_EQ(link->text(), QStringLiteral(">> Búsqueda avanzada"));

    // Each click toggles the caption, the height and the list together.
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_TRUE(dialog.isAdvanced());
    EXPECT_EQ(link->text(), QStringLiteral(">> Búsqueda normal"));
    EXPECT_EQ(dialog.height(), TFormGenericQuery::advancedHeight);
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(child<QLabel>(dialog, "Label1")->isVisible());

    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_FALSE(dialog.isAdvanced());
    EXPECT_EQ(link->text(), QStringLiteral(">> Búsqueda avanzada"));
    EXPECT_EQ(dialog.height(), TFormGenericQuery::normalHeight);
    EXPECT_FALSE(list->isVisible());
}

TEST_F(SearchDialogTest, ASearchWithRowsNarrowsTheListAndClosesWithOk)
{
    TFormGenericQuery dialog;
    setUpDialog(dialog);
    search(dialog, QStringLiteral("abc"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    // Worked: "abc" finds row 1 by its Subject and row 3 by "ABC semanal" through case folding;
    // row 2 has neither.
    EXPECT_EQ(ids(), (QList<int>{1, 3}));
    EXPECT_TRUE(m_messages.isEmpty());
    // The list's ORDER BY is not kept; the text is a bound value.
    EXPECT_FALSE(m_statements.last().contains(QStringLiteral("ORDER BY")));
    EXPECT_FALSE(m_statements.last().contains(QStringLiteral("abc")));
}

TEST_F(SearchDialogTest, ApostrophesAndPercentSignsAreSearchedForAsTyped)
{
    TFormGenericQuery dialog;
    setUpDialog(dialog);
    search(dialog, QStringLiteral("o'neill"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(ids(), (QList<int>{1}));

    // A new dialog, since the first one closed when its search found a row.
    TFormGenericQuery again;
    setUpDialog(again);
    // "50%" is typed as is; its % stays a LIKE wildcard, and "Otoño 50%" still matches.
    search(again, QStringLiteral("50%"));
    EXPECT_EQ(ids(), (QList<int>{2}));
}

TEST_F(SearchDialogTest, YesAndNoSearchTheNumberColumns)
{
    TFormGenericQuery dialog;
    setUpDialog(dialog);
    QTest::mouseClick(child<QLabel>(dialog, "LabelBusqueda"), Qt::LeftButton);
    auto* list = child<QListWidget>(dialog, "ListBoxFields");
    list->clearSelection();
    // Only Priority stays selected, so "sí" becomes Priority = 1, which only row 2 has.
    list->item(static_cast<int>(dialog.FieldNames().indexOf(QStringLiteral("Priority"))))->setSelected(true);
    search(dialog, QStringLiteral("sí"));
    EXPECT_EQ(ids(), (QList<int>{2}));
}

TEST_F(SearchDialogTest, ASearchThatFindsNothingKeepsTheDialogOpenWithAnEmptyList)
{
    TFormGenericQuery dialog;
    setUpDialog(dialog);
    search(dialog, QStringLiteral("zzz"));
    // No rows: the callback returned false and the dialog stays open without any message.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(m_rows.isEmpty());
    EXPECT_TRUE(m_messages.isEmpty());
    // Each search starts again from the list's SQL: a second try finds rows.
    search(dialog, QStringLiteral("newsletter"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(ids(), (QList<int>{3}));
}

TEST_F(SearchDialogTest, NoConditionShowsTheErrorAndEmptiesTheList)
{
    TFormGenericQuery dialog;
    setUpDialog(dialog);
    QTest::mouseClick(child<QLabel>(dialog, "LabelBusqueda"), Qt::LeftButton);
    auto* list = child<QListWidget>(dialog, "ListBoxFields");

    // Only a date column, and a text that is not a date.
    list->clearSelection();
    list->item(static_cast<int>(dialog.FieldNames().indexOf(QStringLiteral("ModifiedDate"))))->setSelected(true);
    // "ayer" is no date and the only selected column is a date column, so no condition comes out.
    search(dialog, QStringLiteral("ayer"));
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages[0].text, TFormGenericQuery::IDS_44);
    EXPECT_EQ(m_messages[0].type, DialogType::Error);
    // The query is still rerun, with empty SQL, so the list shows no rows rather than the old
    // ones.
    EXPECT_TRUE(m_statements.last().isEmpty());
    EXPECT_TRUE(m_rows.isEmpty());
    EXPECT_TRUE(dialog.isVisible());

    // The same column with a date finds its row.
    search(dialog, QStringLiteral("05/03/2015"));
    // Row 1 holds 5 March 2015 at 09:00; the date search matches the whole day.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(ids(), (QList<int>{1}));
}

TEST_F(SearchDialogTest, NothingSelectedShowsTheError)
{
    TFormGenericQuery dialog;
    setUpDialog(dialog);
    // With no field selected there is no column to build a condition on, so the same error as in
    // the test above follows.
    child<QListWidget>(dialog, "ListBoxFields")->clearSelection();
    search(dialog, QStringLiteral("abc"));
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages[0].text, TFormGenericQuery::IDS_44);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(SearchDialogTest, EnterSearchesAndEscapeCloses)
{
    TFormGenericQuery dialog;
    setUpDialog(dialog);
    auto* edit = child<QLineEdit>(dialog, "EditFields");
    QTest::keyClicks(edit, QStringLiteral("descuentos"));
    // Return runs the search like the button; "descuentos" matches row 2's Subject "Descuentos"
    // through case folding.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(ids(), (QList<int>{2}));

    TFormGenericQuery other;
    setUpDialog(other);
    QTest::keyClick(child<QLineEdit>(other, "EditFields"), Qt::Key_Escape);
    EXPECT_FALSE(other.isVisible());
    EXPECT_EQ(other.result(), QDialog::Rejected);
}

TEST_F(SearchDialogTest, TheSearchTextHoldsAtMost254Characters)
{
    TFormGenericQuery dialog;
    setUpDialog(dialog);
    auto* edit = child<QLineEdit>(dialog, "EditFields");
    QTest::keyClicks(edit, QString(300, QLatin1Char('x')));
    EXPECT_EQ(edit->text().size(), 254);
}

TEST_F(SearchDialogTest, AColumnTheDatabaseRejectsReachesTheCaller)
{
    // An origin naming a column that does not exist.
    QStringList origins(m_fields.size(), QString());
    // Index 1 is the second field; a non-empty origin replaces its plain name in the condition, so
    // the query names a column the table lacks.
    origins[1] = QStringLiteral("MAILINGS.NoSuchColumn");
    TFormGenericQuery dialog;
    dialog.SetupSearch(dataSet(), m_listSQL, origins);
    // Never shown: RunSearch is called directly, and the DbError thrown by the callback's query
    // passes out of the dialog.
    EXPECT_THROW(dialog.RunSearch(), DbError);
}
