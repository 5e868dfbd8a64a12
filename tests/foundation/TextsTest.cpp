/*
 * Tests text lookup, culture switching and the caption walk against a small SQLite language table
 * that each test builds afresh. SetUp writes the table into a temporary directory, loads it into
 * the TextTable singleton and clears the culture and the dialog texts. Each test then picks a
 * culture, calls Translate, Culture::apply or TranslateComponents, and checks the strings that
 * come back. The columns are Native, Español, English, Chinese and Euskara, with no Deutsch
 * column. That gap drives the failure cases.
 */
#include "framework/ButtonGlyphs.h"
#include "framework/Culture.h"
#include "framework/TranslateComponents.h"
#include "platform/db/DbError.h"
#include "platform/text/TextTable.h"
#include "platform/ui/MessageDialog.h"
#include "platform/ui/Ribbon.h"
#include "platform/ui/RibbonGroup.h"
#include "platform/ui/RibbonTab.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace
{
// A small language table: Native, Español, English, Chinese and Euskara (no Deutsch column).
class Texts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString path = m_dir.filePath(QStringLiteral("idioma.sqlite"));
        {
            // A named connection keeps the fixture's writes apart from the default connection and
            // from the one TextTable opens in load.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("idiomaFixture"));
            db.setDatabaseName(path);
            // An ASSERT in SetUp only returns from SetUp, so a failure here still lets the test
            // body run against a table that was never loaded.
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE Idioma (Native TEXT, \"Español\" TEXT, English TEXT, Chinese TEXT, Euskara TEXT)")));
            const QList<QStringList> rows = {
                {"Crear campaña", "Crear campaña", "Create campaign"},
                {"Confirmar", "Confirmar", "Confirm"},
                {"Sí", "Sí", "Yes"},
                {"No", "No", "No"},
                {"Aceptar", "Aceptar", ""},
                {"Vacío", "Vacío", ""},
                {"&Guardar", "&Guardar", "&Save"},
                {"Repetido", "Primero", "First"},
                {"Repetido", "Segundo", "Second"},
                {"Campañas", "Campañas", "Campaigns"},
                {"Código", "Código", "ID"},
                {"Inicio", "Inicio", "Home"},
                {"Opciones", "Opciones", "Options"},
                {"Activo", "Activo", "Active"},
                {"Uno", "Uno", "One"},
                {"Archivo", "Archivo", "File"},
                {"Barra", "Barra", "Bar"},
                {"Cuentas", "Cuentas", "Accounts"},
                {"Ventana", "Ventana", "Window"},
            };
            for (const QStringList& row : rows) {
                // Each row is prepared again and bound positionally: three values from the list,
                // then the two extra cells below.
                q.prepare(QStringLiteral("INSERT INTO Idioma VALUES (?, ?, ?, ?, ?)"));
                for (const QString& v : row) {
                    q.addBindValue(v);
                }
                q.addBindValue(row.at(2)); // Chinese and Euskara: the English text will do
                q.addBindValue(row.at(2));
                ASSERT_TRUE(q.exec());
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("idiomaFixture"));
        // The file is fully written and its connection removed before the singleton reads it.
        TextTable::instance().load(path);
        // An empty culture name makes lookups read the Español column, as
        // NoCultureReadsTheSpanishColumn shows.
        TextTable::instance().setCultureName(QString());
        // Restoring the dialog texts keeps one test's Culture::apply from leaking translated
        // captions into the next test.
        MessageDialog::resetTexts();
    }

    void TearDown() override
    {
        // The singleton outlives the fixture, so the culture and the dialog texts are reset again
        // for whatever runs after this test.
        TextTable::instance().setCultureName(QString());
        MessageDialog::resetTexts();
    }

    // The database file lives in this directory for the life of the fixture, and the directory is
    // removed when the fixture is destroyed.
    QTemporaryDir m_dir;
};
} // namespace

TEST_F(Texts, TranslateMatchesWholeTextExactly)
{
    TextTable::instance().setCultureName(QStringLiteral("English"));
    EXPECT_EQ(Translate(QStringLiteral("Crear campaña")), QStringLiteral("Create campaign"));
    // Matching is case-sensitive: a lowercase first letter finds no row, and the input comes back
    // unchanged.
    EXPECT_EQ(Translate(QStringLiteral("crear campaña")), QStringLiteral("crear campaña"));
    // A prefix of a Native text is not a match either.
    EXPECT_EQ(Translate(QStringLiteral("Crear")), QStringLiteral("Crear"));
    // A row whose English cell is empty yields an empty string, not the Spanish source.
    EXPECT_EQ(Translate(QStringLiteral("Vacío")), QString());
    // Two rows share the Native text "Repetido", and the first row inserted wins.
    EXPECT_EQ(Translate(QStringLiteral("Repetido")), QStringLiteral("First"));
}

TEST_F(Texts, NoCultureReadsTheSpanishColumn)
{
    // With no culture set, the duplicate resolves to the Español cell of the first row.
    EXPECT_EQ(Translate(QStringLiteral("Repetido")), QStringLiteral("Primero"));
}

