// The window on a scaled desktop. CTest runs this program at 100 %, at scale
// factors from 125 % to 200 % and at the font DPI of a Windows desktop at
// 150 % and 200 % (QT_SCALE_FACTOR, QT_FONT_DPI). At each, the window grows by
// the factor, every text of every page in every state and in both languages
// fits the widget that shows it, the separators show, and the pictures are
// drawn at the screen's density.

#include "tst_mainwindow_support.h"

#include "app/QtCompat.h"
#include "i18n/Texts.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QWindow>

#include <functional>

namespace {

const QString Chinese = QStringLiteral("中文");
const QString English = QStringLiteral("English");

// The factor Qt must turn this run's desktop into; 96 DPI is 100 %.
qreal expectedFactor()
{
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    return (scale.isEmpty() ? 1.0 : scale.toDouble()) * qgetenv("QT_FONT_DPI").toDouble() / 96.0;
}

// One text as its widget lays it out.
struct Placed
{
    QString text;
    QFont font;
    QRectF room; // where the widget lays the text out
    QRectF clip; // beyond this nothing of it is drawn
    int flags;   // alignment, and Qt::TextWordWrap when it wraps
};

// Why the text does not fit, or empty when it does. A line that does not
// wrap must fit across, and its ink must stay inside the widget up and down
// (a large title may overhang its box where it draws nothing); a wrapping
// text must fit with all its lines.
QString misfit(const Placed &p)
{
    const QFontMetricsF fm(p.font);
    const bool oneLine = !(p.flags & Qt::TextWordWrap) && !p.text.contains(QLatin1Char('\n'));
    if (!oneLine) {
        const QRectF needed = fm.boundingRect(p.room, p.flags, p.text);
        if (needed.width() <= p.room.width() && needed.height() <= p.room.height())
            return QString();
        return QStringLiteral("needs %1 x %2, has %3 x %4")
            .arg(needed.width())
            .arg(needed.height())
            .arg(p.room.width())
            .arg(p.room.height());
    }

    const qreal width = fm.horizontalAdvance(p.text);
    qreal top = p.room.top() + (p.room.height() - fm.height()) / 2;
    if (p.flags & Qt::AlignTop)
        top = p.room.top();
    else if (p.flags & Qt::AlignBottom)
        top = p.room.bottom() - fm.height();
    // The baseline lands on a whole pixel: centred on a half pixel, the glyph
    // boxes reach half a pixel further than what is drawn.
    const QRectF ink = fm.tightBoundingRect(p.text).translated(0, top + fm.ascent());
    if (width <= p.room.width() && ink.top() >= p.clip.top() - 0.5 &&
        ink.bottom() <= p.clip.bottom() + 0.5)
        return QString();
    return QStringLiteral("needs %1 across and rows %2 to %3, has %4 across and rows %5 to %6")
        .arg(width)
        .arg(ink.top())
        .arg(ink.bottom())
        .arg(p.room.width())
        .arg(p.clip.top())
        .arg(p.clip.bottom());
}

// The text a widget shows and where it lays it out; empty text for widgets
// that show none.
Placed placed(const QWidget *widget)
{
    Placed p{QString(), widget->font(), QRectF(widget->rect()), QRectF(widget->rect()),
             Qt::AlignLeft | Qt::AlignVCenter};
    if (auto *label = qobject_cast<const QLabel *>(widget)) {
        p.text = label->text();
        const int m = label->margin();
        p.room = QRectF(label->contentsRect().adjusted(m, m, -m, -m));
        p.flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    } else if (auto *button = qobject_cast<const QPushButton *>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        if (button->isFlat())
            option.features |= QStyleOptionButton::Flat;
        p.text = button->text();
        p.room =
            QRectF(button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button));
        if (!button->icon().isNull() && !p.text.isEmpty())
            p.room.setLeft(p.room.left() + button->iconSize().width() + 4);
        p.flags = Qt::AlignCenter;
    } else if (auto *combo = qobject_cast<const QComboBox *>(widget)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        option.currentText = combo->currentText();
        option.subControls = QStyle::SC_All;
        p.text = combo->currentText();
        p.room = QRectF(combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo));
    } else if (auto *edit = qobject_cast<const QLineEdit *>(widget)) {
        // The line edit's own frame and its two-pixel margin beside the text.
        const int frame =
            edit->hasFrame()
                ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit)
                : 0;
        p.text = edit->text();
        p.room = QRectF(edit->contentsRect()
                            .marginsRemoved(edit->textMargins())
                            .adjusted(frame + 2, frame, -frame - 2, -frame));
    }
    return p;
}

// Every text the window shows now that does not fit, one line each.
QStringList misfits(const QWidget &window)
{
    QStringList found;
    for (const QWidget *widget : window.findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(&window))
            continue;
        const Placed p = placed(widget);
        if (p.text.isEmpty())
            continue;
        const QString why = misfit(p);
        if (!why.isEmpty())
            found << QStringLiteral("%1 \"%2\" in %3 %4 pt: %5")
                         .arg(widget->objectName(), p.text, QFontInfo(p.font).family())
                         .arg(p.font.pointSizeF())
                         .arg(why);
    }
    return found;
}

