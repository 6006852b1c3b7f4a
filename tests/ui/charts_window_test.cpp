#include "app/Program.h"
#include "history/History.h"
#include "support/TempIni.h"
#include "trend/EventLog.h"
#include "trend/TrendRecorder.h"
#include "ui/main/RowControl.h"
#include "ui/main/TForm1.h"
#include "ui/main/TFormSolo.h"
#include "ui/settings/TFormCharts.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCategoryAxis>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QValueAxis>
#include <gtest/gtest.h>
#include <iostream>

using namespace Qt::Literals::StringLiterals;
using namespace kvu;
using kvu::test::Units;

namespace {

constexpr qint64 kMin = 60 * 1000;
constexpr qint64 kDay = 24 * 60 * kMin;

class ChartsWindowTest : public ::testing::Test
{
protected:
    TForm1 &open(const QByteArray &ini)
    {
        kvu::test::writeFile(dir.filePath(u"klimavox_kvu.ini"_s), ini);
        clock.set(QDateTime(QDate(2026, 3, 10), QTime(12, 0, 0)));
        p = std::make_unique<Program>(clock, dir.path());
        p->setDiskQuery([](const QString &) { return DiskSpace{true, kMinFreeDiskBytes, 0, {}}; });
        form = std::make_unique<TForm1>(*p);
        // The program's start line is in the file before any chart reads it, not a second later.
        EXPECT_TRUE(p->events().flush());
        return *form;
    }
    void TearDown() override
    {
        if (p)
            p->FormClose();
    }
    qint64 now() const { return clock.now().toMSecsSinceEpoch(); }

    // Two units over the last two days at 2 minutes: unit 1 with humidity, silent for an hour in the
    // middle and in alarm for 20 minutes; unit 2 without a humidity sensor.
    void record()
    {
        TrendStore store(p->trend().filePath());
        ASSERT_TRUE(store.open());
        std::vector<TrendSample> rows;
        for (qint64 t = now() - 2 * kDay; t <= now() - 2 * kMin; t += 2 * kMin) {
            const qint64 fromEnd = now() - t;
            const bool silent = fromEnd > 10 * 60 * kMin && fromEnd < 11 * 60 * kMin;
            const bool alarm = fromEnd > 5 * 60 * kMin && fromEnd <= 5 * 60 * kMin + 20 * kMin;
            const int wave = int((t / (2 * kMin)) % 7);
            if (!silent)
                rows.push_back({t, 1, 19 + wave, 22, 40 + wave, 3, true, alarm});
            rows.push_back({t, 2, 16 + wave / 2, 18, std::nullopt, 2, true, false});
        }
        ASSERT_TRUE(store.append(rows));
    }

    // Unit 1 over the last six hours at 2 minutes, silent from 4 to 2 hours ago but for one lone sample
    // 3 hours ago; temperature 20, 21, 22 in turn, the set-point and the speed stepping up an hour ago.
    void recordShapes()
    {
        TrendStore store(p->trend().filePath());
        ASSERT_TRUE(store.open());
        std::vector<TrendSample> rows;
        const auto add = [&](qint64 t, int i) {
            const bool late = t >= now() - 60 * kMin;
            rows.push_back({t, 1, 20 + i % 3, late ? 24 : 22, 40, late ? 3 : 2, true, false});
        };
        for (int i = 0; i < 60; ++i)
            add(now() - 6 * 60 * kMin + i * 2 * kMin, i);
        add(now() - 3 * 60 * kMin, 1);
        for (int i = 0; i < 60; ++i)
            add(now() - 2 * 60 * kMin + i * 2 * kMin, i);
        ASSERT_TRUE(store.append(rows));
    }

    TFormCharts *charts()
    {
        TFormCharts *w = form->formCharts();
        if (w && w->loading()) {
            QSignalSpy loaded(w, &TFormCharts::loaded);
            EXPECT_TRUE(loaded.wait(5000));
        }
        return w;
    }

    // Answers the next file dialog with a path in the temporary folder.
    void answerFileDialog(const QString &name)
    {
        QTimer::singleShot(0, [name, this] {
            auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            d->selectFile(dir.filePath(name));
            static_cast<QDialog *>(d)->accept();
        });
    }

    QTemporaryDir dir;
    FakeClock clock;
    std::unique_ptr<Program> p;
    std::unique_ptr<TForm1> form;
};

TEST_F(ChartsWindowTest, OpensFromTheServiceMenuWithGapsAlarmsAndCurvesReducedToTheScreen)
{
    TForm1 &f = open(Units(2, "IsSaveGraph=1\n"));
    f.show();
    record();

    QAction *item = nullptr;
    for (QAction *a : f.MenuServ()->actions()) {
        if (a->text() == u"Графики"_s)
            item = a;
    }
    ASSERT_NE(item, nullptr);
    item->trigger();
    TFormCharts *w = charts();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->windowTitle(), u"Графики"_s);
    EXPECT_EQ(w->unit(), 0);
    EXPECT_EQ(w->range(), TrendRange::Day);

    // A day of two units, the silent hour left out.
    EXPECT_EQ(w->data().size(), std::size_t(720 + 720 - 29));
    EXPECT_EQ(w->view(), (TrendSpan{now() - kDay, now()}));
    EXPECT_EQ(w->drawnSegments(1, TrendMeasure::Temper), 2);
    EXPECT_EQ(w->drawnSegments(2, TrendMeasure::Temper), 1);
    EXPECT_EQ(w->drawnSegments(2, TrendMeasure::Humidity), 0);
    EXPECT_EQ(w->drawnSegments(1, TrendMeasure::Humidity), 2);
    EXPECT_TRUE(w->statusLabel()->text().startsWith(u"Значений: 1411; последнее: 10.03.2026 11:58"_s))
        << w->statusLabel()->text().toStdString();

    // The week is read as hourly rollups: each hour's lowest and highest value at most.
    w->setRange(TrendRange::Week);
    w = charts();
    EXPECT_EQ(w->data().resolution(), TrendResolution::Hour);
    ASSERT_NE(w->data().unit(2), nullptr);
    const std::size_t hours = w->data().unit(2)->rollups.size();
    EXPECT_GE(hours, 48u); // two days of the seven
    EXPECT_LE(hours, 50u);
    EXPECT_LE(w->drawnPoints(2, TrendMeasure::Temper), int(2 * hours));
    EXPECT_GT(w->drawnPoints(2, TrendMeasure::Temper), int(hours / 2));

