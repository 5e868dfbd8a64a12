/*
 * Runs the settings dialog modally over the real SETTINGS row and checks what reaches the table,
 * the record set and the language. Each test seeds the row and opens the dialog through execute.
 * execute hands the step to whenModalShown before calling TFormConfiguracion::Execute, and the
 * step types, clicks and closes. The callback given to Execute logs every language it is asked to
 * apply and then applies it, so tests can check the order of changes and their take-back. stored
 * reads columns straight from the connection, apart from the record set the dialog edits.
 */
#include "app/TFormConfiguracion.h"
#include "framework/Culture.h"
#include "platform/db/DbError.h"
#include "platform/text/TextTable.h"
#include "tests/appwindows/AppWindowsFixture.h"
#include "tests/common/ClippedTexts.h"
#include "tests/common/CaseName.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

// The settings dialog over the real settings row: OK writes, anything else discards.
class Settings : public AppWindowsFixture
{
protected:
    void SetUp() override
    {
        AppWindowsFixture::SetUp();
        exec("UPDATE SETTINGS SET Culture = 'Español', CheckBounceTime = 5, CC = 'copia@ejemplo.es'");
        // Refreshed so the record set holds the seeded values the dialog shows.
        host->QueryConfiguracion().refresh();
    }

    void TearDown() override
    {
        // Puts Spanish back and clears the text table's culture name, since tests apply other
        // languages globally.
        Culture::apply(QStringLiteral("Español"), nullptr);
        TextTable::instance().setCultureName(QString());
        AppWindowsFixture::TearDown();
    }

    // Opens the dialog through its action flow; `step` works on it while it is shown.
    void execute(std::function<void(QWidget*)> step)
    {
        whenModalShown(std::move(step));
        TFormConfiguracion::Execute(nullptr, host->QueryConfiguracion(), [this](const QString& culture) {
            applied << culture;
            Culture::apply(culture, nullptr);
        });
    }

    QVariant stored(const char* column)
    {
        return host->sharedConnection().scalar(QStringLiteral("SELECT %1 FROM SETTINGS").arg(QLatin1String(column)));
    }

    template <typename T> static T* child(QWidget* window, const char* name)
    {
        T* widget = window->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }

    QStringList applied;
};

TEST_F(Settings, OkWritesEveryChangedColumnAndAppliesTheLanguage)
{
    execute([](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Configuración...");
        auto* cc = child<QLineEdit>(dialog, "cxDBTextEdit3");
        EXPECT_EQ(cc->text(), "copia@ejemplo.es");
        cc->selectAll();
        QTest::keyClicks(cc, "otra@ejemplo.es");
        QTest::keyClicks(child<QLineEdit>(dialog, "cxDBTextEdit4"), "oculta@ejemplo.es");
        // The typed text is added to the existing SubscribeText, which is why the stored value
        // ends in " alta2".
        QTest::keyClicks(child<QLineEdit>(dialog, "cxDBTextEdit1"), " alta2");
        // One click turns DisableLog from off to on.
        child<QCheckBox>(dialog, "cxDBCheckBox1")->click();
        child<QSpinBox>(dialog, "cxDBBounceTime")->setValue(15);
        child<QPushButton>(dialog, "ButtonAceptar")->click();
    });
    EXPECT_EQ(stored("CC").toString(), "otra@ejemplo.es");
    EXPECT_EQ(stored("BCC").toString(), "oculta@ejemplo.es");
    EXPECT_EQ(stored("SubscribeText").toString(), "alta subscribe suscribir alta2");
    EXPECT_TRUE(stored("DisableLog").toBool());
    EXPECT_EQ(stored("CheckBounceTime").toInt(), 15);
    EXPECT_EQ(host->QueryConfiguracion().state(), RecordSet::State::Browse);
    // OK applies the row's language once, even when it is unchanged.
    EXPECT_EQ(applied, QStringList{"Español"});
}

TEST_F(Settings, ConfirmingWithoutChangesStillAppliesTheCurrentLanguage)
{
    execute([](QWidget* dialog) { child<QPushButton>(dialog, "ButtonAceptar")->click(); });
    EXPECT_EQ(applied, QStringList{"Español"});
    EXPECT_EQ(stored("CC").toString(), "copia@ejemplo.es");
    EXPECT_EQ(host->QueryConfiguracion().state(), RecordSet::State::Browse);
}

// Cancel, Esc and the close box discard what was typed, and take back a language chosen
// meanwhile: SETTINGS and the texts both keep the old one.
class SettingsDiscarded : public Settings, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(SettingsDiscarded, NothingIsWritten)
{
    const QString way = QString::fromUtf8(GetParam());
    execute([way](QWidget* dialog) {
        auto* cc = child<QLineEdit>(dialog, "cxDBTextEdit3");
        cc->selectAll();
        QTest::keyClicks(cc, "tecleada@ejemplo.es");
        // Applies English at once, which the discard must undo.
        child<QComboBox>(dialog, "cxDBComboBoxIdioma")->setCurrentIndex(1); // English
        if (way == "Cancel") {
            child<QPushButton>(dialog, "ButtonCancelar")->click();
        } else if (way == "Esc") {
            QTest::keyClick(cc, Qt::Key_Escape);
        } else {
            dialog->close();
        }
    });
    EXPECT_EQ(stored("CC").toString(), "copia@ejemplo.es");
    EXPECT_EQ(stored("Culture").toString(), "Español");
    EXPECT_EQ(host->QueryConfiguracion().state(), RecordSet::State::Browse);
    EXPECT_EQ(host->QueryConfiguracion().text("CC"), "copia@ejemplo.es");
    EXPECT_EQ(applied, (QStringList{"English", "Español"})) << "applied at the change, taken back at the end";
    EXPECT_EQ(TextTable::instance().cultureName(), "Español");
    EXPECT_TRUE(messages.isEmpty()) << "nothing changed, nothing to say";
}

