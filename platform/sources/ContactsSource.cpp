/*
 * Builds the contacts dataset from a vCard file. BuildContactsDataSet turns the configured field
 * lines into text columns, and qvContactData then streams the cards through VCardReader, turning
 * each contact into a row at once. Each column is fed from the contact property whose name matches
 * it without regard to case; a column with no matching property stays null.
 */
#include "platform/sources/ContactsSource.h"

#include "platform/sources/SourceError.h"
#include "platform/sources/VCardReader.h"
#include "platform/text/TextTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString ContactsSource::missingFileMessage(const QString& vcfPath)
{
    const QFileInfo file(vcfPath);
    return Translate(QStringLiteral("No se encuentra el archivo de contactos \"%1\" en la carpeta %2. Las listas \"MS "
                                    "Outlook\" leen sus contactos de ese archivo (vCard)."))
        .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()));
}

const QStringList& ContactsSource::contactProperties()
{
    static const QStringList properties{QStringLiteral("FirstName"),
                                        QStringLiteral("CompanyName"),
                                        QStringLiteral("FullName"),
                                        QStringLiteral("Email1Address"),
                                        QStringLiteral("Email2Address"),
                                        QStringLiteral("Email3Address"),
                                        QStringLiteral("BusinessAddressStreet"),
                                        QStringLiteral("BusinessAddressPostalCode"),
                                        QStringLiteral("BusinessAddressCity"),
                                        QStringLiteral("Body")};
    return properties;
}

QList<QVariantList>
ContactsSource::qvContactData(const QList<FieldDef>& fields, const QString& vcfPath, QString* message)
{
    // A missing file does not throw: the caller gets no rows and, when message is given, the
    // missing-file text.
    if (!QFileInfo(vcfPath).isFile()) {
        if (message) {
            *message = missingFileMessage(vcfPath);
        }
        return {};
    }
    QFile file(vcfPath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw SourceError(Translate(QStringLiteral("No se puede leer el archivo de contactos %1: %2"))
                              .arg(vcfPath, file.errorString()));
    }
    // The size check happens before any parsing. With the 256 MB limit, a 300 MB file is refused
    // with both sizes given in whole MB.
    if (file.size() > MaxFileBytes) {
        throw SourceError(
            Translate(QStringLiteral("El archivo de contactos %1 es demasiado grande (%2 MB; como máximo %3 MB)."))
                .arg(vcfPath)
                .arg(file.size() / (1024 * 1024))
                .arg(MaxFileBytes / (1024 * 1024)));
    }

    // Which property feeds each field (empty: none).
    QStringList feeds;
    // Records the property's own spelling for each field, so a field named "email1address" reads
    // Email1Address. An empty entry means the field has no source.
    for (const FieldDef& field : fields) {
        QString property;
        for (const QString& p : contactProperties()) {
            if (p.compare(field.name, Qt::CaseInsensitive) == 0) {
                property = p;
            }
        }
        feeds.append(property);
    }
    // Each contact becomes its row at once: only the columns asked for are kept.
    QList<QVariantList> rows;
    VCardReader::Report report;
    try {
        report = VCardReader::read(file, [&](VCardReader::Contact&& contact) {
            QVariantList row;
            row.reserve(fields.size());
            for (const QString& feed : feeds) {
                // Values are cut to 255 characters to match the column width declared in
                // BuildContactsDataSet. An empty value becomes null.
                const QString value = feed.isEmpty() ? QString() : contact.value(feed).left(255);
                row.append(value.isEmpty() ? QVariant() : QVariant(value));
            }
            rows.append(std::move(row));
        });
    } catch (const SourceError& e) {
        // Rethrows the reader's error with the file path appended.
        throw SourceError(QStringLiteral("%1 (%2)").arg(e.cause(), vcfPath));
    }
    // *message is written only when some cards or lines were skipped. Otherwise it is left as the
    // caller had it.
    if (message && !report.clean()) {
        *message = report.text(vcfPath);
    }
    return rows;
}

RecordSet ContactsSource::BuildContactsDataSet(const QString& outlookFields, const QString& vcfPath, QString* message)
{
    QList<FieldDef> fields;
    QString text = outlookFields;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // CRLF is turned into LF first so that every line splits the same way. Blank lines are
    // ignored.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (name.isEmpty()) {
            continue;
        }
        // Names that differ only in case count as duplicates and stop the build. For example,
        // "FullName" and "fullname" throw.
        for (const FieldDef& f : fields) {
            if (f.name.compare(name, Qt::CaseInsensitive) == 0) {
                throw SourceError(
                    Translate(QStringLiteral("El campo de contacto %1 aparece dos veces en la configuración."))
                        .arg(name));
            }
        }
        fields.append({name, QMetaType::QString, 255});
    }
    QList<QVariantList> rows = qvContactData(fields, vcfPath, message);
    return RecordSet(std::move(fields), std::move(rows));
}
