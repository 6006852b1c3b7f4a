/*
 * Tests for the event journal window TFormHistory, which is opened from the main form's service
 * menu or a unit window's menu. The fixture writes the settings file, and optionally an older
 * history file. It sets the fake clock, builds the Program and TForm1 and waits for the import of
 * the older file. Events are made with History::ComposeHistoryMsg, with the clock moved to each
 * event's moment. The window runs its query in a worker, so every filter change, sort, fold or new
 * event is followed by a wait for the `loaded` signal before the model is read. The tests cover
 * the filters, live updates, sorting and folding, chart requests, a large table, accessible names
 * and tab order, unit names and CSV export.
 */
#include "app/Program.h"
#include "history/History.h"
#include "history/HistoryFile.h"
#include "support/TempIni.h"
#include "trend/EventLog.h"
#include "trend/TrendRecorder.h"
#include "trend/TrendStore.h"
#include "ui/main/RowControl.h"
#include "ui/main/TForm1.h"
#include "ui/main/TFormSolo.h"
#include "ui/settings/TFormCharts.h"
#include "ui/settings/TFormHistory.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <iostream>

using namespace Qt::Literals::StringLiterals;
using namespace kvu;
using kvu::test::Units;

namespace {

// `p` and `form` stay empty until open() runs, so each test can choose its own settings text
// first. TearDown skips FormClose when open() was never called or when a test has already reset
// `p`.
class HistoryWindowTest : public ::testing::Test
{
protected:
    // The older lines are those of an earlier installation's history file, taken into the event
    // table at the first start.
    TForm1 &open(const QByteArray &ini, const QStringList &older = {})
    {
        // The settings file is in place before the Program is built on the same directory.
        QFile f(dir.filePath(u"klimavox_kvu.ini"_s));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
        f.close();
        if (!older.isEmpty()) {
            QDir().mkpath(dir.filePath(u"histdata"_s));
            // The older lines are written in Cp1251 under histdata/history000.txt, the path the
            // import reads at the first start.
            WriteHistFile(dir.filePath(u"histdata/history000.txt"_s), older, HistEncoding::Cp1251);
        }
        // The program's own start line gets this moment, 1 March 07:00, which puts it between the
        // older line and the first added event.
        clock.set(QDateTime(QDate(2026, 3, 1), QTime(7, 0, 0)));
        p = std::make_unique<Program>(clock, dir.path());
        p->setDiskQuery([](const QString &) { return DiskSpace{true, kMinFreeDiskBytes, 0, {}}; });
        form = std::make_unique<TForm1>(*p);
        // The wait puts the older file's lines into the event table before any test queries it.
        p->events().waitForImport();
        return *form;
    }
    void TearDown() override
    {
        if (p)
            p->FormClose();
    }

    static QStringList olderLines()
    {
        // A single tab-separated line dated 27.02.26 18:00:00 with the text "Остановка прогр.". It
        // becomes the oldest row and sets the earliest date the filter offers.
        return {u"503\t\"27.02.26 18:00:00\"\t-\t\"Остановка прогр.\"\t-\t-\t-\t-\t-\t-\t\"\"\t-"_s};
    }

    // A few days of events written by the program's own history code, on top of its start line.
    void addEvents()
    {
        History &h = p->history();
        // at(day, hour) sets the clock to that day of March 2026 at hour:15. For example, the
        // alarm composed after at(2, 12) is stamped 2 March 12:15, the moment the chart test
        // expects.
        const auto at = [&](int day, int hour) {
            clock.set(QDateTime(QDate(2026, 3, day), QTime(hour, 15, 0)));
        };
        UnitTable &u = p->u;
        at(1, 8);
        // The unit fields are set before composing; the error code and message given to unit 2
        // later appear in the alarm row and in its CSV export.
        u.StateAHU[1] = 1;
        u.TemperAHU[1] = 20;
        u.TemperTargetAHU[1] = 22;
        h.ComposeHistoryMsg(1, 101, u"Связь установл."_s, false);
        h.ComposeHistoryMsg(2, 101, u"Связь установл."_s, false);
        at(2, 9);
        h.ComposeHistoryMsg(1, 3, u"Включено"_s, false);
        at(2, 12);
        u.CodeErrorAHU[2] = 0x21;
        u.MsgAHU[2] = u"Пожарная тревога; стоп"_s;
        h.ComposeHistoryMsg(2, 1, u"Авария"_s, true);
        at(3, 10);
        h.ComposeHistoryMsg(2, 301, u"Нет связи"_s, false);
    }

