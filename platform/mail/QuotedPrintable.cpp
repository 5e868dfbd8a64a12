#include "platform/mail/QuotedPrintable.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
enum Kind : unsigned char
{
    Encoded, // written as =XX
    Plain,   // written as it is
    Blank,   // space or tab: as it is, unless it ends a line
    Cr,
    Lf
};

constexpr std::array<Kind, 256> kinds()
{
    std::array<Kind, 256> k{};
    for (int c = 0; c < 256; ++c) {
        k[std::size_t(c)] = (c >= 33 && c <= 126 && c != '=') ? Plain : Encoded;
    }
    k[' '] = Blank;
    k['\t'] = Blank;
    k['\r'] = Cr;
    k['\n'] = Lf;
    return k;
}
constexpr std::array<Kind, 256> kindOf = kinds();

// Output lines hold at most 76 characters with the "=" of a soft break.
constexpr int plainLimit = 75;
constexpr int encodedLimit = 73;

class Writer
{
public:
    explicit Writer(char* at)
        : m_at(at)
    {
    }
    char* end() const
    {
        return m_at;
    }

    void put(unsigned char c)
    {
        *m_at++ = char(c);
    }
    void encoded(unsigned char c)
    {
        static const char hex[] = "0123456789ABCDEF";
        m_at[0] = '=';
        m_at[1] = hex[c >> 4];
        m_at[2] = hex[c & 0xf];
        m_at += 3;
    }
    void lineEnd()
    {
        m_at[0] = '\r';
        m_at[1] = '\n';
        m_at += 2;
    }
    void softBreak()
    {
        *m_at++ = '=';
        lineEnd();
    }
    void copy(const unsigned char* from, std::size_t n)
    {
        std::memcpy(m_at, from, n);
        m_at += n;
    }

private:
    char* m_at;
};
} // namespace

void appendQuotedPrintable(QByteArray& out, const char* data, qsizetype size)
{
    if (size <= 0) {
        return;
    }
    // At worst every byte takes three and a soft break comes every 24 of them.
    const qsizetype start = out.size();
    out.resize(start + size * 3 + size / 8 + 8);
    Writer w(out.data() + start);

    const auto* in = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const inEnd = in + size;
    int line = 0;     // characters on the output line so far
    int pending = -1; // a blank or CR held until the next byte tells how it is written
    while (in < inEnd) {
        const unsigned char c = *in;
        const Kind kind = kindOf[c];
        if (kind == Plain && pending < 0) {
            // A run of plain characters goes out as it is, broken where lines fill up.
            const unsigned char* run = in + 1;
            while (run < inEnd && kindOf[*run] == Plain) {
                ++run;
            }
            while (in < run) {
                if (line >= plainLimit) {
                    w.softBreak();
                    line = 0;
                }
                const std::size_t n = std::min<std::size_t>(std::size_t(run - in), std::size_t(plainLimit - line));
                w.copy(in, n);
                in += n;
                line += int(n);
            }
            continue;
        }
        ++in;
        if (kind == Cr) {
            if (pending >= 0) {
                w.encoded(static_cast<unsigned char>(pending));
                line += 3;
            }
            pending = c;
            continue;
        }
        if (kind == Lf) {
            if (pending >= 0 && pending != '\r') {
                w.encoded(static_cast<unsigned char>(pending));
            }
            w.lineEnd();
            line = 0;
            pending = -1;
            continue;
        }
        if (pending >= 0) {
            if (kindOf[pending] == Blank) {
                w.put(static_cast<unsigned char>(pending));
                ++line;
            } else {
                w.encoded(static_cast<unsigned char>(pending));
                line += 3;
            }
            pending = -1;
        }
        if (kind == Encoded) {
            if (line >= encodedLimit) {
                w.softBreak();
                line = 3;
            } else {
                line += 3;
            }
            w.encoded(c);
            continue;
        }
        if (line >= plainLimit) {
            w.softBreak();
            line = 0;
        }
        if (kind == Blank) {
            pending = c;
        } else {
            w.put(c);
            ++line;
        }
    }
    // A blank or CR that ends the text is encoded, and a soft break ends it, as GMime's does.
    if (pending >= 0) {
        w.encoded(static_cast<unsigned char>(pending));
        w.softBreak();
    }
    out.resize(w.end() - out.constData());
}
