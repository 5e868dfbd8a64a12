// Messages per second over one kept-open SMTP connection. Not a test: run by hand against a
// sink, e.g. Postfix's smtp-sink:  smtp-sink -u nobody 127.0.0.1:PORT 256 &
//   mail_benchmark --port=PORT
#include "platform/mail/Email.h"
#include "platform/mail/MailGlobal.h"
#include "platform/mail/MailMan.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>

namespace
{
// Set once by main before any benchmark runs. It stays 0 when no --port= argument is given or its
// value is not a number, because atoi then returns 0.
int g_port = 0;

void BM_SendOverKeptOpenConnection(benchmark::State& state)
{
    // One MailMan serves every iteration, so each send after the first can go over the connection
    // the previous one left open; it is closed only after the loop.
    MailMan mail;
    mail.setSmtpHost(QStringLiteral("127.0.0.1"));
    mail.setSmtpPort(g_port);
    Email email;
    email.setFromAddress(QStringLiteral("sender@example.org"));
    email.setSubject(QStringLiteral("Benchmark"));
    email.setHtmlBody(QStringLiteral("<p>%1</p>").arg(QString(2000, QLatin1Char('x'))));
    email.addPlainTextAlternativeBody(QString(2000, QLatin1Char('x')));
    email.addTo({}, QStringLiteral("rcpt@example.org"));
    for (auto _ : state) {
        // A failed send ends the run and marks it as an error, so no rate is reported for a broken
        // connection.
        if (!mail.sendEmail(email)) {
            state.SkipWithError("send failed");
            break;
        }
    }
    mail.closeSmtpConnection();
    // With one message per iteration, items per second reads as messages per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendOverKeptOpenConnection)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--port=", 7) == 0) {
            // The value is the text after the 7-character prefix, so --port=2525 gives 2525.
            g_port = std::atoi(argv[i] + 7);
        }
    }
    // Runs before Initialize, so the mail library is ready before any benchmark builds a MailMan.
    mailGlobalInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