    // The viewer once its query has run.
    TFormHistory *viewer()
    {
        // Returns null if the window was never opened. It waits, for up to ten seconds, only when
        // a query is still running.
        TFormHistory *w = form->formHistory();
        if (w && w->loading()) {
            QSignalSpy loaded(w, &TFormHistory::loaded);
            EXPECT_TRUE(loaded.wait(10000));
        }
        return w;
    }

    QStringList shownTexts(TFormHistory *w)
    {
        QStringList out;
        // Column 3 holds the event text, as every expectation on it shows.
        for (int r = 0; r < w->model()->rowCount(); ++r)
            out << w->model()->index(r, 3).data().toString();
        return out;
    }

    QTemporaryDir dir;
    FakeClock clock;
    std::unique_ptr<Program> p;
    std::unique_ptr<TForm1> form;
};

TEST_F(HistoryWindowTest, OpensFromTheServiceMenuAndTheFiltersNarrowTheTable)
{
    // The settings name unit 2, and the older history file is imported as well.
    TForm1 &f = open(Units(3, "NameAHU2=Приток цех 1\n"), olderLines());
    f.show();
    addEvents();

    QAction *item = nullptr;
    // The menu item is found by its text; if several match, the last one is kept.
    for (QAction *a : f.MenuServ()->actions()) {
        if (a->text() == u"Журнал событий"_s)
            item = a;
    }
    ASSERT_NE(item, nullptr);
    item->trigger();
    // The query runs in a worker: the window is up before it ends.
    TFormHistory *w = form->formHistory();
    ASSERT_NE(w, nullptr);
    // Right after the trigger, the window is already up while its query is still running.
    EXPECT_TRUE(w->loading());
    w = viewer();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->windowTitle(), u"Журнал событий"_s);

    // Newest first: the five added events, then the start line of 1 March 07:00, then the imported
    // line of 27 February.
    const QStringList all{u"Нет связи"_s,       u"Авария"_s,       u"Включено"_s,        u"Связь установл."_s,
                          u"Связь установл."_s, u"Старт прогр."_s, u"Остановка прогр."_s};
    EXPECT_EQ(shownTexts(w), all);
    EXPECT_EQ(w->countLabel()->text(), u"Показано: 7 из 7"_s);
    EXPECT_EQ(w->model()->headerData(7, Qt::Horizontal).toString(), u"Температура"_s);
    // Row 1 is the alarm, and column 11 shows the error value composed from CodeErrorAHU[2].
    EXPECT_EQ(w->model()->index(1, 11).data().toString(), u"#ERR#2#21"_s);
    // The unit's name as the settings have it; none for the program's own lines.
    EXPECT_EQ(w->model()->headerData(HistTableModel::kNameColumn, Qt::Horizontal).toString(), u"Название"_s);
    EXPECT_EQ(w->model()->index(1, HistTableModel::kNameColumn).data().toString(), u"Приток цех 1"_s);
    // Row 2 belongs to unit 1, which has no name, and row 5 is the program's start line; both show
    // an empty name.
    EXPECT_EQ(w->model()->index(2, HistTableModel::kNameColumn).data().toString(), QString());
    EXPECT_EQ(w->model()->index(5, HistTableModel::kNameColumn).data().toString(), QString());
    // The date fields default to the oldest and newest event dates: 27 February from the imported
    // line and 3 March from the last event.
    EXPECT_EQ(w->fromEdit()->date(), QDate(2026, 2, 27));
    EXPECT_EQ(w->toEdit()->date(), QDate(2026, 3, 3));

