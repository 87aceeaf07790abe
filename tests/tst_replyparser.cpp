/*
 * Builds reply frames byte by byte, feeds them to a ReplyParser and compares the texts of the
 * frames it completes. frame() makes the input, sound or with a forced checksum, and parseAll()
 * turns each completed frame into a string such as "HW:2017615". The parser keeps state between
 * bytes and between frames, so a test uses a fresh one unless that state is what it checks.
 */
#include "TestData.h"
#include "link/ReplyParser.h"

#include <QtTest>

namespace {

using testdata::bytes;

// A reply frame as the gimbal sends it; the checksum is the payload sum unless given.
QByteArray frame(quint8 type, const QByteArray &payload, int checksum = -1)
{
    // Eight bits wide, so the sum wraps: FF + 02 = 0x101 is sent as 01.
    quint8 sum = 0;
    for (char c : payload)
        sum = quint8(sum + quint8(c));
    QByteArray out;
    out.append(char(GimbalProtocol::ReplyHeader));
    out.append(char(type));
    // The length counts the checksum as well: four payload bytes give 05.
    out.append(char(payload.size() + 1));
    out.append(payload);
    out.append(char(checksum < 0 ? sum : checksum));
    return out;
}

constexpr quint8 SN = GimbalProtocol::TypeSerialNumber;
constexpr quint8 HW = GimbalProtocol::TypeHardware;
constexpr quint8 FW = GimbalProtocol::TypeFirmware;

QString describe(quint8 type, const QString &text)
{
    const char *name = type == SN ? "SN" : type == HW ? "HW" : type == FW ? "FW" : "??";
    return QString::fromLatin1(name) + QLatin1Char(':') + text;
}

// Feeds everything through one parser; one entry per completed frame.
QStringList parseAll(ReplyParser &parser, const QByteArray &input)
{
    QStringList frames;
    for (char c : input) {
        if (parser.feed(quint8(c)))
            frames << describe(parser.type(), parser.text());
    }
    return frames;
}

} // namespace

class TestReplyParser : public QObject
{
    Q_OBJECT
private slots:
    void frames_data();
    void frames();
    void payloadOfFullLength();
    void shortFirmwareReplyReusesEarlierPayload();
    void frameSplitAcrossFeedsCompletes();
};

void TestReplyParser::frames_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("expected");

    // The text is p[3].p[2].p[1]p[0], with the last two numbers joined without a separator: 05 00
    // 02 01 gives 1, 2, 0 and 5, hence "1.2.05".
    QTest::newRow("firmware 05 00 02 01")
        << frame(FW, bytes({0x05, 0x00, 0x02, 0x01})) << QStringList{"FW:1.2.05"};
    QTest::newRow("firmware 09 04 03 02")
        << frame(FW, bytes({0x09, 0x04, 0x03, 0x02})) << QStringList{"FW:2.3.49"};
    QTest::newRow("firmware 0A 0B 0C 0D")
        << frame(FW, bytes({0x0A, 0x0B, 0x0C, 0x0D})) << QStringList{"FW:13.12.1110"};
    QTest::newRow("firmware longer than four bytes uses the first four")
        << frame(FW, bytes({0x05, 0x00, 0x02, 0x01, 0x63, 0x63})) << QStringList{"FW:1.2.05"};
    // The missing bytes read as zero only because the parser is new.
    QTest::newRow("firmware of one byte on a fresh parser")
        << frame(FW, bytes({0x03})) << QStringList{"FW:0.0.03"};
    // Each byte is written in decimal and simply joined: 20, 17, 6, 15.
    QTest::newRow("hardware 14 11 06 0F")
        << frame(HW, bytes({0x14, 0x11, 0x06, 0x0F})) << QStringList{"HW:2017615"};
    QTest::newRow("hardware one byte 00") << frame(HW, bytes({0x00})) << QStringList{"HW:0"};
    QTest::newRow("hardware 255 0") << frame(HW, bytes({0xFF, 0x00})) << QStringList{"HW:2550"};
    // The size is given because a QByteArray made from a bare literal would end at the zero byte
    // itself.
    QTest::newRow("serial number ends at the zero byte")
        << frame(SN, QByteArray("AB12\0XYZ", 8)) << QStringList{"SN:AB12"};
    QTest::newRow("serial number without zero byte")
        << frame(SN, "VT2026A0001234") << QStringList{"SN:VT2026A0001234"};
    QTest::newRow("serial number starting with zero is empty")
        << frame(SN, QByteArray("\0AB", 3)) << QStringList{"SN:"};
    QTest::newRow("serial number read as Latin-1")
        << frame(SN, bytes({'A', 0xE9, 0xFF}))
        << QStringList{QString::fromUtf8("SN:A\u00e9\u00ff")};
    QTest::newRow("serial number markup stays text")
        << frame(SN, "<b>x</b>") << QStringList{"SN:<b>x</b>"};
    QTest::newRow("checksum wraps modulo 256")
        << frame(HW, bytes({0xFF, 0x02})) << QStringList{"HW:2552"};
    // Inside a payload 0x55 is plain data; the length alone decides where the frame ends.
    QTest::newRow("payload may hold the header byte")
        << frame(HW, bytes({0x55, 0x55})) << QStringList{"HW:8585"};

    // Follows most of the damaged inputs: if it is reported, the parser has gone back to looking
    // for a header.
    const QByteArray good = frame(SN, "OK1");
    QTest::newRow("garbage before a frame")
        << bytes({0x00, 0xBD, 0x12, 0xFF}) + good << QStringList{"SN:OK1"};
    // The second 0x55 is taken as the type and dropped, so the real type byte then arrives with no
    // header before it.
    QTest::newRow("doubled header loses the frame, the next one counts")
        << QByteArray(1, char(0x55)) + frame(SN, "LOST") + good << QStringList{"SN:OK1"};
    QTest::newRow("unknown type dropped") << frame(0xBC, "XX") + good << QStringList{"SN:OK1"};
    // 0x28 would mean 39 payload bytes, one more than fits. The filler has no 0x55 in it and is
    // skipped.
    QTest::newRow("length 0x28 dropped")
        << bytes({0x55, 0xBD, 0x28}) + QByteArray(39, 'a') + good << QStringList{"SN:OK1"};
    // A length of 1 would be a checksum with no payload.
    QTest::newRow("length 0x01 dropped")
        << bytes({0x55, 0xBD, 0x01, 0x00}) + good << QStringList{"SN:OK1"};
    QTest::newRow("length 0x00 dropped")
        << bytes({0x55, 0xBD, 0x00}) + good << QStringList{"SN:OK1"};
    QTest::newRow("bad checksum then a good frame")
        << frame(SN, "BAD", 0x00) + good << QStringList{"SN:OK1"};
    // A dropped checksum byte is not looked at again, even when it is 0x55.
    QTest::newRow("wrong checksum byte 0x55 is not a header")
        << frame(SN, "BAD", 0x55) + good.mid(1) << QStringList{};
    QTest::newRow("three frames back to back")
        << frame(HW, bytes({0x14, 0x11, 0x06, 0x0F})) + frame(FW, bytes({5, 0, 2, 1})) + good
        << QStringList{"HW:2017615", "FW:1.2.05", "SN:OK1"};
    // The cut frame announces six payload bytes and has two. It takes the next four and its
    // checksum from the first five bytes of the good frame, fails, and the two bytes left hold no
    // header.
    QTest::newRow("frame cut short by a new header is not resynchronised")
        << frame(SN, "ABCDEF").left(5) + good << QStringList{};
}

