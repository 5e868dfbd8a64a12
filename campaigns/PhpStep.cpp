#include "campaigns/PhpStep.h"

#include "platform/process/RunHiddenAndWait.h"
#include "platform/text/TextTable.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

namespace
{
QStringList linesOf(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineBreak);
    // A break after the last line ends it; it does not start another.
    if (!lines.isEmpty() && lines.constLast().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

QString withCrLf(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines) {
        text += line + QStringLiteral("\r\n");
    }
    return text;
}

QString decode(const QByteArray& bytes)
{
    const auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    return decoder.decode(bytes);
}
} // namespace

PhpStep::PhpStep() = default;

PhpStep::~PhpStep() = default;

bool PhpStep::containsPhp(const QString& text)
{
    return text.contains(QLatin1String("<?php"));
}

QString PhpStep::workFolder()
{
    if (!m_folder) {
        auto folder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("corvane-php-XXXXXX")));
        if (!folder->isValid()) {
            throw PhpError(
                Translate(QStringLiteral("No hay carpeta de trabajo para PHP: %1")).arg(folder->errorString()));
        }
        m_folder = std::move(folder);
    }
    return m_folder->path();
}

QString PhpStep::run(const QString& text)
{
    const QDir folder(workFolder());
    const QString input = folder.filePath(QStringLiteral("file"));
    const QString output = folder.filePath(QStringLiteral("file.html"));

    QSaveFile file(input);
    if (!file.open(QIODevice::WriteOnly)) {
        throw PhpError(Translate(QStringLiteral("No se puede escribir %1: %2")).arg(input, file.errorString()));
    }
    file.write("\xEF\xBB\xBF");
    file.write(withCrLf(linesOf(text)).toUtf8());
    if (!file.commit()) {
        throw PhpError(Translate(QStringLiteral("No se puede escribir %1: %2")).arg(input, file.errorString()));
    }
    QFile::remove(output);

    RunOptions options;
    options.workingDirectory = folder.path();
    options.standardOutputFile = output;
    options.timeoutMs = timeoutMs;
    const QString program = QStringLiteral("php");
    const RunResult result = RunHiddenAndWait(program, {QStringLiteral("file")}, options);
    if (!result.succeeded()) {
        throw PhpError(result.describe(program));
    }

    QFile page(output);
    if (!page.open(QIODevice::ReadOnly)) {
        throw PhpError(Translate(QStringLiteral("php no ha devuelto ningún resultado (%1)")).arg(page.errorString()));
    }
    if (page.size() > maxOutputBytes) {
        throw PhpError(Translate(QStringLiteral("php ha devuelto más de %1 MB")).arg(maxOutputBytes / (1024 * 1024)));
    }
    return withCrLf(linesOf(decode(page.readAll())));
}