    // Each filter change starts a new query, so the test waits through viewer() again before
    // reading.
    w->unitBox()->setCurrentIndex(w->unitBox()->findData(2));
    w = viewer();
    EXPECT_EQ(shownTexts(w), (QStringList{u"Нет связи"_s, u"Авария"_s, u"Связь установл."_s}));
    w->kindBox()->setCurrentIndex(w->kindBox()->findText(u"Связь"_s));
    w = viewer();
    EXPECT_EQ(shownTexts(w), (QStringList{u"Нет связи"_s, u"Связь установл."_s}));
    // Starting on 2 March drops unit 2's link line of 1 March 08:15.
    w->fromEdit()->setDate(QDate(2026, 3, 2));
    w = viewer();
    EXPECT_EQ(shownTexts(w), (QStringList{u"Нет связи"_s}));
    EXPECT_EQ(w->countLabel()->text(), u"Показано: 1 из 7"_s);
    // A screen reader hears the count, not only the label's name.
    EXPECT_EQ(w->countLabel()->accessibleDescription(), u"Показано: 1 из 7"_s);

    // The search applies on Enter.
    w->unitBox()->setCurrentIndex(0);
    w->kindBox()->setCurrentIndex(0);
    w->fromEdit()->setDate(QDate(2026, 2, 1));
    w = viewer();
    // Typing alone starts no query: nothing is loading and every row is still shown.
    w->searchEdit()->setText(u"ПОЖАРНАЯ"_s);
    EXPECT_FALSE(w->loading());
    EXPECT_EQ(shownTexts(w).size(), all.size());
    // Enter applies the search, which ignores case. Unit 2's "Нет связи", composed after MsgAHU[2]
    // was set, matches as well as the alarm.
    QTest::keyClick(w->searchEdit(), Qt::Key_Return);
    w = viewer();
    EXPECT_EQ(shownTexts(w), (QStringList{u"Нет связи"_s, u"Авария"_s}));
    // Enter in the search field must not close the window.
    EXPECT_TRUE(w->isVisible());