    // Hiding a value takes its curves away.
    w->findChild<QCheckBox *>(u"CB_speed"_s)->click();
    QApplication::processEvents();
    EXPECT_EQ(w->drawnSegments(1, TrendMeasure::Speed), 0);
    // The silent hour fell into two hours that have samples: no hour is missing at this resolution.
    EXPECT_EQ(w->drawnSegments(1, TrendMeasure::Temper), 1);

    if (const QString shots = qEnvironmentVariable("KVU_SHOTS"); !shots.isEmpty()) {
        w->findChild<QCheckBox *>(u"CB_speed"_s)->click();
        w->setRange(TrendRange::Day);
        w = charts();
        w->setCursorTime(now() - 5 * 60 * kMin - 10 * kMin);
        QApplication::processEvents();
        w->grab().save(shots + u"/charts-all.png"_s);
        w->setUnit(1);
        w = charts();
        w->zoom(0.5);
        QApplication::processEvents();
        w->grab().save(shots + u"/charts-zoomed.png"_s);
        w->showWhole();
        QApplication::processEvents();
        w->setCursorTime(now() - 5 * 60 * kMin - 10 * kMin);
        QApplication::processEvents();
        w->grab().save(shots + u"/charts.png"_s);
    }
}

TEST_F(ChartsWindowTest, KeyboardAndMouseZoomMoveAndShowTheValuesUnderTheCursor)
{
    TForm1 &f = open(Units(2));
    f.show();
    record();
    f.showCharts(1);
    TFormCharts *w = charts();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->unitBox()->currentData().toInt(), 1);
    const TrendSpan day{now() - kDay, now()};
    ASSERT_EQ(w->view(), day);
    TrendChartView *v = w->chartView();
    v->setFocus();

    // Keys: closer around the middle, back a quarter, and the whole period again; no further out.
    QTest::keyClick(v, Qt::Key_Plus);
    EXPECT_EQ(w->view(), (TrendSpan{now() - kDay * 3 / 4, now() - kDay / 4}));
    QTest::keyClick(v, Qt::Key_Left);
    EXPECT_EQ(w->view(), (TrendSpan{now() - kDay * 7 / 8, now() - kDay * 3 / 8}));
    QTest::keyClick(v, Qt::Key_End);
    EXPECT_EQ(w->view(), (TrendSpan{now() - kDay / 2, now()}));
    QTest::keyClick(v, Qt::Key_Home);
    EXPECT_EQ(w->view(), day);
    QTest::keyClick(v, Qt::Key_Minus);
    EXPECT_EQ(w->view(), day);
    QApplication::processEvents();

    // The wheel zooms around the pointer: the time under it stays under it.
    const QRectF plot = v->chart()->plotArea();
    const QPointF at(plot.left() + plot.width() / 4, plot.center().y());
    const qint64 under = v->timeAt(at.x());
    QWheelEvent wheel(at, v->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(v->viewport(), &wheel);
    EXPECT_EQ(w->view().width(), qint64(double(kDay) * 0.8));
    QApplication::processEvents();
    EXPECT_LE(std::llabs(v->timeAt(at.x()) - under), 60 * 1000);

    // Dragging to the left shows later times; a double click the whole period.
    const TrendSpan before = w->view();
    const QPointF to = at - QPointF(plot.width() / 10, 0);
    QTest::mousePress(v->viewport(), Qt::LeftButton, {}, at.toPoint());
    QTest::mouseMove(v->viewport(), to.toPoint());
    QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, to.toPoint());
    EXPECT_NEAR(double(w->view().from - before.from), double(before.width()) / 10,
                double(before.width()) / 100);
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, at.toPoint());
    EXPECT_EQ(w->view(), day);

    // Shift+arrows step the cursor from sample to sample, with the values below the chart.
    QTest::keyClick(v, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(v, Qt::Key_Left, Qt::ShiftModifier);
    const QString last2 = w->valueLabel()->text();
    // The program's start at 12:00 is a few pixels away.
    EXPECT_TRUE(last2.startsWith(u"10.03.2026 11:56:00  (Программа: Старт прогр.)\n№1: температура "_s))
        << last2.toStdString();
    EXPECT_TRUE(last2.contains(u"влажность"_s));
    // The mouse over the alarm shows it, and its end 8 minutes later (a few pixels at a day's width).
    w->setCursorTime(now() - 5 * 60 * kMin - 8 * kMin);
    EXPECT_TRUE(w->valueLabel()->text().startsWith(u"10.03.2026 06:52:00  (№1: Авария снята)\n"_s))
        << w->valueLabel()->text().toStdString();
    EXPECT_TRUE(w->valueLabel()->text().endsWith(u", авария"_s));
    // Over the silent hour there is nothing to show.
    w->setCursorTime(now() - 10 * 60 * kMin - 30 * kMin);
    EXPECT_TRUE(w->valueLabel()->text().endsWith(u"№1: нет данных"_s))
        << w->valueLabel()->text().toStdString();

    QTest::keyClick(v, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(ChartsWindowTest, RoundTimeMarksStepsLoneSamplesFittedScaleAndLegend)
{
    TForm1 &f = open(Units(1));
    f.show();
    recordShapes();
    f.showCharts(1);
    TFormCharts *w = charts();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->view(), (TrendSpan{now() - kDay, now()}));

    // Marks on round hours; the date at midnight and on the first one.
    const QStringList labels = w->timeAxis()->categoriesLabels();
    ASSERT_GE(labels.size(), 4);
    EXPECT_TRUE(labels.first().contains(u"<br>09.03.2026"_s)) << labels.first().toStdString();
    int midnights = 0;
    for (const QString &l : labels) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(w->timeAxis()->endValue(l)));
        EXPECT_EQ(at.time().minute(), 0) << l.toStdString();
        if (at.time().hour() == 0) {
            ++midnights;
            EXPECT_TRUE(l.startsWith(u"00:00<br>10.03.2026"_s)) << l.toStdString();
        }
    }
    EXPECT_EQ(midnights, 1);

    // Set-point and speed jump, temperature and humidity are lines; the lone sample is a marker.
    EXPECT_TRUE(w->drawnAsSteps(1, TrendMeasure::Target));
    EXPECT_TRUE(w->drawnAsSteps(1, TrendMeasure::Speed));
    EXPECT_FALSE(w->drawnAsSteps(1, TrendMeasure::Temper));
    EXPECT_EQ(w->drawnSegments(1, TrendMeasure::Temper), 2);
    EXPECT_EQ(w->drawnMarkers(1, TrendMeasure::Temper), 1);
    EXPECT_EQ(w->drawnMarkers(1, TrendMeasure::Humidity), 1);

    // The legend's figures over the view.
    const QString legend = w->legendLabel()->text();
    EXPECT_TRUE(legend.contains(u"мин 22 · макс 24 · ср. 22,5 · посл. 24"_s))
        << legend.toStdString(); // set-point
    EXPECT_TRUE(legend.contains(u"мин 20 · макс 22 · ср. 21 · посл. 22"_s)) << legend.toStdString();
    EXPECT_TRUE(w->legendLabel()->accessibleDescription().contains(
        u"№1, Температура: минимум 20, максимум 22, среднее 21, последнее 22"_s))
        << w->legendLabel()->accessibleDescription().toStdString();

    // The scale fits the visible curves with a margin: without the set-point, the temperature alone.
    EXPECT_GT(w->temperAxis()->max(), 24);
    w->setMeasureShown(TrendMeasure::Target, false);
    QApplication::processEvents();
    EXPECT_LT(w->temperAxis()->min(), 20);
    EXPECT_GT(w->temperAxis()->max(), 22);
    EXPECT_LE(w->temperAxis()->max() - w->temperAxis()->min(), 4);

    // Fixed by hand, and fitted again when let go.
    auto *manual = w->findChild<QCheckBox *>(u"CB_manualScale"_s);
    auto *low = w->findChild<QDoubleSpinBox *>(u"SB_scaleLow"_s);
    auto *high = w->findChild<QDoubleSpinBox *>(u"SB_scaleHigh"_s);
    ASSERT_TRUE(manual && low && high);
    EXPECT_FALSE(low->isEnabled());
    manual->click();
    EXPECT_TRUE(low->isEnabled());
    low->setValue(10);
    high->setValue(35);
    QApplication::processEvents();
    EXPECT_EQ(w->temperAxis()->min(), 10);
    EXPECT_EQ(w->temperAxis()->max(), 35);
    // A low end typed above the high one leaves the fields and the scale as they are until it makes sense.
    low->setValue(40);
    QApplication::processEvents();
    EXPECT_EQ(low->value(), 40);
    EXPECT_EQ(w->temperAxis()->max(), 35);
    high->setValue(50);
    QApplication::processEvents();
    EXPECT_EQ(w->temperAxis()->min(), 40);
    EXPECT_EQ(w->temperAxis()->max(), 50);
    manual->click();
    QApplication::processEvents();
    EXPECT_LE(w->temperAxis()->max() - w->temperAxis()->min(), 4);
}

