#pragma once

#include "cli/CommandLine.h"
#include "cli/GimbalRecord.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <memory>

class RecordSender;

// The records of a run with --post, and send-records: each record goes into
// the outbox and from there to the server on the sender's own thread, so
// that no gimbal ever waits for either. What the operator is told about them
// (the status line, the sentences at the end) is made here for both.
class RecordDelivery : public QObject
{
    Q_OBJECT
public:
    explicit RecordDelivery(QObject *parent = nullptr);
    ~RecordDelivery() override;

    // Checks the outbox, the token and the CA, and starts sending what waits
    // (older records first); false with a sentence in *why. overrideUrl,
    // when not empty, is where every waiting record goes.
    bool start(const CommandLine &commandLine, const QString &overrideUrl, QString *why);
    // Hands a finished gimbal's record over (returns at once).
    void add(const GimbalRecord &record);
    // The run has ended: keep sending for up to --post-wait seconds, then
    // ended() is emitted.
    void finish();
    // Ends the sending now (a stop while it waits).
    void cutShort();
    bool hasEnded() const { return ended; }

    // "records: N delivered, M waiting, K rejected"
    QString statusLine() const;
    // What the operator must know at the end: what waits and where, records
    // rejected, a refused token, files that could not be written.
    QStringList endSentences() const;
    // Every record is at the server.
    bool allDelivered() const;

    // vantrel-cli send-records: the exit code.
    static int sendWaiting(const CommandLine &commandLine, FILE *out = stdout, FILE *err = stderr);

signals:
    void changed();
    void sendingEnded();

private:
    std::unique_ptr<RecordSender> sender;
    QString url;
    int waitSeconds = CommandLine::DefaultPostWaitSeconds;
    bool ended = false;
};