// The icon of a button as the button draws it on its screen.
QPixmap drawnIcon(const QPushButton *button)
{
    return QtCompat::iconPixmap(button->icon(), button->iconSize(), button);
}

// Slots of the window are private; the test reaches them as Qt does.
void reached(bool invoked)
{
    if (!invoked)
        qFatal("no such slot");
}

using Scene = std::function<void(TestWindow &)>;

void click(TestWindow &window, const char *name)
{
    child<QPushButton>(window, name)->click();
}

// The status line shows one of the window's own texts.
Scene status(const char *StatusTexts::*text)
{
    return [text](TestWindow &window) {
        const QString language =
            child<QComboBox>(window, "comboBox_2")->currentIndex() == 0 ? Chinese : English;
        child<QLabel>(window, "label_message")
            ->setText(QCoreApplication::translate("MainWindow", statusTexts(language).*text));
    };
}

} // namespace

Q_DECLARE_METATYPE(Scene)

class TestMainWindowScaling : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowSize();
    void textsFit_data();
    void textsFit();
    void separatorsShow_data();
    void separatorsShow();
    void percentInOneFace();
    void picturesAtScreenDensity();

private:
    TestWindow &open(const QString &language);

    WorkingDirectory *cwd = nullptr;
    TestWindow *w = nullptr;
};

void TestMainWindowScaling::init()
{
    cwd = new WorkingDirectory;
    QVERIFY(cwd->isValid());
}

void TestMainWindowScaling::cleanup()
{
    delete w;
    w = nullptr;
    delete cwd;
    cwd = nullptr;
}

TestWindow &TestMainWindowScaling::open(const QString &language)
{
    w = shownWindow(*cwd, language);
    return *w;
}

void TestMainWindowScaling::windowSize()
{
    // 150 % must stay 150 %: rounded up to 200 % the window is taller than a 1080p screen.
    TestWindow &window = open(English);
    const qreal factor = expectedFactor();
    QVERIFY2(qFuzzyCompare(window.devicePixelRatioF(), factor),
             qPrintable(QStringLiteral("device pixel ratio %1, expected %2")
                            .arg(window.devicePixelRatioF())
                            .arg(factor)));
    QCOMPARE(window.size(), QSize(920, 600));
    QCOMPARE(window.grab().size(), (QSizeF(920, 600) * factor).toSize());
}

void TestMainWindowScaling::textsFit_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<Scene>("scene");

    // The longest identity the window shows: 21 characters of serial number.
    const Scene connected = [](TestWindow &window) {
        reached(QMetaObject::invokeMethod(&window, "ledDisplay", Q_ARG(bool, true)));
        reached(QMetaObject::invokeMethod(&window, "returnMessage_SN",
                                          Q_ARG(QString, "VT2026A00012345678901")));
        reached(QMetaObject::invokeMethod(&window, "returnMessage_SW", Q_ARG(QString, "1.2.05")));
        reached(QMetaObject::invokeMethod(&window, "returnMessage_HW", Q_ARG(QString, "2017615")));
    };
    const struct
    {
        const char *name;
        Scene scene;
    } scenes[] = {
        {"upgrade page", [](TestWindow &) {}},
        {"calibration page", [](TestWindow &window) { click(window, "pushButton_calibration"); }},
        {"help page", [](TestWindow &window) { click(window, "pushButton"); }},
        {"connected", connected},
        {"calibration at 100%",
         [](TestWindow &window) {
             click(window, "pushButton_calibration");
             reached(QMetaObject::invokeMethod(&window, "setValue_baifenbi", Q_ARG(int, 100)));
         }},
        {"file not chosen", status(&StatusTexts::fileNotSelected)},
        {"calibrating", status(&StatusTexts::calibrationRequested)},
        {"calibration completed", status(&StatusTexts::calibrationCompleted)},
        {"mechanical calibration completed", status(&StatusTexts::mechanicalCalibrationCompleted)},
        {"motor calibration completed", status(&StatusTexts::motorCalibrationCompleted)},
        {"upgrade refused", status(&StatusTexts::upgradeRefused)},
        {"invalid firmware", status(&StatusTexts::invalidFirmware)},
        {"upgrading", status(&StatusTexts::upgradeStarted)},
        {"upgrade completed", status(&StatusTexts::upgradeCompleted)},
        {"upgrade failed", status(&StatusTexts::upgradeFailed)},
        {"communication failed", status(&StatusTexts::communicationFailed)},
    };
    for (const QString &language : {Chinese, English}) {
        for (const auto &s : scenes)
            QTest::addRow("%s, %s", qPrintable(language), s.name) << language << s.scene;
    }
}

void TestMainWindowScaling::textsFit()
{
    QFETCH(QString, language);
    QFETCH(Scene, scene);
    TestWindow &window = open(language);
    scene(window);
    const QStringList found = misfits(window);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("\n"))));
}

void TestMainWindowScaling::separatorsShow_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("under the title bar") << "line";
    QTest::newRow("between the tabs") << "line_3";
    QTest::newRow("before the window buttons") << "line_4";
}