TEST_F(ChartsWindowTest, AbsoluteRangePreviousAndNextPeriodsAndTheEdgeFollowingNow)
{
    TForm1 &f = open(Units(2));
    f.show();
    record();
    f.showCharts(1);
    TFormCharts *w = charts();
    ASSERT_NE(w, nullptr);
    auto *prev = w->findChild<QPushButton *>(u"B_prev"_s);
    auto *next = w->findChild<QPushButton *>(u"B_next"_s);
    EXPECT_FALSE(next->isEnabled());

    // The day before, read from the file, with its span in the date fields.
    prev->click();
    w = charts();
    const TrendSpan dayBefore{now() - 2 * kDay, now() - kDay};
    EXPECT_EQ(w->absoluteRange(), dayBefore);
    EXPECT_EQ(w->view(), dayBefore);
    EXPECT_EQ(w->rangeBox()->currentText(), u"Интервал"_s);
    EXPECT_EQ(w->fromEdit()->dateTime(), QDateTime(QDate(2026, 3, 8), QTime(12, 0)));
    EXPECT_EQ(w->toEdit()->dateTime(), QDateTime(QDate(2026, 3, 9), QTime(12, 0)));
    EXPECT_TRUE(w->fromEdit()->calendarPopup());
    EXPECT_EQ(w->fromEdit()->calendarWidget()->locale().monthName(3), u"марта"_s);
    EXPECT_EQ(w->data().extent().from, now() - 2 * kDay);
    EXPECT_LE(w->data().extent().to, now() - kDay);
    EXPECT_TRUE(next->isEnabled());
    // Forward again reaches now: the day back from now, which follows new samples.
    next->click();
    w = charts();
    EXPECT_FALSE(w->absoluteRange());
    EXPECT_EQ(w->range(), TrendRange::Day);
    EXPECT_EQ(w->view(), (TrendSpan{now() - kDay, now()}));

    // A span typed into the fields, shown on Enter.
    w->fromEdit()->setDateTime(QDateTime(QDate(2026, 3, 9), QTime(6, 0)));
    w->toEdit()->setDateTime(QDateTime(QDate(2026, 3, 9), QTime(7, 30)));
    w->toEdit()->setFocus();
    QTest::keyClick(w->toEdit(), Qt::Key_Return);
    w = charts();
    EXPECT_TRUE(w->isVisible());
    const TrendSpan typed{QDateTime(QDate(2026, 3, 9), QTime(6, 0)).toMSecsSinceEpoch(),
                          QDateTime(QDate(2026, 3, 9), QTime(7, 30)).toMSecsSinceEpoch()};
    EXPECT_EQ(w->view(), typed);
    EXPECT_EQ(w->data().size(), std::size_t(46));

    // Back to the last day; then three silent hours: the edge moves to now over an empty stretch.
    w->setRange(TrendRange::Day);
    w = charts();
    EXPECT_EQ(w->chartView()->silence().width(), 0);
    clock.set(clock.now().addSecs(3 * 3600));
    w->followNow();
    QApplication::processEvents();
    EXPECT_EQ(w->view(), (TrendSpan{now() - kDay, now()}));
    EXPECT_EQ(w->chartView()->silence(), (TrendSpan{now() - 3 * 60 * kMin - 2 * kMin, now()}));
    EXPECT_EQ(w->chartView()->timeAt(w->chartView()->chart()->plotArea().right()), now());
}