    // "Сбросить" shows everything again; Escape hides the window.
    QTest::mouseClick(w->findChild<QPushButton *>(u"B_reset"_s), Qt::LeftButton);
    w = viewer();
    EXPECT_EQ(shownTexts(w), all);
    // Escape is pressed in the table, not on the window itself.
    QTest::keyClick(w->table(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(HistoryWindowTest, NewLinesAppearWhileTheWindowIsOpenAndTheSelectionStays)
{
    // With no older file the table has six rows: five events plus the start line.
    TForm1 &f = open(Units(3));
    f.show();
    addEvents();
    f.showHistoryViewer();
    TFormHistory *w = viewer();
    ASSERT_EQ(w->model()->rowCount(), 6);
    w->table()->setCurrentIndex(w->model()->index(1, 3));
    ASSERT_EQ(w->model()->index(1, 3).data().toString(), u"Авария"_s);

    // A tick's lines arrive while the window is open: no button is pressed.
    QSignalSpy loaded(w, &TFormHistory::loaded);
    clock.set(QDateTime(QDate(2026, 3, 4), QTime(9, 0, 0)));
    p->history().ComposeHistoryMsg(2, 101, u"Связь установл."_s, false);
    p->history().ComposeHistoryMsg(3, 101, u"Связь установл."_s, false);
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(w->model()->rowCount(), 8);
    EXPECT_EQ(shownTexts(w).first(), u"Связь установл."_s);
    // Both new lines share one moment; unit 3's, composed second, comes first.
    EXPECT_EQ(w->model()->index(0, 2).data().toString(), u"3"_s);
    // The row the operator chose is still chosen, two rows lower.
    EXPECT_EQ(w->table()->currentIndex().row(), 3);
    EXPECT_EQ(w->table()->currentIndex().data().toString(), u"Авария"_s);

    // A hidden window queries nothing.
    w->hide();
    // The spy is cleared so that only a load caused by the new event would count; none must come
    // within a second.
    loaded.clear();
    p->history().ComposeHistoryMsg(3, 301, u"Нет связи"_s, false);
    EXPECT_FALSE(loaded.wait(1000));
}

TEST_F(HistoryWindowTest, HeadingsSortAndRepeatsFold)
{
    TForm1 &f = open(Units(3));
    f.show();
    History &h = p->history();
    // Unit 2 loses its link three times over, unit 1 once in between.
    for (int k = 0; k < 5; ++k) {
        clock.set(QDateTime(QDate(2026, 3, 2), QTime(10, k, 0)));
        h.ComposeHistoryMsg(k == 3 ? 1 : 2, 301, u"Нет связи"_s, false);
    }
    f.showHistoryViewer();
    TFormHistory *w = viewer();
    // Each entry is the unit column, "×", then the repeat count, which is empty while folding is
    // off.
    const auto units = [&] {
        QStringList out;
        for (int r = 0; r < w->model()->rowCount(); ++r)
            out << w->model()->index(r, 2).data().toString() + u'×' +
                       (w->model()->index(r, HistTableModel::kCountColumn).data().toString());
        return out;
    };
    EXPECT_EQ(units(), (QStringList{u"2×"_s, u"1×"_s, u"2×"_s, u"2×"_s, u"2×"_s, u"-×"_s}));

    QHeaderView *header = w->table()->horizontalHeader();
    // Clicks the middle of the heading in the header's viewport, then waits for the re-query.
    const auto clickHeading = [&](int column) {
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        w = viewer();
    };
    clickHeading(2);
    const QStringList byUnit = units();
    clickHeading(2);
    const QStringList byUnitReversed = units();
    // Equal units keep newest first either way; the program's line ("-") counts as unit 0.
    const QStringList up{u"-×"_s, u"1×"_s, u"2×"_s, u"2×"_s, u"2×"_s, u"2×"_s};
    const QStringList down{u"2×"_s, u"2×"_s, u"2×"_s, u"2×"_s, u"1×"_s, u"-×"_s};
    // The test does not fix which direction the first click sorts, so either order pair is
    // accepted.
    EXPECT_TRUE((byUnit == up && byUnitReversed == down) || (byUnit == down && byUnitReversed == up))
        << byUnit.join(u' ').toStdString() << " / " << byUnitReversed.join(u' ').toStdString();
    EXPECT_EQ(header->sortIndicatorSection(), 2);

    // Folding: the three in a row become one row with its count; the column shows only then.
    clickHeading(1);
    if (header->sortIndicatorOrder() == Qt::AscendingOrder)
        clickHeading(1);
    EXPECT_TRUE(w->table()->isColumnHidden(HistTableModel::kCountColumn));
    w->foldBox()->setFocus();
    // Space on the focused check box turns folding on.
    QTest::keyClick(w->foldBox(), Qt::Key_Space);
    w = viewer();
    EXPECT_TRUE(w->foldBox()->isChecked());
    EXPECT_FALSE(w->table()->isColumnHidden(HistTableModel::kCountColumn));
    // The three adjacent unit-2 rows from k = 2, 1, 0 fold into one row with a count of 3, leaving
    // four rows.
    EXPECT_EQ(units(), (QStringList{u"2×"_s, u"1×"_s, u"2×3"_s, u"-×"_s}));
    // The count label still counts six events and adds the number of rows, four.
    EXPECT_EQ(w->countLabel()->text(), u"Показано: 6 из 6 (строк: 4)"_s);
    EXPECT_EQ(w->model()->headerData(HistTableModel::kCountColumn, Qt::Horizontal).toString(), u"Повторы"_s);
}

TEST_F(HistoryWindowTest, ARowOpensTheChartOfItsUnitAtItsMoment)
{
    TForm1 &f = open(Units(3));
    f.show();
    addEvents();
    f.showHistoryViewer();
    TFormHistory *w = viewer();
    // Each chartRequested emission carries the unit and the moment in milliseconds since the
    // epoch.
    QSignalSpy asked(w, &TFormHistory::chartRequested);
    ASSERT_EQ(w->model()->index(1, 3).data().toString(), u"Авария"_s);

    // From the keyboard: the row chosen with the arrows, then Enter, then the button's shortcut.
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    w->table()->setFocus();
    w->table()->setCurrentIndex(w->model()->index(0, 0));
    // Starting from row 0, Down lands on row 1, the alarm.
    QTest::keyClick(w->table(), Qt::Key_Down);
    EXPECT_TRUE(w->chartButton()->isEnabled());
    EXPECT_EQ(w->chartButton()->accessibleName(), u"Открыть график в момент события"_s);
    // Enter on the chosen row asks for the chart once.
    QTest::keyClick(w->table(), Qt::Key_Return);
    ASSERT_EQ(asked.size(), 1);
    // The chart window took the focus; back in the journal, the shortcut does the same.
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w->table(), Qt::Key_G, Qt::ControlModifier);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1], asked[0]);
    // After the equality check, the first request is dropped, so asked[0] is now the shortcut's
    // request.
    asked.removeFirst();
    EXPECT_EQ(asked[0][0].toInt(), 2);
    // The alarm of unit 2 was composed at 2 March 12:15.
    EXPECT_EQ(asked[0][1].toLongLong(), QDateTime(QDate(2026, 3, 2), QTime(12, 15, 0)).toMSecsSinceEpoch());
    // The chart window is the one the main window composes, on that unit around that moment.
    ASSERT_NE(f.formCharts(), nullptr);
    EXPECT_TRUE(f.formCharts()->isVisible());
    EXPECT_EQ(f.formCharts()->unit(), 2);
    ASSERT_TRUE(f.formCharts()->absoluteRange().has_value());
    const qint64 moment = asked[0][1].toLongLong();
    EXPECT_LE(f.formCharts()->absoluteRange()->from, moment);
    EXPECT_GE(f.formCharts()->absoluteRange()->to, moment);

