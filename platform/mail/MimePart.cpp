/*
 * Read-only access to a built MIME tree: header lookup through mimeheaders, exact content-type
 * tests, bounds-checked sub-parts and an iterative depth-first search.
 */
#include "platform/mail/MimePart.h"

#include "platform/mail/ReceivedEmail.h"

MimePart::MimePart() = default;
MimePart::~MimePart() = default;
MimePart::MimePart(MimePart&&) noexcept = default;
MimePart& MimePart::operator=(MimePart&&) noexcept = default;

QByteArray MimePart::header(QByteArrayView name) const
{
    return mimeheaders::firstValue(m_headers, name);
}

bool MimePart::isMultipartMixed() const
{
    return m_contentType == "multipart/mixed" || m_contentType == "multipart/x-mixed-replace";
}

bool MimePart::isMultipartReport() const
{
    return m_contentType == "multipart/report";
}

const MimePart* MimePart::subPart(int index) const
{
    // Out-of-range indexes, negative ones included, give null.
    if (index < 0 || index >= subPartCount())
        return nullptr;
    return &m_subParts[static_cast<size_t>(index)];
}

const MimePart* MimePart::findFirst(QByteArrayView contentType) const
{
    // Explicit stack: trees may be deep and this must not depend on the call stack's size.
    std::vector<const MimePart*> pending{this};
    while (!pending.empty()) {
        const MimePart* part = pending.back();
        pending.pop_back();
        // Byte-exact comparison, so the argument must be lower case without parameters.
        if (part->m_contentType == contentType)
            return part;
        // Pushed in reverse so the first child pops next: root, A, A1, B for children A (with A1)
        // and B.
        for (auto it = part->m_subParts.rbegin(); it != part->m_subParts.rend(); ++it)
            pending.push_back(&*it);
    }
    return nullptr;
}
