#include "cli/RecordDelivery.h"

#include "cli/CliText.h"
#include "cli/ExitCode.h"
#include "cli/UpgradeReport.h"
#include "records/Outbox.h"
#include "records/RecordSender.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>

namespace {

const char *const TokenVariable = "VANTREL_POST_TOKEN";

QString records(int count)
{
    return count == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(count);
}

} // namespace

RecordDelivery::RecordDelivery(QObject *parent) : QObject(parent) {}

RecordDelivery::~RecordDelivery() = default;

bool RecordDelivery::start(const CommandLine &commandLine, const QString &overrideUrl, QString *why)
{
    url = commandLine.post();
    waitSeconds = commandLine.postWaitSeconds();
    const QByteArray token = qgetenv(TokenVariable);
    for (const char c : token) {
        // A line break would end the header and start another of the token's making.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            *why = QStringLiteral("%1 holds a line break or another control character; a token "
                                  "is one line of printable characters.")
                       .arg(QLatin1String(TokenVariable));
            return false;
        }
    }
    const Outbox outbox(commandLine.outbox());
    sender.reset(new RecordSender(outbox.path(), token, overrideUrl));
    if (!commandLine.postCa().isEmpty() && !sender->setCaFile(commandLine.postCa(), why))
        return false;
    if (!outbox.prepare(why))
        return false;
    connect(sender.get(), &RecordSender::countsChanged, this, &RecordDelivery::changed);
    connect(sender.get(), &QThread::finished, this, [this] {
        ended = true;
        emit changed();
        emit sendingEnded();
    });
    sender->start();
    return true;
}

void RecordDelivery::add(const GimbalRecord &record)
{
    GimbalRecord keyed = record;
    if (keyed.recordId.isEmpty())
        keyed.recordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QByteArray line = UpgradeReport::jsonLine(keyed);
    line.chop(1); // its newline
    sender->add(OutboxEntry{keyed.recordId, url, line});
}

void RecordDelivery::finish()
{
    sender->finish(waitSeconds * 1000);
}

void RecordDelivery::cutShort()
{
    sender->finish(0);
}

QString RecordDelivery::statusLine() const
{
    const RecordSender::Counts counts = sender->counts();
    return QStringLiteral("records: %1 delivered, %2 waiting, %3 rejected")
        .arg(counts.delivered)
        .arg(counts.waiting)
        .arg(counts.rejected);
}

QStringList RecordDelivery::endSentences() const
{
    const RecordSender::Counts counts = sender->counts();
    QStringList out;
    if (!counts.fileProblem.isEmpty())
        out << counts.fileProblem;
    if (!counts.pendingFile.isEmpty())
        out << QStringLiteral("The outbox's lock stayed taken by another program: the records "
                              "it could not take are in %1; move them into the outbox once it "
                              "is free.")
                   .arg(counts.pendingFile);
    if (counts.tokenRefused)
        out << QStringLiteral("The server refused the token: set a valid one in %1; the records "
                              "wait.")
                   .arg(QLatin1String(TokenVariable));
    if (counts.waiting > 0) {
        const bool one = counts.waiting == 1;
        QString sentence =
            QStringLiteral("%1 %2 in the outbox %3; vantrel-cli send-records sends %4")
                .arg(records(counts.waiting),
                     one ? QStringLiteral("waits") : QStringLiteral("wait"),
                     QDir::toNativeSeparators(sender->outboxPath()),
                     one ? QStringLiteral("it") : QStringLiteral("them"));
        if (!counts.lastProblem.isEmpty() && !counts.tokenRefused)
            sentence += QStringLiteral(" (the last try: %1)").arg(counts.lastProblem);
        out << sentence + QLatin1Char('.');
    }
    if (counts.rejected > 0)
        out << QStringLiteral("The server rejected %1 for good; %2 in %3 with its answers.")
                   .arg(records(counts.rejected),
                        counts.rejected == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
                        QDir::toNativeSeparators(sender->rejectedPath()));
    return out;
}

bool RecordDelivery::allDelivered() const
{
    const RecordSender::Counts counts = sender->counts();
    return counts.waiting == 0 && counts.rejected == 0 && counts.pendingFile.isEmpty();
}

int RecordDelivery::sendWaiting(const CommandLine &commandLine, FILE *out, FILE *err)
{
    RecordDelivery delivery;
    QString why;
    if (!delivery.start(commandLine, commandLine.post(), &why)) {
        CliText::writeLine(err, why);
        return ExitCode::Usage;
    }
    delivery.finish();
    delivery.sender->wait();
    CliText::writeLine(out, delivery.statusLine());
    for (const QString &sentence : delivery.endSentences())
        CliText::writeLine(err, sentence);
    return delivery.allDelivered() ? ExitCode::Success : ExitCode::Usage;
}