    // From the row's context menu.
    QTimer::singleShot(0, [&] {
        auto *menu = w->findChild<QMenu *>(u"M_row"_s);
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().first()->text(), u"Открыть график в этот момент"_s);
        menu->actions().first()->trigger();
        menu->close();
    });
    const QRect cell = w->table()->visualRect(w->model()->index(0, 3));
    // The signal is emitted directly at the centre of row 0's cell: unit 2's "Нет связи" of 3
    // March 10:15.
    Q_EMIT w->table()->customContextMenuRequested(cell.center());
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1][0].toInt(), 2);
    EXPECT_EQ(asked[1][1].toLongLong(), QDateTime(QDate(2026, 3, 3), QTime(10, 15, 0)).toMSecsSinceEpoch());
}

TEST_F(HistoryWindowTest, MonthsOfEventsStayResponsiveAndFetchOnlyWhatIsShown)
{
    TForm1 &f = open(Units(3));
    f.show();
    // Half a year of five units, one line a minute: some 260 000 lines.
    constexpr int kLines = 260000;
    {
        // 260 000 rows go straight into the event table in one transaction, bypassing the history
        // code, to keep setup short.
        QSqlDatabase db = QSqlDatabase::database(p->trend().store().connectionName(), false);
        ASSERT_TRUE(db.transaction());
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(
            u"INSERT INTO event (time_ms, unit, code, kind, text, line) VALUES (?, ?, 5, ?, ?, ?)"_s));
        const QDateTime start(QDate(2025, 9, 1), QTime(0, 0, 0));
        for (int k = 0; k < kLines; ++k) {
            const QDateTime when = start.addSecs(60LL * k);
            // Units cycle 1 to 5, and the set temperature cycles 18 to 24 with k % 7.
            const int unit = 1 + k % 5;
            const QString text = u"Задание Т %1°"_s.arg(18 + k % 7);
            q.addBindValue(when.toMSecsSinceEpoch());
            q.addBindValue(unit);
            q.addBindValue(int(HistKind::State));
            q.addBindValue(text);
            // The stored line follows the tab-separated layout of the history file, with the same
            // time, unit and text.
            q.addBindValue(u"5\t\"%1\"\t%2\t\"%3\"\tВкл\tОбг\t\"3 3\"\t\"21° 22°\"\t-\t\"х \"\t\"\"\t-"_s
                               .arg(when.toString(u"dd.MM.yy HH:mm:ss"_s))
                               .arg(unit)
                               .arg(text));
            ASSERT_TRUE(q.exec());
        }
        ASSERT_TRUE(db.commit());
    }
    f.showHistoryViewer();
    TFormHistory *w = form->formHistory();
    // The window answers while the worker reads: the event loop turns.
    ASSERT_TRUE(w->loading());
    int turns = 0;
    // The pulse timer counts ticks while viewer() waits; a count above zero shows that the event
    // loop ran during the query.
    QTimer pulse;
    QObject::connect(&pulse, &QTimer::timeout, [&] { ++turns; });
    pulse.start(10);
    w = viewer();
    EXPECT_GT(turns, 0);
    // One more row than inserted: the program's start line.
    EXPECT_EQ(w->model()->rowCount(), kLines + 1);
    std::cout << "history: " << kLines << " events queried in " << w->lastLoadMs() << " ms\n";
    // Only what is shown is read from the table: the first screen, then the last.
    w->table()->scrollToBottom();
    QApplication::processEvents();
    w->table()->viewport()->repaint();
    EXPECT_LE(w->model()->cached(), HistTableModel::kCacheLimit + 512);
    // The last row, index kLines, is the oldest, the first inserted at 1 September 2025 00:00.
    EXPECT_EQ(w->model()->index(kLines, 1).data().toString(), u"01.09.25 00:00:00"_s);

    // Searching and folding months go through the worker too.
    w->searchEdit()->setText(u"задание т 24"_s);
    // The lower-case search matches the rows where k % 7 == 6, whose text reads 24°. 260 000 = 7 ×
    // 37 142 + 6, and the last six k values reach remainders 0 to 5 only, so 37 142 rows.
    QTest::keyClick(w->searchEdit(), Qt::Key_Return);
    w = viewer();
    EXPECT_EQ(w->model()->rowCount(), kLines / 7 + (kLines % 7 > 6 ? 1 : 0));
    std::cout << "history: searched in " << w->lastLoadMs() << " ms\n";
    // Folding finds nothing to merge, because neighbouring rows always differ in unit, so the
    // count returns to kLines + 1.
    w->foldBox()->setChecked(true);
    w->searchEdit()->clear();
    w = viewer();
    std::cout << "history: folded in " << w->lastLoadMs() << " ms\n";
    EXPECT_EQ(w->model()->rowCount(), kLines + 1);
    EXPECT_LE(w->model()->cached(), HistTableModel::kCacheLimit + 512);
}