void TestReplyParser::frames()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);
    ReplyParser parser;
    QCOMPARE(parseAll(parser, input), expected);
}

void TestReplyParser::payloadOfFullLength()
{
    // Length byte 0x27: 38 payload bytes, the most a frame can carry.
    QByteArray payload;
    // Letters only, since a zero byte would end the serial number early.
    for (int i = 0; i < ReplyParser::MaxPayload; ++i)
        payload.append(char('A' + i % 26));
    const QByteArray input = frame(SN, payload);
    QCOMPARE(quint8(input.at(2)), quint8(0x27));
    ReplyParser parser;
    QCOMPARE(parseAll(parser, input), QStringList{"SN:" + QString::fromLatin1(payload)});
    QCOMPARE(parser.payloadSize(), ReplyParser::MaxPayload);
}

void TestReplyParser::shortFirmwareReplyReusesEarlierPayload()
{
    // One parser for the whole test, as the payload buffer is not cleared between frames.
    ReplyParser parser;
    QCOMPARE(parseAll(parser, frame(FW, bytes({0x05, 0x00, 0x02, 0x01}))),
             QStringList{"FW:1.2.05"});
    // Two bytes overwrite p[0] and p[1]; p[2] and p[3] still hold 2 and 1.
    QCOMPARE(parseAll(parser, frame(FW, bytes({0x07, 0x08}))), QStringList{"FW:1.2.87"});
    // A serial-number frame in between leaves its bytes behind too.
    QCOMPARE(parseAll(parser, frame(SN, "abcd")), QStringList{"SN:abcd"});
    // "abcd" left 97, 98, 99 and 100; the 01 replaces only the first, which gives 100.99.98
    // followed by 1.
    QCOMPARE(parseAll(parser, frame(FW, bytes({0x01}))), QStringList{"FW:100.99.981"});
}

void TestReplyParser::frameSplitAcrossFeedsCompletes()
{
    const QByteArray input = frame(HW, bytes({0x14, 0x11, 0x06, 0x0F}));
    // The frame has 8 bytes, so the cut runs from 1, after the header alone, to 7, just before the
    // checksum. Each cut gets a new parser.
    for (int cut = 1; cut < input.size(); ++cut) {
        ReplyParser parser;
        QVERIFY(parseAll(parser, input.left(cut)).isEmpty());
        QVERIFY2(parser.insideFrame(), qPrintable(QString::number(cut)));
        QCOMPARE(parseAll(parser, input.mid(cut)), QStringList{"HW:2017615"});
        QVERIFY(!parser.insideFrame());
    }
}

// The parser needs no event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestReplyParser)
#include "tst_replyparser.moc"
