#pragma once

// Keys and signatures made by the real minisign program at test time: key
// pairs without a password (minisign -G -W), detached signatures (minisign
// -S, prehashed or legacy), and the ways a signature file can be spoilt.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace minisigntest {

inline constexpr int MinisignTimeoutMs = 30000;

// The minisign program; empty when it is not installed (scripts/deps.sh
// installs it).
inline QString program()
{
    return QStandardPaths::findExecutable(QStringLiteral("minisign"));
}

inline bool run(const QStringList &arguments, QString *why)
{
    QProcess minisign;
    minisign.start(program(), arguments);
    if (!minisign.waitForFinished(MinisignTimeoutMs) ||
        minisign.exitStatus() != QProcess::NormalExit || minisign.exitCode() != 0) {
        *why = QStringLiteral("minisign %1 failed: %2")
                   .arg(arguments.join(QLatin1Char(' ')),
                        QString::fromLocal8Bit(minisign.readAllStandardError()));
        return false;
    }
    return true;
}

// A key pair in folder: NAME.pub and NAME.key.
struct KeyPair
{
    QString publicFile;
    QString secretFile;
    QString id; // as minisign writes it in the public key's comment

    bool make(const QString &folder, const QString &name, QString *why)
    {
        publicFile = QDir(folder).filePath(name + QStringLiteral(".pub"));
        secretFile = QDir(folder).filePath(name + QStringLiteral(".key"));
        if (!run({"-G", "-W", "-f", "-p", publicFile, "-s", secretFile}, why))
            return false;
        QFile pub(publicFile);
        if (!pub.open(QIODevice::ReadOnly))
            return false;
        const QByteArray comment = pub.readLine().trimmed();
        id = QString::fromLatin1(comment.mid(comment.lastIndexOf(' ') + 1));
        // minisign leaves out leading zeros.
        return !id.isEmpty() && id.size() <= 16;
    }

    // Signs file into signature (FILE.minisig when empty) with this trusted
    // comment; legacy signs the file itself instead of its hash.
    bool sign(const QString &file, const QString &comment, QString *why, bool legacy = false,
              const QString &signature = QString()) const
    {
        QStringList arguments{"-S", "-s", secretFile, "-m", file, "-t", comment};
        if (legacy)
            arguments << QStringLiteral("-l");
        if (!signature.isEmpty())
            arguments << QStringLiteral("-x") << signature;
        return run(arguments, why);
    }
};

// The trusted comment line of a signature file's text replaced.
inline QByteArray withComment(const QByteArray &signature, const QByteArray &comment)
{
    QList<QByteArray> lines = signature.split('\n');
    if (lines.size() > 2)
        lines[2] = "trusted comment: " + comment;
    return lines.join('\n');
}

// One character of the signature line replaced by one that is not base64.
inline QByteArray garbled(const QByteArray &signature)
{
    QList<QByteArray> lines = signature.split('\n');
    if (lines.size() > 1 && lines[1].size() > 20)
        lines[1][20] = '*';
    return lines.join('\n');
}

} // namespace minisigntest