TEST_F(HistoryWindowTest, EveryControlHasARussianNameAndEveryFieldALabel)
{
    TForm1 &f = open(Units(3));
    f.show();
    f.showHistoryViewer();
    TFormHistory *w = viewer();
    ASSERT_NE(w, nullptr);
    // These fields must each be the buddy of some label; each one found is removed from the list.
    QList<QWidget *> fields{w->unitBox(), w->kindBox(), w->fromEdit(), w->toEdit(), w->searchEdit()};
    // The check box is its own label.
    EXPECT_EQ(w->foldBox()->text(), u"Повто&ры"_s);
    for (QLabel *l : w->findChildren<QLabel *>()) {
        if (l->buddy())
            fields.removeAll(l->buddy());
    }
    EXPECT_TRUE(fields.isEmpty());
    // Only direct children and children of widgets named "tile" are checked. Unnamed labels and
    // non-label widgets that take no focus are skipped.
    for (QWidget *c : w->findChildren<QWidget *>()) {
        if (c->parentWidget() != w && c->parentWidget()->objectName() != u"tile"_s)
            continue;
        if (qobject_cast<QLabel *>(c) && c->objectName().isEmpty())
            continue;
        if (c->focusPolicy() == Qt::NoFocus && !qobject_cast<QLabel *>(c))
            continue;
        EXPECT_FALSE(c->accessibleName().isEmpty()) << c->metaObject()->className();
    }

    // Tab runs through the filters into the table and on to the buttons.
    w->activateWindow();
    w->unitBox()->setFocus();
    QStringList order;
    // A date field takes Tab from its day to its month and year first.
    for (int k = 0; k < 30 && order.size() < 11; ++k) {
        const QString name = QApplication::focusWidget()->accessibleName();
        if (order.isEmpty() || order.back() != name)
            order << name;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order, (QStringList{u"Установка"_s, u"Вид события"_s, u"С даты"_s, u"По дату"_s, u"Поиск"_s,
                                  u"Свернуть повторы"_s, u"Сбросить фильтры"_s, u"События"_s,
                                  u"Открыть график в момент события"_s, u"Перечитать журнал"_s,
                                  u"Экспорт в CSV"_s}));
}