TEST_F(ChartsWindowTest, EventsAreMarkedOnTheTimeAxisWithTheirTextUnderThePointer)
{
    TForm1 &f = open(Units(2));
    f.show();
    record();
    f.showCharts(1);
    TFormCharts *w = charts();
    ASSERT_NE(w, nullptr);
    const qint64 raised = now() - 5 * 60 * kMin - 20 * kMin;
    w->setEvents({
        {now() - 2 * kDay - kMin, 1, EventKind::ModeChange, u"Режим: зима"_s}, // outside the day
        {raised, 1, EventKind::AlarmRaised, u"Авария: перегрев"_s},
        {now() - 8 * 60 * kMin, 2, EventKind::PowerOff, u"Выключена"_s}, // another unit
        {now() - 20 * 60 * kMin, 0, EventKind::ProgramStart, u"Запуск программы"_s},
    });
    QApplication::processEvents();
    TrendChartView *v = w->chartView();
    // The alarm's end is read from the samples.
    ASSERT_EQ(v->events().size(), 3u);
    EXPECT_EQ(v->events()[0].kind, EventKind::ProgramStart);
    EXPECT_EQ(v->events()[1].kind, EventKind::AlarmRaised);
    EXPECT_EQ(v->events()[2].kind, EventKind::AlarmCleared);
    EXPECT_EQ(v->events()[2].ms, now() - 5 * 60 * kMin);

    // The pointer over the alarm's marker shows its time, unit and text.
    const QRectF plot = v->chart()->plotArea();
    const QPointF at(v->xOf(raised), plot.bottom() - 8);
    const QString text = v->eventTextAt(at);
    EXPECT_EQ(text, u"10.03.2026 06:40:00  №1: Авария: перегрев"_s) << text.toStdString();
    EXPECT_TRUE(v->eventTextAt(QPointF(at.x(), plot.top() + 20)).isEmpty()); // above the band
    EXPECT_TRUE(v->eventTextAt(QPointF(at.x() + 40, at.y())).isEmpty());
    QTest::mouseMove(v->viewport(), at.toPoint());
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), text, 2000);

    // The keys that step the cursor tell the event there too.
    w->setCursorTime(raised);
    EXPECT_TRUE(w->valueLabel()->text().startsWith(u"10.03.2026 06:40:00  (№1: Авария: перегрев)\n"_s))
        << w->valueLabel()->text().toStdString();

    // Many events on one spot: the note names the first ten and counts the rest.
    std::vector<ChartEvent> many(30, ChartEvent{raised, 1, EventKind::ModeChange, u"Режим"_s});
    w->setEvents(many);
    QApplication::processEvents();
    const QStringList manyLines = w->chartView()->eventTextAt(at).split(u'\n');
    ASSERT_EQ(manyLines.size(), 11);
    EXPECT_EQ(manyLines.last(), u"… и ещё 20"_s);

    // All units: the other unit's power-off too.
    w->setUnit(0);
    w = charts();
    w->setEvents({{now() - 8 * 60 * kMin, 2, EventKind::PowerOff, u"Выключена"_s},
                  {raised, 1, EventKind::AlarmRaised, u"Авария: перегрев"_s},
                  {now() - 20 * 60 * kMin, 0, EventKind::ProgramStart, u"Запуск программы"_s}});
    QApplication::processEvents();
    EXPECT_EQ(w->chartView()->events().size(), 4u);

    // From a history row: the unit at that moment, a day around it, the cursor on it.
    const qint64 moment = now() - 30 * 60 * kMin;
    w->hide();
    w->showChartsAt(2, moment);
    w = charts();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->unit(), 2);
    EXPECT_EQ(w->view(), (TrendSpan{moment - kDay / 2, moment + kDay / 2}));
    EXPECT_TRUE(w->valueLabel()->text().startsWith(u"09.03.2026 06:00:00\n№2: температура"_s))
        << w->valueLabel()->text().toStdString();
    // Opened from a menu again, the window shows the period up to now.
    f.showCharts(2);
    w = charts();
    EXPECT_FALSE(w->absoluteRange());
    EXPECT_EQ(w->view(), (TrendSpan{now() - kDay, now()}));
    // A moment of the last hours shows the last day, which follows new samples.
    w->showChartsAt(1, now() - 60 * kMin);
    w = charts();
    EXPECT_FALSE(w->absoluteRange());
    EXPECT_EQ(w->view(), (TrendSpan{now() - kDay, now()}));
}