void TestMainWindowScaling::separatorsShow()
{
    // Along its whole length the line keeps its dark shade in some row (or
    // column) of the device pixels it covers.
    QFETCH(QString, name);
    TestWindow &window = open(English);
    auto *line = child<QFrame>(window, name.toLatin1().constData());
    const QImage image = window.grab().toImage();
    const qreal dpr = image.devicePixelRatioF();
    const QRect device = devicePixels(window, line, dpr);
    const QRgb dark = line->palette().color(QPalette::Dark).rgb();
    const bool horizontal = line->frameShape() == QFrame::HLine;
    const int length = horizontal ? device.width() : device.height();
    const int across = horizontal ? device.height() : device.width();
    for (int along = 1; along < length - 1; ++along) {
        bool shown = false;
        for (int i = 0; i < across && !shown; ++i) {
            const QPoint at = horizontal ? QPoint(device.left() + along, device.top() + i)
                                         : QPoint(device.left() + i, device.top() + along);
            shown = image.pixel(at) == dark;
        }
        if (!shown)
            QFAIL(qPrintable(
                QStringLiteral("no line at device pixel %1 of %2").arg(along).arg(length)));
    }
    if (horizontal)
        return;

    // Qt's shaded vertical line has one dark pixel at the top of its light
    // side. At 100 % and 200 % that is how Qt draws it; at a scale in between
    // it would be a hook of a pixel and a half, so the line is straight there.
    // Columns dark along most of the height are the line; dark pixels beside
    // them in its upper half are the hook (the lower end of the line before
    // the window buttons meets the line under the title band).
    int hook = 0;
    for (int x = device.left(); x <= device.right(); ++x) {
        int darkRows = 0;
        int darkAtTop = 0;
        for (int y = device.top(); y <= device.bottom(); ++y) {
            const bool isDark = image.pixel(x, y) == dark;
            darkRows += isDark;
            darkAtTop += isDark && y < device.top() + device.height() / 2;
        }
        if (darkRows < device.height() / 2)
            hook += darkAtTop;
    }
    const bool wholeFactor = qFuzzyCompare(dpr, qreal(qRound(dpr)));
    QCOMPARE(hook, wholeFactor ? qRound(dpr * dpr) : 0);
}

void TestMainWindowScaling::percentInOneFace()
{
    // The "0%" of the start is drawn as the same text is when a run reports
    // it, and in the face of every other percentage.
    TestWindow &window = open(English);
    auto *percent = child<QLabel>(window, "label_6");
    const QImage atStart = percent->grab().toImage();
    const QFontInfo startFace(percent->font());
    reached(QMetaObject::invokeMethod(&window, "setValue_baifenbi", Q_ARG(int, 37)));
    QCOMPARE(QFontInfo(percent->font()).family(), startFace.family());
    reached(QMetaObject::invokeMethod(&window, "setValue_baifenbi", Q_ARG(int, 0)));
    QCOMPARE(percent->grab().toImage(), atStart);
    // Where the family the layout names is missing, a sans-serif face stands in.
    QVERIFY2(percent->font().styleHint() == QFont::SansSerif, qPrintable(startFace.family()));
}

void TestMainWindowScaling::picturesAtScreenDensity()
{
    // On a dense screen each picture comes from its @2x twin, scaled to the
    // screen, not a 100 % picture blown up.
    TestWindow &window = open(English);
    const qreal factor = expectedFactor();
    for (const char *name : {"label_pic", "label_2", "label_3", "label_4"}) {
        const QPixmap shown = child<QLabel>(window, name)->pixmap(Qt::ReturnByValue);
        QVERIFY2(qFuzzyCompare(shown.devicePixelRatioF(), factor), name);
    }
    // At 200 % the twin is shown pixel for pixel.
    if (qFuzzyCompare(factor, 2.0))
        QCOMPARE(
            normalised(child<QLabel>(window, "label_pic")->pixmap(Qt::ReturnByValue).toImage()),
            normalised(QImage(QStringLiteral(":/led/images/Artboard 2 Copy@2x.png"))));
    click(window, "pushButton_calibration");
    QVERIFY(qFuzzyCompare(
        child<QLabel>(window, "label_10")->pixmap(Qt::ReturnByValue).devicePixelRatioF(), factor));
    // Icons keep the size they have at 100 %.
    const struct
    {
        const char *name;
        QSize size;
    } icons[] = {{"pushButton_min", {35, 35}},
                 {"pushButton_close", {35, 35}},
                 {"pushButton", {26, 26}},
                 {"pushButton_selectfile", {6, 10}}};
    for (const auto &row : icons) {
        auto *button = child<QPushButton>(window, row.name);
        const QPixmap drawn = drawnIcon(button);
        QVERIFY2(qFuzzyCompare(drawn.devicePixelRatioF(), factor), row.name);
        const QSizeF logical = QSizeF(drawn.size()) / factor;
        QVERIFY2(qAbs(logical.width() - row.size.width()) < 1 &&
                     qAbs(logical.height() - row.size.height()) < 1,
                 row.name);
    }
}

WINDOW_TEST_MAIN(TestMainWindowScaling)
#include "tst_mainwindow_scaling.moc"