TEST_F(Texts, MissingLanguageColumnFailsOnlyForKnownTexts)
{
    TextTable::instance().setCultureName(QStringLiteral("Deutsch"));
    // The column is only read once a row is found, so a known text with no Deutsch column throws
    // DbError.
    EXPECT_THROW(Translate(QStringLiteral("Crear campaña")), DbError);
    // A text with no row never touches the missing column and comes back as given.
    EXPECT_EQ(Translate(QStringLiteral("Sin fila")), QStringLiteral("Sin fila"));
}

TEST_F(Texts, ApplyCultureInstallsTranslatedDialogTexts)
{
    Culture::apply(QStringLiteral("English"), nullptr);
    // The Confirmation caption and the Yes/No button labels come from the texts that apply just
    // installed. The "?" is only the message body.
    const auto request = MessageDialog::buildRequest(QStringLiteral("?"), DialogType::Confirmation, ButtonYes | ButtonNo);
    EXPECT_EQ(request.caption, QStringLiteral("Confirm"));
    EXPECT_EQ(request.buttonTexts, (QStringList{"Yes", "No"}));
    // An empty translation is not installed: the previous text stays.
    EXPECT_EQ(MessageDialog::text(DialogText::ButtonOk), QStringLiteral("Aceptar"));
    // Applying English also sets the current locale to the value tied to that language.
    EXPECT_EQ(Culture::currentLocale(), 1033);
}

TEST_F(Texts, ApplyCultureRewritesNativeNamesAndKeepsLocaleForUnknownOnes)
{
    // The native name of the language is rewritten to the table's column name, and the locale
    // changes with it.
    Culture::apply(QStringLiteral("中文"), nullptr);
    EXPECT_EQ(TextTable::instance().cultureName(), QStringLiteral("Chinese"));
    EXPECT_EQ(Culture::currentLocale(), 2052);
    // Clearing the culture name does not touch the locale, so the next check can show that the
    // locale is kept.
    TextTable::instance().setCultureName(QString());
    // A column of the table that the language table does not know.
    Culture::apply(QStringLiteral("Euskara"), nullptr);
    EXPECT_EQ(TextTable::instance().cultureName(), QStringLiteral("Euskara"));
    // An unknown language still becomes the column name, but the locale stays where the Chinese
    // apply left it.
    EXPECT_EQ(Culture::currentLocale(), 2052);
}

TEST_F(Texts, ApplyCultureWithMissingColumnReleasesTheWindow)
{
    QWidget window;
    // Apply is given a real window, and the lookup fails with DbError partway through.
    EXPECT_THROW(Culture::apply(QStringLiteral("Deutsch"), &window), DbError);
    // After the throw, updates on the window are enabled, so a failed apply does not leave it
    // unable to repaint.
    EXPECT_TRUE(window.updatesEnabled());
}

