/*
 * Replaces "[[Field]]" tokens with a row's values. The Text path uses plain string replacement in
 * field order. The PHP-page path runs the same replacements through TracedText, which tracks for
 * every character its place in the original text or FromValue. It then neutralises every "<?" not
 * formed by two adjacent characters of the original text.
 */
#include "campaigns/FieldMerge.h"

#include "platform/db/RecordSet.h"

#include <vector>

namespace
{
// A field named Name gives "[[Name]]".
QString tokenOf(const RecordSet& row, int field)
{
    return QStringLiteral("[[") + row.fields().at(field).name + QStringLiteral("]]");
}

QString valueOf(const RecordSet& row, int field)
{
    return row.value(field).isNull() ? QString() : row.text(field);
}

// A merged text that remembers where each character came from: its place in the campaign's own
// text, or FromValue.
class TracedText
{
public:
    static constexpr qsizetype FromValue = -1;

    // Each character starts with its own index as origin.
    explicit TracedText(const QString& text)
        : m_text(text)
        , m_origin(static_cast<size_t>(text.size()))
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            m_origin[static_cast<size_t>(i)] = i;
        }
    }

    // For example, "Hi [[N]]!" with N = "Al" becomes "Hi Al!" with origins 0,1,2,-1,-1,8. The
    // search resumes in the old text after each token, so a value is never searched within the
    // same call.
    void replace(const QString& token, const QString& value)
    {
        qsizetype at = m_text.indexOf(token);
        if (at < 0) {
            return;
        }
        QString text;
        std::vector<qsizetype> origin;
        qsizetype from = 0;
        for (; at >= 0; at = m_text.indexOf(token, from)) {
            text += QStringView(m_text).mid(from, at - from);
            origin.insert(origin.end(), m_origin.begin() + from, m_origin.begin() + at);
            text += value;
            origin.insert(origin.end(), static_cast<size_t>(value.size()), FromValue);
            from = at + token.size();
        }
        text += QStringView(m_text).mid(from);
        origin.insert(origin.end(), m_origin.begin() + from, m_origin.end());
        m_text = std::move(text);
        m_origin = std::move(origin);
    }

    // The text, with every "<?" that is not two neighbours of the campaign's own text made inert.
    QString withoutValueTags() const
    {
        QString result;
        result.reserve(m_text.size());
        for (qsizetype i = 0; i < m_text.size(); ++i) {
            const bool tag = m_text.at(i) == QLatin1Char('<') && i + 1 < m_text.size() &&
                             m_text.at(i + 1) == QLatin1Char('?');
            // For example, "<[[A]]" with A = "?" gives origins 0,-1 and is rewritten. Likewise,
            // "<[[A]]?" with A empty gives origins 0,6 and is rewritten, since 6 is not 1.
            if (tag && !ownNeighbours(i)) {
                // php prints "<", runs the empty block and prints "?"; the "?" after "?>" keeps
                // php from eating a line break.
                result += QLatin1String("<<?php ?>?");
                // Skips the "?" already covered by the replacement.
                ++i;
            } else {
                result += m_text.at(i);
            }
        }
        return result;
    }

private:
    bool ownNeighbours(qsizetype i) const
    {
        const qsizetype a = m_origin[static_cast<size_t>(i)];
        const qsizetype b = m_origin[static_cast<size_t>(i + 1)];
        // Both characters must come from the original text and sit next to each other there.
        return a != FromValue && b == a + 1;
    }

    QString m_text;
    std::vector<qsizetype> m_origin;
};
} // namespace

QString mergeFields(const QString& text, const RecordSet& row, MergeTarget target)
{
    if (target == MergeTarget::Text) {
        QString merged = text;
        for (int i = 0; i < row.fieldCount(); ++i) {
            const QString token = tokenOf(row, i);
            // Checking first avoids a copy when the token is absent. A value holding a later
            // field's token is replaced when that field's turn comes.
            if (merged.contains(token)) {
                merged.replace(token, valueOf(row, i));
            }
        }
        return merged;
    }
    TracedText merged(text);
    for (int i = 0; i < row.fieldCount(); ++i) {
        merged.replace(tokenOf(row, i), valueOf(row, i));
    }
    return merged.withoutValueTags();
}
