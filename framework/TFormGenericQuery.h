#pragma once

#include "framework/SearchDataSet.h"
#include "framework/SearchStatement.h"

#include <QDialog>
#include <QStringList>
#include <memory>

namespace Ui
{
class TFormGenericQuery;
}

// The search dialog behind the "Buscar" action of the list windows. The user types one text
// and, in the advanced view, picks the columns; each press of Buscar narrows the list's SQL to
// the rows in which any picked column matches and runs it on the list's query. The dialog
// closes with Accepted (mrOk) once a search leaves at least one row; otherwise it stays open.
// Its texts are always Spanish. Main thread only.
//
// A list window searches with:
//     auto* dialog = new TFormGenericQuery(this);
//     dialog->SetupSearch({fields, [this](const QString& sql, const QVariantList& params) {
//                              // reopen QueryMaster on sql with params (empty sql: leave it closed)
//                              return queryMasterHasRows;
//                          }},
//                         ListSQL, SavedOrigins, QString(), QString());
//     dialog->exec();
class TFormGenericQuery : public QDialog
{
    Q_OBJECT

public:
    explicit TFormGenericQuery(QWidget* owner = nullptr);
    ~TFormGenericQuery() override;

    // Binds the dialog to the list: its query, its SQL (the ORDER BY part is dropped), the
    // designed origin of each of the query's fields (by index; empty: the field name). Every
    // visible field of a searchable kind is offered and selected. The field list and extra
    // texts are kept as given; the list windows pass empty texts (all fields offered).
    void SetupSearch(SearchDataSet dataSet,
                     const QString& sql,
                     const QStringList& origins,
                     const QString& fieldList = {},
                     const QString& extra = {});

    // One search: builds the statement from BaseSQL for the selected columns and the text, and
    // runs it on the query. Without any condition the query is emptied and the IDS_44 message
    // shown. Returns whether the query now has rows. Database errors are thrown (DbError).
    bool RunSearch();

    const QString& BaseSQL() const
    {
        return m_baseSQL;
    }
    // Field name of every entry of the column list, at the same index.
    const QStringList& FieldNames() const
    {
        return m_fieldNames;
    }
    // The statement of the last search ('?' placeholders and their values).
    const SearchStatement& lastStatement() const
    {
        return m_lastStatement;
    }
    bool isAdvanced() const
    {
        return m_advanced;
    }

    // The dialog's own texts.
    static const QString IDS_48; // ">> Búsqueda avanzada"
    static const QString IDS_49; // ">> Búsqueda normal"
    static const QString IDS_44; // "Ha introducido valores incorrectos.\nPruebe con otros valores."

    static constexpr int normalHeight = 120;
    static constexpr int advancedHeight = 300;
    // The designed width; wider when the font needs more for the texts to show whole.
    static constexpr int clientWidth = 265;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ButtonBuscarClick();
    void LabelBusquedaClick();
    void LabelTipoMouseMove();
    void LabelTipoMouseLeave();
    void applyView();
    void fitWidthToTexts();

    const std::unique_ptr<Ui::TFormGenericQuery> m_ui;
    int m_clientWidth = clientWidth;
    SearchDataSet m_searchDataSet;
    QStringList m_searchOrigins;
    QString m_baseSQL;
    QStringList m_fieldNames;
    QString m_fieldList;
    QString m_extra;
    SearchStatement m_lastStatement;
    bool m_advanced = false;
    bool m_centred = false;
};