TEST_F(Texts, TranslateComponentsWalksEveryCaptionKind)
{
    TextTable::instance().setCultureName(QStringLiteral("English"));
    QDialog window;
    window.setWindowTitle(QStringLiteral("Ventana"));
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("Campañas"), &window);
    auto* check = new QCheckBox(QStringLiteral("Activo"), &window);
    auto* radio = new QRadioButton(QStringLiteral("Uno"), &window);
    auto* button = new QPushButton(QStringLiteral("&Guardar"), &window);
    auto* group = new QGroupBox(QStringLiteral("Opciones"), &window);
    auto* nested = new QLabel(QStringLiteral("Cuentas"), group);
    auto* edit = new QLineEdit(QStringLiteral("Uno"), &window);
    auto* tabs = new QTabWidget(&window);
    // The page widget is owned by the tab widget, and its caption lives only in the tab bar.
    tabs->addTab(new QWidget, QStringLiteral("Inicio"));
    // The action and the menu are parented to the window but never laid out, so the walk has to
    // reach them as children of the window.
    auto* action = new QAction(QStringLiteral("Crear campaña"), &window);
    // This tool button shows its default action's text, which tests that a caption shared with an
    // action is not translated a second time.
    auto* linked = new QToolButton(&window);
    linked->setDefaultAction(action);
    auto* plain = new QToolButton(&window);
    plain->setText(QStringLiteral("Crear campaña"));
    auto* menu = new QMenu(QStringLiteral("Archivo"), &window);
    auto* toolBar = new QToolBar(QStringLiteral("Barra"), &window);
    auto* view = new QTableView(&window);
    // The model is owned by the view. Only its horizontal header holds a translatable caption.
    auto* model = new QStandardItemModel(0, 1, view);
    model->setHorizontalHeaderLabels({QStringLiteral("Código")});
    view->setModel(model);
    auto* ribbon = new Ribbon(&window);
    // Ribbon tabs and groups are given a caption and a separate object name. Only the caption is
    // looked up.
    RibbonTab* ribbonTab = ribbon->addTab(QStringLiteral("Inicio"), QStringLiteral("tabInicio"));
    RibbonGroup* ribbonGroup = ribbonTab->addGroup(QStringLiteral("Cuentas"), QStringLiteral("groupCuentas"));
    // The nested label is not added here. It is reached only through its group box.
    for (QWidget* w : std::initializer_list<QWidget*>{label, check, radio, button, group, edit, tabs, linked, plain, toolBar, view, ribbon}) {
        layout->addWidget(w);
    }

    // False marks the first pass, the one that reads the current culture's column directly.
    TranslateComponents(&window, false);

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Window"));
    EXPECT_EQ(label->text(), QStringLiteral("Campaigns"));
    EXPECT_EQ(check->text(), QStringLiteral("Active"));
    EXPECT_EQ(radio->text(), QStringLiteral("One"));
    EXPECT_EQ(button->text(), QStringLiteral("&Save"));
    EXPECT_EQ(group->title(), QStringLiteral("Options"));
    EXPECT_EQ(nested->text(), QStringLiteral("Accounts"));
    // "Uno" has a row, yet the line edit's text is left alone because it is content, not a
    // caption.
    EXPECT_EQ(edit->text(), QStringLiteral("Uno")); // editors keep their content
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Home"));
    EXPECT_EQ(action->text(), QStringLiteral("Create campaign"));
    EXPECT_EQ(linked->text(), QStringLiteral("Create campaign")); // from its action, translated once
    EXPECT_EQ(plain->text(), QStringLiteral("Create campaign"));
    EXPECT_EQ(menu->title(), QStringLiteral("File"));
    EXPECT_EQ(toolBar->windowTitle(), QStringLiteral("Bar"));
    // Header captions are read back through headerData, since the model holds them as item data.
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("ID"));
    // The ribbon's tabs sit in a tab bar, its group captions are labels.
    EXPECT_EQ(ribbonTab->caption(), QStringLiteral("Home"));
    EXPECT_EQ(ribbon->tabBar()->tabText(0), QStringLiteral("Home"));
    EXPECT_EQ(ribbonGroup->caption(), QStringLiteral("Accounts"));
}

// A push button that names a picture by its Tag gets the picture of that index with its caption
// (TBitBtn); one without a Tag, or with an index outside the list, keeps none.
TEST_F(Texts, TranslateComponentsGivesButtonsThePictureTheirTagAsksFor)
{
    QDialog window;
    auto* layout = new QVBoxLayout(&window);
    QList<QPushButton*> tagged;
    for (int tag = 0; tag < ButtonGlyphs::count; ++tag) {
        // With no culture, "Aceptar" stays "Aceptar", so only the icon changes between the
        // buttons.
        auto* button = new QPushButton(QStringLiteral("Aceptar"), &window);
        button->setProperty("Tag", tag);
        layout->addWidget(button);
        tagged << button;
    }
    auto* plain = new QPushButton(QStringLiteral("Aceptar"), &window);
    auto* outside = new QPushButton(QStringLiteral("Aceptar"), &window);
    // A Tag equal to count is one past the last valid glyph index.
    outside->setProperty("Tag", ButtonGlyphs::count);
    layout->addWidget(plain);
    layout->addWidget(outside);

    TranslateComponents(&window, false);

    for (int tag = 0; tag < ButtonGlyphs::count; ++tag) {
        ASSERT_FALSE(tagged[tag]->icon().isNull()) << tag;
        // QIcon has no equality, so each icon is compared as a 16x16 rendered image against the
        // glyph for the same index.
        EXPECT_EQ(tagged[tag]->icon().pixmap(16, 16).toImage(), ButtonGlyphs::icon(tag).pixmap(16, 16).toImage())
            << tag;
        if (tag > 0) {
            // Every glyph differs from the glyph at index 0, which proves the Tag chose the
            // picture rather than one default icon being set for all.
            EXPECT_NE(tagged[tag]->icon().pixmap(16, 16).toImage(), tagged[0]->icon().pixmap(16, 16).toImage()) << tag;
        }
    }
    EXPECT_TRUE(plain->icon().isNull());
    EXPECT_TRUE(outside->icon().isNull());
}

TEST_F(Texts, SecondPassFindsOnlyTextsWhoseSpanishEqualsNative)
{
    // The main window is walked twice: once with no language, once in the chosen one.
    QWidget window;
    auto* label = new QLabel(QStringLiteral("Repetido"), &window);
    TranslateComponents(&window, false);
    // The first pass, with no culture, replaces "Repetido" with the Spanish "Primero" of its first
    // row.
    EXPECT_EQ(label->text(), QStringLiteral("Primero"));
    TextTable::instance().setCultureName(QStringLiteral("English"));
    // The second pass looks up the current caption as a Native text. "Primero" has no row of its
    // own, so it stays. Only captions whose Spanish equals their Native text are found again.
    TranslateComponents(&window, true);
    EXPECT_EQ(label->text(), QStringLiteral("Primero"));
}