INSTANTIATE_TEST_SUITE_P(Settings,
                         SettingsDiscarded,
                         ::testing::Values("Cancel", "Esc", "CloseBox"),
                         caseNamesByText());

TEST_F(Settings, ChineseIsStoredAsOfferedAndAppliedAsChinese)
{
    execute([](QWidget* dialog) {
        // Index 2 is stored as 中文, while the text table knows it as Chinese.
        child<QComboBox>(dialog, "cxDBComboBoxIdioma")->setCurrentIndex(2);
        child<QPushButton>(dialog, "ButtonAceptar")->click();
    });
    EXPECT_EQ(stored("Culture").toString(), "中文");
    // Applied once at the change and again on OK.
    EXPECT_EQ(applied, (QStringList{"中文", "中文"}));
    EXPECT_EQ(TextTable::instance().cultureName(), "Chinese");
    // The open windows keep their language until the next start; the user is told so, in the new one.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().text,
              Translate(QStringLiteral(
                  "El idioma elegido se usa desde ahora en las ventanas que se abran. Las ventanas "
                  "ya abiertas, como la principal, lo mostrarán la próxima vez que inicie el programa.")));
    // Checks that the message really came out in Chinese.
    EXPECT_TRUE(messages.first().text.contains(QStringLiteral("程序"))) << messages.first().text.toStdString();
}

TEST_F(Settings, ConfirmingTheSameLanguageSaysNothingAboutIt)
{
    execute([](QWidget* dialog) {
        // Going to English and back ends on the same language, so no notice is shown.
        child<QComboBox>(dialog, "cxDBComboBoxIdioma")->setCurrentIndex(1);
        child<QComboBox>(dialog, "cxDBComboBoxIdioma")->setCurrentIndex(0);
        child<QPushButton>(dialog, "ButtonAceptar")->click();
    });
    EXPECT_EQ(stored("Culture").toString(), "Español");
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Settings, TheBounceTimeShowsMinutesOnlyAfterALanguageChange)
{
    execute([](QWidget* dialog) {
        auto* minutes = child<QSpinBox>(dialog, "cxDBBounceTime");
        // Only the number shows until the language changes. After that the suffix follows the
        // value: 1 is singular, while 0 and 5 are plural.
        EXPECT_EQ(minutes->text(), "5") << "a bare number when the dialog opens";
        child<QComboBox>(dialog, "cxDBComboBoxIdioma")->setCurrentIndex(1);
        EXPECT_EQ(minutes->text(), "5 minutes");
        minutes->setValue(1);
        EXPECT_EQ(minutes->text(), "1 minute") << "one minute is singular";
        child<QComboBox>(dialog, "cxDBComboBoxIdioma")->setCurrentIndex(0);
        EXPECT_EQ(minutes->text(), "1 minuto");
        minutes->setValue(0);
        EXPECT_EQ(minutes->text(), "0 minutos");
        EXPECT_TRUE(clippedTexts(dialog).isEmpty()) << clippedTexts(dialog).join(QLatin1Char('\n')).toStdString();
        // The buttons carry the pictures their Tag asks for: accept, cancel.
        EXPECT_FALSE(child<QPushButton>(dialog, "ButtonAceptar")->icon().isNull());
        EXPECT_FALSE(child<QPushButton>(dialog, "ButtonCancelar")->icon().isNull());
        child<QPushButton>(dialog, "ButtonCancelar")->click();
    });
}

TEST_F(Settings, AFailedPostLeavesTheRowInEditModeAndReportsTheError)
{
    // Makes the update of CC fail only for this value, so the post on OK throws.
    exec("CREATE TRIGGER refuse_cc BEFORE UPDATE OF CC ON SETTINGS WHEN NEW.CC = 'rechazada' "
         "BEGIN SELECT RAISE(ABORT, 'CC rechazada'); END");
    // The DbError comes out of Execute, the row stays in Edit and no language is applied.
    EXPECT_THROW(execute([](QWidget* dialog) {
                     auto* cc = child<QLineEdit>(dialog, "cxDBTextEdit3");
                     cc->selectAll();
                     QTest::keyClicks(cc, "rechazada");
                     child<QPushButton>(dialog, "ButtonAceptar")->click();
                 }),
                 DbError);
    EXPECT_EQ(host->QueryConfiguracion().state(), RecordSet::State::Edit);
    EXPECT_EQ(stored("CC").toString(), "copia@ejemplo.es");
    EXPECT_TRUE(applied.isEmpty());
    // Cancels the pending edit so the record set is back in Browse for teardown.
    host->QueryConfiguracion().cancel();
}