TEST_F(HistoryWindowTest, UnitListShowsTheNamesTheUnitsHaveNow)
{
    TForm1 &f = open(Units(3, "NameAHU2=Приток цех 1\n"));
    f.show();
    f.showHistoryViewer();
    TFormHistory *w = viewer();
    ASSERT_NE(w, nullptr);
    // Reads every entry of the unit box in order.
    const auto entries = [w] {
        QStringList texts;
        for (int k = 0; k < w->unitBox()->count(); ++k)
            texts << w->unitBox()->itemText(k);
        return texts;
    };
    // A unit without a name ("-" in the settings file) is listed by its number alone.
    EXPECT_EQ(entries(), (QStringList{u"Все"_s, u"1"_s, u"2 Приток цех 1"_s, u"3"_s, u"4"_s, u"5"_s}));

    // Unit 3 is chosen and the window hidden; the unit is then renamed in the program's table
    // while the window is away.
    w->unitBox()->setCurrentIndex(3);
    w->hide();
    p->u.NameAHU[3] = u"Вытяжка"_s;
    f.showHistoryViewer();
    w = viewer();
    EXPECT_EQ(w->unitBox()->itemText(3), u"3 Вытяжка"_s);
    // Reopening rebuilds the entry with the new name and keeps the chosen index.
    EXPECT_EQ(w->unitBox()->currentIndex(), 3);
}

TEST_F(HistoryWindowTest, ExportWritesWhatIsShownThroughTheFileDialog)
{
    TForm1 &f = open(Units(3));
    f.show();
    addEvents();
    f.showHistoryViewer();
    TFormHistory *w = viewer();
    w->kindBox()->setCurrentIndex(w->kindBox()->findText(u"Авария"_s));
    w = viewer();
    ASSERT_EQ(w->model()->rowCount(), 1);

    // The name has no suffix, so the export has to add ".csv".
    const QString path = dir.filePath(u"export"_s);
    QString title;
    // Runs inside the dialog's modal loop: it keeps the title, picks the path and accepts. It
    // returns quietly if no file dialog is up.
    QTimer::singleShot(0, [&] {
        auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!d)
            return;
        title = d->windowTitle();
        d->selectFile(path);
        static_cast<QDialog *>(d)->accept(); // the file dialog checks the name as its button would
    });
    // The exported signal carries the path actually written.
    QSignalSpy exported(w, &TFormHistory::exported);
    QTest::mouseClick(w->exportButton(), Qt::LeftButton);
    EXPECT_EQ(title, u"Экспорт в CSV"_s);
    ASSERT_EQ(exported.size(), 1);
    // The suffix is added to a name given without it.
    const QString written = exported.first().first().toString();
    EXPECT_EQ(written, path + u".csv"_s);
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file starts with the UTF-8 byte order mark, and rows are separated by CRLF: the heading
    // plus the one alarm row.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList rows = QString::fromUtf8(bytes.sliced(3)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith(u"Код;Время;Установка;Событие;"_s));
    EXPECT_TRUE(rows[1].startsWith(u"1;02.03.26 12:15:00;2;Авария;"_s)) << rows[1].toStdString();
    // A comma needs no quotes with ";" between the fields.
    EXPECT_TRUE(rows[1].endsWith(u";Пожарная тревога, стоп;#ERR#2#21"_s)) << rows[1].toStdString();

    // Cancelling the dialog writes nothing.
    QTimer::singleShot(0, [] {
        if (auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            d->reject();
    });
    w->exportCsv();
    EXPECT_EQ(exported.size(), 1);
}

TEST_F(HistoryWindowTest, OpensFromTheUnitWindowsMenu)
{
    // The same check runs with Units(1) and Units(3). Each pass builds the Program and form anew
    // through open() on the same directory and tears them down at the end.
    for (int units : {1, 3}) {
        SCOPED_TRACE(units);
        TForm1 &f = open(Units(units));
        f.show();
        if (units > 1)
            QTest::mouseClick(f.row(2).L_info, Qt::LeftButton);
        TFormSolo *s = f.solo(units > 1 ? 2 : 1);
        QTRY_VERIFY_WITH_TIMEOUT(s && s->isVisible(), 2000);
        // Clicking the element named Image7 opens the unit window's menu, which holds the journal
        // item.
        s->element("Image7")->click();
        QAction *item = nullptr;
        for (QAction *a : s->menu()->actions()) {
            if (a->text() == u"Журнал событий"_s)
                item = a;
        }
        ASSERT_NE(item, nullptr);
        item->trigger();
        s->menu()->hide();
        TFormHistory *w = viewer();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_GE(w->model()->rowCount(), 1); // the start line at least
        // The form was built on *p, so it is reset before the Program. An empty `p` also stops
        // TearDown from calling FormClose a second time.
        p->FormClose();
        form.reset();
        p.reset();
    }
}

} // namespace
