// What the PHP step costs per message beside running php once per message by hand: a campaign
// whose HTML holds a PHP block and whose plain alternative holds a merge field (or a PHP block
// too, which needs a second run), built for one recipient after another. Not part of CTest: run build/bin/php_benchmark [MESSAGES [ROUNDS]].
#include "audience/accounts/MailAccount.h"
#include "campaigns/CampaignMessage.h"
#include "campaigns/PhpStep.h"
#include "platform/db/RecordSet.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// Each round times three passes over the same number of messages. The first runs the php binary
// directly on a file holding the page. The second calls CampaignMessage::BuildMessage for every
// recipient of a campaign with PHP only in its HTML. The third does the same for a campaign whose
// plain text holds PHP too. Each pass's time is divided by the message count to give milliseconds
// per message, and figuresOf reduces each pass's per-round values to min, median and max. environ
// hands this process's own environment to every spawned php.
extern char** environ;

namespace
{
// The page both paths start from: it is written to the folder's file for the direct php runs and
// set as the campaign's HTML, so each holds one merge field and one PHP block.
const QString Html = QStringLiteral("<html><body>\n<p>Hola [[Nombre]]</p>\n"
                                    "<?php echo '<p>Hoy es ' . date('Y-m-d') . '</p>'; ?>\n"
                                    "<p>Un saludo</p>\n</body></html>\n");

// "php file > file.html", started without Qt, the way a script would.
void runPhpOnce(const QByteArray& php, const QString& folder)
{
    const QByteArray input = QFile::encodeName(QDir(folder).filePath(QStringLiteral("file")));
    const QByteArray output = QFile::encodeName(QDir(folder).filePath(QStringLiteral("file.html")));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 of the child is opened onto file.html and truncated each time, so every run
    // rewrites the output as a shell redirection would.
    posix_spawn_file_actions_addopen(&actions, 1, output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(php.constData()), const_cast<char*>(input.constData()), nullptr};
    pid_t pid = 0;
    // When the spawn fails nothing is waited for, and the loop's time still counts that attempt.
    if (posix_spawn(&pid, php.constData(), &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        // Waiting for the child makes the timer include php's whole run; its exit status is not
        // looked at.
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

struct Figures
{
    double min;
    double median;
    double max;
};

Figures figuresOf(std::vector<double> perMessageMs)
{
    std::sort(perMessageMs.begin(), perMessageMs.end());
    // Sorts its own copy, and the middle index is size / 2, so with 4 rounds the median is the
    // third smallest. It needs at least one value, which main's rounds of at least 1 give.
    return {perMessageMs.front(), perMessageMs[perMessageMs.size() / 2], perMessageMs.back()};
}

void print(const char* what, const Figures& f)
{
    std::printf("%-44s min %7.1f  median %7.1f  max %7.1f ms per message\n", what, f.min, f.median, f.max);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for a non-number, which max raises to 1, so an argument of abc means one
    // message, not the default 20.
    const int messages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const QByteArray php = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("php")));
    if (php.isEmpty()) {
        std::fprintf(stderr, "php is not installed\n");
        return 1;
    }

    QTemporaryDir folder;
    QFile file(QDir(folder.path()).filePath(QStringLiteral("file")));
    if (!file.open(QIODevice::WriteOnly) || file.write(Html.toUtf8()) < 0) {
        return 1;
    }
    file.close();

    CampaignMessage::Campaign campaign;
    campaign.subject = QStringLiteral("Oferta [[Nombre]]");
    campaign.message = Html;
    campaign.messageTxt = QStringLiteral("Hola [[Nombre]]");
    MailAccount account;
    account.email = QStringLiteral("tienda@example.org");
    CampaignMessage message(campaign, account);
    // bothBodies gets a plain text with its own PHP block, so building it runs PHP for both
    // bodies.
    campaign.messageTxt = QStringLiteral("Hola [[Nombre]] <?php echo date('Y'); ?>");
    CampaignMessage bothBodies(campaign, account);
    QList<QVariantList> rows;
    for (int i = 0; i < messages; ++i) {
        rows.append({QStringLiteral("c%1@example.org").arg(i), QStringLiteral("Cliente %1").arg(i)});
    }
    RecordSet recipients({{QStringLiteral("Email")}, {QStringLiteral("Nombre")}}, rows);
    PhpStep step;

    std::vector<double> reference;
    std::vector<double> built;
    std::vector<double> builtBoth;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < messages; ++i) {
            runPhpOnce(php, folder.path());
        }
        // Nanoseconds to milliseconds per message: 20 messages in 400,000,000 ns give 20 ms.
        reference.push_back(timer.nsecsElapsed() / 1e6 / messages);

        timer.restart();
        // first() makes each pass start over from the first row, whatever the previous pass left.
        for (recipients.first(); !recipients.eof(); recipients.next()) {
            message.BuildMessage(recipients, recipients.text(QStringLiteral("Email")), step);
        }
        built.push_back(timer.nsecsElapsed() / 1e6 / messages);

        timer.restart();
        for (recipients.first(); !recipients.eof(); recipients.next()) {
            bothBodies.BuildMessage(recipients, recipients.text(QStringLiteral("Email")), step);
        }
        builtBoth.push_back(timer.nsecsElapsed() / 1e6 / messages);
    }
    const Figures once = figuresOf(reference);
    const Figures building = figuresOf(built);
    std::printf("%d messages, %d rounds\n", messages, rounds);
    print("php run once per message (posix_spawn)", once);
    const Figures both = figuresOf(builtBoth);
    print("BuildMessage, PHP in the HTML only", building);
    print("BuildMessage, PHP in HTML and plain text", both);
    std::printf("ratio of medians to php once: %.2f (HTML only), %.2f (both bodies)\n",
                building.median / once.median,
                both.median / once.median);
    return 0;
}