TEST_F(ChartsWindowTest, HistoryLinesBecomeMarkersOfTheirUnitAndAlarmEndsComeFromTheSamples)
{
    TForm1 &f = open(Units(2));
    f.show();
    record();
    const qint64 start = now(); // the program's start line
    // Lines written by the program's history code at past moments.
    History &h = p->history();
    const auto at = [&](qint64 ms) {
        clock.set(QDateTime::fromMSecsSinceEpoch(ms));
    };
    const qint64 raised = start - 5 * 60 * kMin - 20 * kMin;
    at(raised);
    p->u.CodeErrorAHU[1] = 0x21;
    p->u.MsgAHU[1] = u"Пожарная тревога; стоп"_s;
    h.ComposeHistoryMsg(1, 1, u"Авария"_s, true);
    at(start - 8 * 60 * kMin);
    h.ComposeHistoryMsg(2, 3, u"Отключено"_s, false);
    at(start - 3 * 60 * kMin);
    h.ComposeHistoryMsg(1, 101, u"Связь установл."_s, false); // not a chart event
    at(start);
    ASSERT_TRUE(p->events().flush());

    f.showCharts(1);
    TFormCharts *w = charts();
    ASSERT_NE(w, nullptr);
    const auto kinds = [&] {
        QStringList out;
        for (const ChartEvent &e : w->chartView()->events())
            out << u"%1 %2 %3"_s.arg(QDateTime::fromMSecsSinceEpoch(e.ms).toString(u"HH:mm"_s))
                       .arg(e.unit)
                       .arg(int(e.kind));
        return out.join(u", "_s);
    };
    // Unit 1: its alarm, its end from the samples, the program's start; not unit 2's power-off.
    EXPECT_EQ(kinds(), u"06:40 1 0, 07:00 1 1, 12:00 0 5"_s);
    EXPECT_EQ(w->chartView()->events()[0].text, u"10.03.2026 06:40:00  №1: Авария"_s);
    // Ctrl+→ and Ctrl+← put the cursor on the markers, and the value line names their events.
    const auto firstLine = [&] {
        return w->valueLabel()->text().section(u'\n', 0, 0);
    };
    QTest::keyClick(w->chartView(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(firstLine(), u"10.03.2026 06:40:00  (№1: Авария)"_s);
    QTest::keyClick(w->chartView(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(firstLine(), u"10.03.2026 07:00:00  (№1: Авария снята)"_s);
    QTest::keyClick(w->chartView(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_TRUE(firstLine().startsWith(u"10.03.2026 06:40:00"_s)) << firstLine().toStdString();
    EXPECT_TRUE(w->chartView()->accessibleDescription().contains(u"событий: 3"_s))
        << w->chartView()->accessibleDescription().toStdString();

    // Unit 2: its power-off and the program's start.
    w->setUnit(2);
    w = charts();
    EXPECT_EQ(kinds(), u"04:00 2 4, 12:00 0 5"_s);

    // Hourly rollups over a week: the alarm's hour ends at 07:00, the next hour has none.
    w->setUnit(1);
    w->setRange(TrendRange::Week);
    w = charts();
    ASSERT_EQ(w->data().resolution(), TrendResolution::Hour);
    EXPECT_EQ(kinds(), u"06:40 1 0, 07:00 1 1, 12:00 0 5"_s);

    // A line written while the window is open shows without reading the span again.
    w->setRange(TrendRange::Day);
    w = charts();
    clock.set(QDateTime::fromMSecsSinceEpoch(start + kMin));
    h.ComposeHistoryMsg(1, 3, u"Включено"_s, false);
    h.ComposeHistoryMsg(2, 3, u"Включено"_s, false); // another unit
    p->events().flush();
    w->followNow();
    QTRY_COMPARE_WITH_TIMEOUT(kinds(), u"06:40 1 0, 07:00 1 1, 12:00 0 5, 12:01 1 3"_s, 5000);
    EXPECT_FALSE(w->loading());
}

TEST(TrendAlarmClearings, FromSamplesAndFromRollups)
{
    constexpr qint64 kHour = 60 * kMin;
    const auto sample = [](qint64 t, bool alarm) {
        return TrendSample{t, 1, 20, 22, 40, 2, true, alarm, kMin};
    };
    TrendChartData d;
    // Cleared at 3, raised again at 5 and still on when the unit falls silent after 6, raised at 20
    // and on at the end.
    std::vector<TrendSample> rows;
    for (int i : {0, 1, 2, 3, 4, 5, 6, 20, 21})
        rows.push_back(sample(i * kMin, i == 1 || i == 2 || i >= 5));
    d.set(rows, kMin);
    EXPECT_EQ(d.alarmClearings(1), std::vector<qint64>{3 * kMin});
    EXPECT_TRUE(d.alarmClearings(2).empty());

    // Hours with alarms: 1-2 followed by a quiet hour 3; 5 followed by nothing until 7; 9 the last.
    std::vector<TrendRollup> hours;
    for (int i : {0, 1, 2, 3, 5, 7, 9}) {
        TrendRollup r;
        r.startMs = i * kHour;
        r.endMs = (i + 1) * kHour;
        r.unit = 1;
        r.count = 60;
        r.alarmCount = (i == 1 || i == 2 || i == 5 || i == 9) ? 10 : 0;
        hours.push_back(r);
    }
    d.setRollups(hours, TrendResolution::Hour);
    EXPECT_EQ(d.alarmClearings(1), std::vector<qint64>{3 * kHour});
    // Days: a mark at midnight would be hours after the alarm's end.
    for (TrendRollup &r : hours) {
        r.startMs *= 24;
        r.endMs *= 24;
    }
    d.setRollups(hours, TrendResolution::Day);
    EXPECT_TRUE(d.alarmClearings(1).empty());
}

// Alarms raised and power switched, as the samples tell them, for the pictures; the window itself
// marks where alarms end.
std::vector<ChartEvent> eventsOf(const TrendChartData &data)
{
    std::vector<ChartEvent> out;
    for (const TrendUnitSeries &u : data.units()) {
        for (std::size_t i = 1; i < u.samples.size(); ++i) {
            const TrendSample &a = u.samples[i - 1];
            const TrendSample &b = u.samples[i];
            if (!a.alarm && b.alarm)
                out.push_back({b.timeMs, u.unit, EventKind::AlarmRaised, u"Авария: перегрев калорифера"_s});
            if (a.on != b.on)
                out.push_back({b.timeMs, u.unit, b.on ? EventKind::PowerOn : EventKind::PowerOff,
                               b.on ? u"Включена по расписанию"_s : u"Выключена по расписанию"_s});
        }
    }
    return out;
}

TEST_F(ChartsWindowTest, PicturesOfADayAMonthAndAYear)
{
    const QString shots = qEnvironmentVariable("KVU_SHOTS");
    if (shots.isEmpty())
        GTEST_SKIP() << "KVU_SHOTS names the folder the pictures go to";
    TForm1 &f = open(Units(3, "NameAHU1=Приток цех 1\nNameAHU2=Офис\nNameAHU3=Склад\n"));
    f.show();
    QProcess fill;
    fill.start(QStringLiteral(KVU_TREND_FILL), {u"--db"_s, p->trend().filePath(), u"--units"_s, u"3"_s,
                                                u"--days"_s, u"365"_s, u"--interval"_s, u"10"_s, u"--end"_s,
                                                clock.now().addSecs(-120).toString(u"yyyy-MM-ddTHH:mm"_s)});
    ASSERT_TRUE(fill.waitForFinished(120000));
    ASSERT_EQ(fill.exitCode(), 0) << fill.readAllStandardOutput().toStdString();

    f.showCharts(1);
    TFormCharts *w = charts();
    ASSERT_NE(w, nullptr);
    w->resize(1180, 720);
    w->setEvents(eventsOf(w->data()));
    QApplication::processEvents();
    w->setCursorTime(now() - 4 * 60 * kMin);
    QApplication::processEvents();
    w->grab().save(shots + u"/charts-day.png"_s);

    // A month of one unit without the fan speed; a year of all units' temperatures.
    w->setMeasureShown(TrendMeasure::Speed, false);
    w->setAbsoluteRange({now() - 30 * kDay, now()});
    w = charts();
    w->setEvents({});
    QApplication::processEvents();
    w->grab().save(shots + u"/charts-month.png"_s);

    w->setMeasureShown(TrendMeasure::Target, false);
    w->setMeasureShown(TrendMeasure::Humidity, false);
    w->setUnit(0);
    w = charts();
    w->setRange(TrendRange::All);
    w = charts();
    QApplication::processEvents();
    EXPECT_GT(w->view().width(), 360 * kDay);
    w->grab().save(shots + u"/charts-year.png"_s);
}

TEST_F(ChartsWindowTest, NewSamplesShowAtOnceAndTheViewFollowsThemUnlessMovedAway)
{
    TForm1 &f = open(Units(2));
    f.show();
    record();
    f.showCharts(0);
    // A sample recorded while the file is being read is not lost.
    ASSERT_TRUE(form->formCharts()->loading());
    f.trendsRecorded({{now(), 2, 17, 18, std::nullopt, 2, true, false}});
    TFormCharts *w = charts();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->data().unit(2)->samples.back().timeMs, now());
    const std::size_t before = w->data().size();

    clock.set(clock.now().addSecs(120));
    f.trendsRecorded(
        {{now(), 1, 30, 22, 50, 4, true, false}, {now(), 2, 17, 18, std::nullopt, 2, true, false}});
    EXPECT_EQ(w->data().size(), before + 2 - 1 - 1); // the oldest of each unit left the day
    EXPECT_EQ(w->view(), (TrendSpan{now() - kDay, now()}));
    EXPECT_TRUE(w->statusLabel()->text().endsWith(u"последнее: 10.03.2026 12:02"_s));
    QApplication::processEvents();
    EXPECT_EQ(w->chartView()->timeAt(w->chartView()->chart()->plotArea().right()), now());

    // Looking at the morning, the view stays there.
    w->zoom(0.25);
    w->pan(-1.0);
    const TrendSpan looking = w->view();
    clock.set(clock.now().addSecs(120));
    f.trendsRecorded({{now(), 1, 30, 22, 50, 4, true, false}});
    EXPECT_EQ(w->view(), looking);
    EXPECT_EQ(w->data().unit(1)->samples.back().timeMs, now());

    // A window showing one unit takes only that unit's samples.
    w->setUnit(2);
    w = charts();
    const std::size_t unit2 = w->data().size();
    clock.set(clock.now().addSecs(120));
    f.trendsRecorded({{now(), 1, 30, 22, 50, 4, true, false}});
    EXPECT_EQ(w->data().size(), unit2);
}

TEST_F(ChartsWindowTest, ExportsWhatIsShownAsCsvAndPng)
{
    TForm1 &f = open(Units(2));
    f.show();
    record();
    f.showCharts(1);
    TFormCharts *w = charts();
    ASSERT_NE(w, nullptr);
    w->setRange(TrendRange::Hour);
    w = charts();
    p->u.NameAHU[1] = u"Приток"_s;
    QSignalSpy exported(w, &TFormCharts::exported);

    answerFileDialog(u"часть.csv"_s);
    w->findChild<QPushButton *>(u"B_csv"_s)->click();
    ASSERT_EQ(exported.size(), 1);
    const QByteArray csv = kvu::test::readFile(dir.filePath(u"часть.csv"_s));
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    EXPECT_EQ(lines.first(),
              u"Время;Вентустановка;Название;Температура, °C;Уставка, °C;Влажность, %;Скорость;"
              u"Работа;Авария"_s);
    EXPECT_EQ(lines.size(), 1 + 30); // an hour at two minutes, unit 1 only
    const QDateTime last = QDateTime::fromMSecsSinceEpoch(now() - 2 * kMin);
    const int offset = last.offsetFromUtc() / 60;
    const QString iso =
        last.toString(u"yyyy-MM-ddTHH:mm:ss"_s) + u"%1%2:%3"_s.arg(offset < 0 ? u"-"_s : u"+"_s)
                                                      .arg(std::abs(offset) / 60, 2, 10, QChar(u'0'))
                                                      .arg(std::abs(offset) % 60, 2, 10, QChar(u'0'));
    EXPECT_TRUE(lines.last().startsWith(iso + u";1;Приток;"_s)) << lines.last().toStdString();
    EXPECT_TRUE(lines.last().endsWith(u";3;вкл;нет"_s)) << lines.last().toStdString();

    // The picture carries a title with the unit and the span above the chart, and the legend below it.
    answerFileDialog(u"график.png"_s);
    w->findChild<QPushButton *>(u"B_png"_s)->click();
    ASSERT_EQ(exported.size(), 2);
    const QImage png(dir.filePath(u"график.png"_s));
    const qreal ratio = w->chartView()->devicePixelRatio();
    EXPECT_EQ(png.width(), int(w->chartView()->width() * ratio));
    EXPECT_GE(png.height(), int((w->chartView()->height() + w->legendLabel()->height() + 40) * ratio));
    int titleInk = 0;
    for (int x = 0; x < png.width(); ++x) {
        for (int y = int(10 * ratio); y < int(30 * ratio); ++y)
            titleInk += png.pixelColor(x, y).lightness() > 200 ? 1 : 0;
    }
    EXPECT_GT(titleInk, 200);

    // A file that cannot be written is said so, and nothing is reported as saved.
    QString error;
    EXPECT_FALSE(w->saveCsv(dir.filePath(u"нет/такой/папки.csv"_s), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ChartsWindowTest, CsvOfSummariesHoldsTheSamplesOrSaysItHoldsSummaries)
{
    TForm1 &f = open(Units(2));
    f.show();
    record();
    {
        // From 20 to 10 days ago only hourly summaries are kept: 18 and 24 in turn every 10 minutes.
        TrendStore store(p->trend().filePath());
        ASSERT_TRUE(store.open());
        std::vector<TrendSample> old;
        for (qint64 t = now() - 20 * kDay, i = 0; t < now() - 10 * kDay; t += 10 * kMin, ++i)
            old.push_back({t, 1, i % 2 ? 24 : 18, 22, std::nullopt, 2, true, false, 10 * kMin});
        ASSERT_TRUE(store.appendRollupsOnly(old));
    }
    f.showCharts(1);
    TFormCharts *w = charts();
    w->setRange(TrendRange::Week);
    w = charts();
    ASSERT_EQ(w->data().resolution(), TrendResolution::Hour);
    const auto lines = [&](const QString &name) {
        QString error;
        EXPECT_TRUE(w->saveCsv(dir.filePath(name), &error)) << error.toStdString();
        EXPECT_TRUE(w->isEnabled());
        return QString::fromUtf8(kvu::test::readFile(dir.filePath(name)).mid(3))
            .split(u"\r\n"_s, Qt::SkipEmptyParts);
    };

    // The week shown as hourly summaries: the file's samples are written, one by one.
    const QStringList week = lines(u"неделя.csv"_s);
    EXPECT_TRUE(week.first().startsWith(u"Время;Вентустановка;"_s)) << week.first().toStdString();
    EXPECT_EQ(week.size(), 1 + 1411);
    EXPECT_TRUE(week.last().endsWith(u";3;вкл;нет"_s)) << week.last().toStdString();
    EXPECT_FALSE(w->statusLabel()->text().contains(u"сводки"_s));

    // 25 days: most of them kept as summaries only, which the file holds with their own columns.
    w->setAbsoluteRange({now() - 25 * kDay, now()});
    w = charts();
    ASSERT_NE(w->data().resolution(), TrendResolution::Raw);
    const QStringList month = lines(u"месяц.csv"_s);
    EXPECT_EQ(month.first(),
              u"Начало часа;Конец часа;Вентустановка;Название;Отсчётов;Температура мин, °C;"
              u"Температура средн., °C;Температура макс, °C;Уставка мин, °C;Уставка средн., °C;"
              u"Уставка макс, °C;Влажность мин, %;Влажность средн., %;Влажность макс, %;Скорость мин;"
              u"Скорость средн.;Скорость макс;Отсчётов в работе;Отсчётов с аварией"_s);
    EXPECT_EQ(month.size(), 1 + 10 * 24 + 48);
    const QStringList first = month.at(1).split(u';');
    ASSERT_EQ(first.size(), 19);
    EXPECT_EQ(first.mid(2, 9),
              (QStringList{u"1"_s, QString(), u"6"_s, u"18"_s, u"21"_s, u"24"_s, u"22"_s, u"22"_s, u"22"_s}));
    EXPECT_EQ(first.mid(11, 3), (QStringList{QString(), QString(), QString()})); // no humidity sensor
    EXPECT_TRUE(w->statusLabel()->text().contains(u"в CSV — сводки по часам"_s))
        << w->statusLabel()->text().toStdString();
}

TEST_F(ChartsWindowTest, LegendOfSummariesWeighsEachByItsSamplesAndTakesTheirExtremes)
{
    TForm1 &f = open(Units(3));
    f.show();
    // Per unit: the temperatures of the minutes of two hours three days ago, and the legend.
    struct Case
    {
        int unit;
        std::vector<int> first, second;
        QString legend;
    };
    const std::vector<Case> cases = {
        // 59 samples at 20 and one at 32: the mean of the hours' means would be 26.
        {1, std::vector<int>(59, 20), {32}, u"минимум 20, максимум 32, среднее 20,2, последнее 32"_s},
        // 10 and 30 in turn: the hour's mean is neither extreme.
        {2, {10, 30, 10, 30}, {}, u"минимум 10, максимум 30, среднее 20, последнее 20"_s},
        // One sample at 25, then three at 15.
        {3, {25}, {15, 15, 15}, u"минимум 15, максимум 25, среднее 17,5, последнее 15"_s},
    };
    {
        TrendStore store(p->trend().filePath());
        ASSERT_TRUE(store.open());
        std::vector<TrendSample> rows;
        const qint64 hour = now() - 3 * kDay;
        for (const Case &c : cases) {
            for (std::size_t i = 0; i < c.first.size(); ++i)
                rows.push_back(
                    {hour + qint64(i) * kMin, c.unit, c.first[i], 22, std::nullopt, 2, true, false, kMin});
            for (std::size_t i = 0; i < c.second.size(); ++i)
                rows.push_back({hour + (60 + qint64(i)) * kMin, c.unit, c.second[i], 22, std::nullopt, 2,
                                true, false, kMin});
        }
        ASSERT_TRUE(store.append(rows));
    }
    f.showCharts(0);
    TFormCharts *w = charts();
    w->setRange(TrendRange::Week);
    w = charts();
    ASSERT_EQ(w->data().resolution(), TrendResolution::Hour);
    const QString spoken = w->legendLabel()->accessibleDescription();
    for (const Case &c : cases)
        EXPECT_TRUE(spoken.contains(u"№%1, Температура: "_s.arg(c.unit) + c.legend))
            << c.unit << ": " << spoken.toStdString();
}

TEST_F(ChartsWindowTest, NothingRecordedSaysHowToStart)
{
    TForm1 &f = open(Units(2));
    f.show();
    f.showCharts(0);
    TFormCharts *w = charts();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->statusLabel()->text(),
              u"Нет записанных значений за выбранный период. Запись включается флажком "
              u"«Записывать графики» в окне «Параметры программы»."_s);
    EXPECT_FALSE(w->findChild<QPushButton *>(u"B_csv"_s)->isEnabled());
    EXPECT_FALSE(w->findChild<QPushButton *>(u"B_zoomIn"_s)->isEnabled());
    EXPECT_TRUE(w->findChild<QPushButton *>(u"B_close"_s)->isEnabled());
    // The file is there all the same: it keeps the event table whether or not trends are recorded.
    EXPECT_TRUE(QFile::exists(p->trend().filePath()));

    // A file that is no database (as when its first page is overwritten) is named as damaged, and the
    // window stays usable.
    p->trend().close();
    for (const char *suffix : {"-wal", "-shm"})
        QFile::remove(p->trend().filePath() + QLatin1StringView(suffix));
    kvu::test::writeFile(p->trend().filePath(), QByteArray(4096, 'x'));
    w->reload();
    w = charts();
    EXPECT_TRUE(w->statusLabel()->text().startsWith(u"Файл графиков повреждён: "_s +
                                                    QDir::toNativeSeparators(p->trend().filePath())))
        << w->statusLabel()->text().toStdString();
    EXPECT_TRUE(w->fileDamaged());
}

TEST_F(ChartsWindowTest, RightEdgeFollowsNowWhileNoUnitAnswersAndAZoomReadsFinerData)
{
    TForm1 &f = open(Units(2));
    f.show();
    record();
    f.showCharts(0);
    TFormCharts *w = charts();
    ASSERT_NE(w, nullptr);
    const qint64 lastSample = w->data().extent().to;
    EXPECT_EQ(w->view(), (TrendSpan{now() - kDay, now()}));

    // Three hours without a sample: the view keeps up with the clock, the curves stop at the last
    // sample and the stretch after it stays empty.
    clock.advanceMs(3 * 60 * kMin);
    w->followNow();
    EXPECT_EQ(w->view(), (TrendSpan{now() - kDay, now()}));
    const QList<QList<QPointF>> curve = w->data().curve(1, TrendMeasure::Temper, w->view(), 1000);
    ASSERT_FALSE(curve.isEmpty());
    EXPECT_EQ(qint64(curve.back().back().x()), lastSample);
    EXPECT_TRUE(w->statusLabel()->text().contains(u"последнее: 10.03.2026 11:58"_s))
        << w->statusLabel()->text().toStdString();

    // The week is read as hourly rollups; zoomed in to a few hours, the samples themselves.
    w->setRange(TrendRange::Week);
    w = charts();
    EXPECT_EQ(w->data().resolution(), TrendResolution::Hour);
    w->setCursorTime(now() - 8 * 60 * kMin); // zoomed in around the pointer
    for (int i = 0; i < 6; ++i)
        w->zoom(0.5);
    w = charts();
    EXPECT_LT(w->view().width(), 4 * 60 * kMin);
    EXPECT_EQ(w->data().resolution(), TrendResolution::Raw);
    EXPECT_GT(w->drawnPoints(2, TrendMeasure::Temper), 30);
}

TEST_F(ChartsWindowTest, EveryControlHasARussianNameAndTabGoesThroughThemInOrder)
{
    TForm1 &f = open(Units(2));
    f.show();
    record();
    f.showCharts(0);
    TFormCharts *w = charts();
    ASSERT_NE(w, nullptr);
    for (QLabel *l : w->findChildren<QLabel *>()) {
        if (l->text().endsWith(u':')) {
            EXPECT_NE(l->buddy(), nullptr) << l->text().toStdString();
        }
    }
    w->activateWindow();
    w->unitBox()->setFocus();
    QStringList order;
    for (int k = 0; k < 40 && order.size() < 18; ++k) {
        // Tab goes through the fields of a date as Qt's date editor does, then on.
        if (order.isEmpty() || order.back() != QApplication::focusWidget()->accessibleName())
            order << QApplication::focusWidget()->accessibleName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // "Следующий период" and the hand scale's fields are off until they can act.
    EXPECT_EQ(order,
              (QStringList{u"Вентустановка"_s, u"Период"_s, u"Предыдущий период"_s, u"Начало интервала"_s,
                           u"Конец интервала"_s, u"Показать интервал"_s, u"Температура"_s, u"Уставка"_s,
                           u"Влажность"_s, u"Скорость"_s, u"Шкала температуры вручную"_s, u"График"_s,
                           u"Увеличить"_s, u"Уменьшить"_s, u"Весь период"_s, u"Сохранить PNG"_s,
                           u"Сохранить CSV"_s, u"Закрыть графики"_s}));
    // The window fits a screen 1024 pixels wide.
    EXPECT_LE(w->minimumSizeHint().width(), 1024) << w->minimumSizeHint().width();
    // The range box by keyboard reads the file again.
    w->rangeBox()->setFocus();
    QTest::keyClick(w->rangeBox(), Qt::Key_Down);
    EXPECT_EQ(w->range(), TrendRange::Week);
}

TEST_F(ChartsWindowTest, TheUnitWindowMenuOpensTheChartOfItsUnit)
{
    for (int units : {1, 2}) {
        SCOPED_TRACE(units);
        TForm1 &f = open(Units(units));
        f.show();
        if (units > 1)
            QTest::mouseClick(f.row(2).L_info, Qt::LeftButton);
        TFormSolo *s = f.solo(units > 1 ? 2 : 1);
        QTRY_VERIFY_WITH_TIMEOUT(s && s->isVisible(), 2000);
        s->element("Image7")->click();
        QAction *item = nullptr;
        for (QAction *a : s->menu()->actions()) {
            if (a->text() == u"Графики"_s)
                item = a;
        }
        ASSERT_NE(item, nullptr);
        item->trigger();
        s->menu()->hide();
        TFormCharts *w = charts();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->unit(), units > 1 ? 2 : 1);
        p->FormClose();
        form.reset();
        p.reset();
    }
}

TEST_F(ChartsWindowTest, ThirtyDaysOfFiveUnitsOpenWithinASecond)
{
    TForm1 &f = open(Units(5));
    f.show();
    {
        TrendStore store(p->trend().filePath());
        ASSERT_TRUE(store.open());
        std::vector<TrendSample> rows;
        for (qint64 t = now() - 30 * kDay; t < now(); t += 2 * kMin) {
            for (int n = 1; n <= 5; ++n)
                rows.push_back({t, n, 18 + int(t / kMin % 9), 22, 45, 3, true, t / kDay % 7 == n});
        }
        ASSERT_TRUE(store.append(rows));
    }
    QElapsedTimer shown;
    shown.start();
    f.showCharts(0);
    TFormCharts *w = form->formCharts();
    w->setRange(TrendRange::All);
    w = charts();
    QApplication::processEvents();
    const qint64 ms = shown.elapsed();
    // A month is read as hourly rollups.
    ASSERT_EQ(w->data().resolution(), TrendResolution::Hour);
    ASSERT_EQ(w->data().size(), std::size_t(5 * 30 * 24));
    std::cout << "charts: read " << w->lastLoadMs() << " ms, drawn " << w->lastDrawMs() << " ms, shown after "
              << ms << " ms\n";
    // Each curve is reduced to the screen: a month would otherwise be 21 600 points per curve.
    const int width = int(w->chartView()->chart()->plotArea().width());
    for (int n = 1; n <= 5; ++n)
        EXPECT_LE(w->drawnPoints(n, TrendMeasure::Temper), 4 * (width + 1));
    EXPECT_LT(ms, 3000); // a second on the development machine; the margin is for a busy CI runner
}

} // namespace
