/*
 * The event-journal window: a filter bar (unit, kind, dates, text, folding of repeats), a table of
 * event lines, and buttons to open a chart, reload, export as CSV and close. Each query runs on a
 * worker QThread through QueryEvents over the store's path. finishLoad takes the result and hands
 * its rows to HistTableModel. The model keeps only row ids and repeat counts, and fetches full
 * records from the EventLog in blocks around the first row asked for. Only one query runs at a
 * time; a reload asked for meanwhile runs once it ends. Lines logged while the window is visible
 * bring a delayed reload.
 */
#include "ui/settings/TFormHistory.h"

#include "ui/settings/SaveDialog.h"
#include "ui/settings/SettingsLook.h"

#include "app/Program.h"
#include "core/AtomicFile.h"
#include "core/Constants.h"
#include "history/History.h"
#include "trend/EventLog.h"
#include "trend/TrendStore.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace kvu {

namespace {

// The shared look of the settings windows, with the table, its header and slim scroll bars.
const QString kStyle = settingsStyleSheet() + uR"(
QLabel#L_count { color: #8BC0DA; font-weight: bold; }
QCheckBox { color: white; font-family: Arial; }
QTableView {
    font-family: Arial; background: #2A3641; alternate-background-color: #31404C; color: white;
    gridline-color: #46576A; border: 1px solid #8395A6; border-radius: 5px;
    selection-background-color: #8BC0DA; selection-color: #1E2830;
}
QTableView:focus { border: 2px solid white; }
QHeaderView::section {
    background: #5E7284; color: white; font-family: Arial; font-weight: bold; border: none;
    border-right: 1px solid #46576A; padding: 4px 6px;
}
QTableCornerButton::section { background: #5E7284; border: none; }
QAbstractScrollArea::corner { background: #2A3641; }
QScrollBar { background: #2A3641; border: none; }
QScrollBar:vertical { width: 12px; }
QScrollBar:horizontal { height: 12px; }
QScrollBar::handle { background: #5E7284; border-radius: 4px; margin: 2px; }
QScrollBar::handle:hover { background: #8395A6; }
QScrollBar::handle:vertical { min-height: 24px; }
QScrollBar::handle:horizontal { min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QPushButton:disabled { background: #8395A6; border-color: #8395A6; color: #46576A; }
)"_s;

// The model column that fitMessageColumn widens to fill the viewport.
constexpr int kMessageColumn = 10;
// Rows fetched from the table at once when one is first shown: a screenful and more on either side.
constexpr int kFetchBefore = 64;
// With these, showing row 100 fetches the uncached ids of rows 36 to 291 in one call to the log.
constexpr int kFetchAfter = 192;
// New lines are shown this long after they are written, so that a burst costs one query.
constexpr int kLiveDelayMs = 400;
// A long query (months of events) is not run again on every tick that writes a line: the worker stays
// idle most of the time, and new lines still show within a few seconds.
constexpr int kLiveLoadFactor = 4;
// The live delay is the last query's time times the factor, clamped: 300 ms gives 1200 ms, 50 ms
// gives 400 ms, 2000 ms gives 5000 ms.
constexpr qint64 kLiveMaxDelayMs = 5000;
// Records fetched at a time by the export.
constexpr int kExportBlock = 2000;
constexpr int kMessageMinWidth = 150;

// Alarm lines stand out in the panel's alarm colour.
const QColor kAlarmText(0xFF, 0xB4, 0xA8);

} // namespace

// The model keeps a reference to the log, so the log must outlive it.
HistTableModel::HistTableModel(EventLog &log, QObject *parent) : QAbstractTableModel(parent), log_(log) {}

// There are three cases. If the new list ends with the whole old list, only the extra rows at the
// front are inserted: 10 rows shown and 13 arriving, whose last 10 match, inserts rows 0 to 2. A
// list equal to the one shown emits nothing. Anything else resets the model. The record cache is
// kept across a reset unless it has grown past kCacheLimit, so records of ids still listed need no
// new fetch.
void HistTableModel::setRows(QList<EventListRow> rows)
{
    const qsizetype added = rows.size() - rows_.size();
    // Lines written since, on top of what is shown: inserted, so that the selection and the place
    // the operator scrolled to stay.
    if (!rows_.isEmpty() && added > 0 && std::equal(rows_.begin(), rows_.end(), rows.begin() + added)) {
        beginInsertRows({}, 0, int(added - 1));
        rows_ = std::move(rows);
        endInsertRows();
        return;
    }
    if (rows == rows_)
        return;
    beginResetModel();
    rows_ = std::move(rows);
    if (cache_.size() > kCacheLimit)
        cache_.clear();
    endResetModel();
}

// Only the name column is announced as changed, so the view repaints the names without a reset
// that would lose the selection.
void HistTableModel::setUnitNames(QStringList names)
{
    names_ = std::move(names);
    if (!rows_.isEmpty())
        Q_EMIT dataChanged(index(0, kNameColumn), index(int(rows_.size() - 1), kNameColumn));
}

void HistTableModel::dropCache()
{
    cache_.clear();
}

// The cache is cleared before it grows further, which keeps it bounded. Only ids not yet cached
// are asked for, all in a single records() call. Ids the log does not return stay uncached.
void HistTableModel::fetchAround(int row) const
{
    if (cache_.size() > kCacheLimit)
        cache_.clear();
    QList<qint64> ids;
    const int last = std::min(int(rows_.size()), row + kFetchAfter);
    for (int k = std::max(0, row - kFetchBefore); k < last; ++k) {
        if (!cache_.contains(rows_[k].id))
            ids << rows_[k].id;
    }
    for (EventRecord &r : log_.records(ids))
        cache_.insert(r.id, std::move(r.record));
}

// Gives null for a row out of range, or when the log did not return the row's id. The pointer
// points into the cache. Asking for another row may clear the cache, so the pointer is used before
// any other row is read.
const HistRecord *HistTableModel::record(int row) const
{
    if (row < 0 || row >= rows_.size())
        return nullptr;
    const qint64 id = rows_[row].id;
    auto it = cache_.constFind(id);
    if (it == cache_.cend()) {
        fetchAround(row);
        it = cache_.constFind(id);
        if (it == cache_.cend())
            return nullptr;
    }
    return &*it;
}

int HistTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int HistTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

// The count column is answered from the row list alone, so it never triggers a fetch. A count of 1
// shows blank. The name column is empty for program events, for unit 0 and for a unit past the
// names list. Other columns below kHistFields come from the record's own fields. For the tooltip,
// damage takes precedence over repeats.
QVariant HistTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size() || index.column() >= kColumns)
        return {};
    const int count = rows_[index.row()].count;
    if (index.column() == kCountColumn) {
        if (role == Qt::DisplayRole)
            return count > 1 ? QVariant(count) : QVariant();
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    const HistRecord *r = record(index.row());
    if (!r)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == kNameColumn) {
            if (r->kind == HistKind::Program || r->unit < 1 || r->unit >= names_.size())
                return {};
            return names_[r->unit];
        }
        if (index.column() < kHistFields)
            return r->field(index.column());
        return {};
    case Qt::ForegroundRole:
        if (r->kind == HistKind::Alarm)
            return kAlarmText;
        return {};
    case Qt::ToolTipRole:
        if (r->damaged)
            return u"Строка журнала повреждена"_s;
        if (count > 1)
            return u"Подряд %1 одинаковых событий; показано последнее"_s.arg(count);
        return {};
    default:
        return {};
    }
}

QVariant HistTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section >= 0 && section < kHistFields)
        return HistFieldHeaders()[section];
    if (section == kNameColumn)
        return u"Название"_s;
    if (section == kCountColumn)
        return u"Повторы"_s;
    return {};
}

// Nothing is reordered here. The request goes to the form, which runs a new query with the chosen
// column and order, so the sorting happens in the query.
void HistTableModel::sort(int column, Qt::SortOrder order)
{
    Q_EMIT sortRequested(column, order);
}

TFormHistory::TFormHistory(Program &program, QWidget *parent)
    : QDialog(parent, kToolWindowFlags), program_(program)
{
    setUpSettingsWindow(this, u"FormHistory"_s, u"Журнал событий"_s, kStyle);
    setModal(false);
    build();
    resize(1260, 640);
}

// Waits for a running query, so the worker has finished writing into the shared result before the
// form is gone.
TFormHistory::~TFormHistory()
{
    if (thread_) {
        thread_->wait();
        delete thread_;
    }
}

void TFormHistory::build()
{
    const auto label = [this](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };

    unit_ = new QComboBox(this);
    unit_->setObjectName(u"CB_unit"_s);
    unit_->setAccessibleName(u"Установка"_s);
    unit_->addItem(u"Все"_s, 0);
    // Each item's data is its unit number, with 0 for all units; query() reads it as the unit
    // filter.
    for (int i = 1; i <= MaxnAHU; ++i)
        unit_->addItem(QString::number(i), i);

    kind_ = new QComboBox(this);
    kind_->setObjectName(u"CB_kind"_s);
    kind_->setAccessibleName(u"Вид события"_s);
    // The value -1 means any kind; query() sets a kind only for values of 0 and above.
    kind_->addItem(u"Все"_s, -1);
    for (HistKind k : {HistKind::Link, HistKind::Alarm, HistKind::State, HistKind::Program})
        kind_->addItem(HistKindName(k), int(k));

    const auto dateEdit = [this](const char *name, const QString &accessible) {
        auto *d = new QDateEdit(this);
        d->setObjectName(QString::fromLatin1(name));
        d->setAccessibleName(accessible);
        d->setDisplayFormat(u"dd.MM.yyyy"_s);
        d->setCalendarPopup(true);
        d->setDateRange(QDate(2000, 1, 1), QDate(2099, 12, 31));
        d->setMinimumWidth(d->fontMetrics().horizontalAdvance(u"00.00.00000"_s) + 40);
        return d;
    };
    from_ = dateEdit("DE_from", u"С даты"_s);
    to_ = dateEdit("DE_to", u"По дату"_s);

    search_ = new QLineEdit(this);
    search_->setObjectName(u"E_search"_s);
    search_->setAccessibleName(u"Поиск"_s);
    search_->setPlaceholderText(u"Текст для поиска"_s);
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(160);

    fold_ = new QCheckBox(u"Повто&ры"_s, this);
    fold_->setObjectName(u"CB_fold"_s);
    fold_->setAccessibleName(u"Свернуть повторы"_s);
    fold_->setToolTip(u"Одинаковые события одной установки, идущие подряд, показать одной строкой с "
                      u"числом повторов"_s);

    reset_ = settingsButton(this, "B_reset", u"Сбросить"_s, u"Сбросить фильтры"_s);

    auto *tile = new QFrame(this);
    tile->setObjectName(u"tile"_s);
    auto *filters = new QHBoxLayout(tile);
    filters->setContentsMargins(14, 10, 14, 10);
    filters->setSpacing(8);
    filters->addWidget(label(u"&Установка:"_s, unit_));
    filters->addWidget(unit_);
    filters->addSpacing(8);
    filters->addWidget(label(u"&Вид:"_s, kind_));
    filters->addWidget(kind_);
    filters->addSpacing(8);
    filters->addWidget(label(u"&С:"_s, from_));
    filters->addWidget(from_);
    filters->addWidget(label(u"&по:"_s, to_));
    filters->addWidget(to_);
    filters->addSpacing(8);
    filters->addWidget(label(u"П&оиск:"_s, search_));
    filters->addWidget(search_, 1);
    filters->addWidget(fold_);
    filters->addWidget(reset_);

    model_ = new HistTableModel(program_.events(), this);
    nameUnits();
    table_ = new QTableView(this);
    table_->setObjectName(u"TV_hist"_s);
    table_->setAccessibleName(u"События"_s);
    table_->setModel(model_);
    table_->setAlternatingRowColors(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setTabKeyNavigation(false);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(24);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->horizontalHeader()->setSortIndicatorShown(true);
    table_->horizontalHeader()->setSortIndicator(sortColumn_, sortOrder_);
    table_->setSortingEnabled(true);
    // One starting width per model column, in model order.
    const int widths[HistTableModel::kColumns] = {46, 124, 86, 124, 80, 60, 72, 96, 84, 80, 180, 90, 104, 72};
    for (int c = 0; c < HistTableModel::kColumns; ++c)
        table_->setColumnWidth(c, widths[c]);
    // On screen the name stands beside the unit's number and the repeats beside the event; the model
    // (and a screen reader) keeps the fields of a history line first.
    table_->horizontalHeader()->moveSection(HistTableModel::kNameColumn, 3);
    table_->horizontalHeader()->moveSection(HistTableModel::kCountColumn, 5);
    // The repeat column is shown only while folding is on; the fold checkbox toggles it.
    table_->setColumnHidden(HistTableModel::kCountColumn, true);
    // The message column takes the room the others leave, but never less than its own width.
    table_->viewport()->installEventFilter(this);

    count_ = new QLabel(this);
    count_->setObjectName(u"L_count"_s);
    count_->setAccessibleName(u"Число записей"_s);
    reload_ = settingsButton(this, "B_reload", u"Обновить"_s, u"Перечитать журнал"_s);
    chart_ = settingsButton(this, "B_chart", u"График…"_s, u"Открыть график в момент события"_s);
    chart_->setToolTip(u"График установки выбранной строки в момент события (Ctrl+G)"_s);
    // A window-wide shortcut, so Ctrl+G works from any control of the window and not only from the
    // table.
    auto *chartKey = new QAction(this);
    chartKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    chartKey->setShortcutContext(Qt::WindowShortcut);
    addAction(chartKey);
    connect(chartKey, &QAction::triggered, this, &TFormHistory::openChart);
    export_ = settingsButton(this, "B_export", u"Экспорт в CSV…"_s, u"Экспорт в CSV"_s);
    close_ = settingsButton(this, "B_close", u"Закрыть"_s, u"Закрыть журнал"_s);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(count_, 1);
    bottom->addWidget(chart_);
    bottom->addWidget(reload_);
    bottom->addWidget(export_);
    bottom->addWidget(close_);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(10);
    root->addWidget(tile);
    root->addWidget(table_, 1);
    root->addLayout(bottom);

    setTabOrder(unit_, kind_);
    setTabOrder(kind_, from_);
    setTabOrder(from_, to_);
    setTabOrder(to_, search_);
    setTabOrder(search_, fold_);
    setTabOrder(fold_, reset_);
    setTabOrder(reset_, table_);
    setTabOrder(table_, chart_);
    setTabOrder(chart_, reload_);
    setTabOrder(reload_, export_);
    setTabOrder(export_, close_);

    connect(unit_, &QComboBox::currentIndexChanged, this, &TFormHistory::applyFilter);
    connect(kind_, &QComboBox::currentIndexChanged, this, &TFormHistory::applyFilter);
    // settingDates_ is set while finishLoad or resetFilters set dates from code. Such changes
    // neither mark a date as chosen nor start a query. A touched date is one the operator chose,
    // and only such dates enter the query.
    const auto dateChanged = [this](bool &touched) {
        if (settingDates_)
            return;
        touched = true;
        applyFilter();
    };
    connect(from_, &QDateEdit::dateChanged, this, [this, dateChanged] { dateChanged(fromTouched_); });
    connect(to_, &QDateEdit::dateChanged, this, [this, dateChanged] { dateChanged(toTouched_); });
    // Typing alone does not query. Enter does, and so does clearing the field.
    connect(search_, &QLineEdit::returnPressed, this, &TFormHistory::applyFilter);
    // Clearing the field with its button shows everything again without Enter.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.isEmpty())
            applyFilter();
    });
    // The message column is refitted, because showing or hiding the repeat column changes the room
    // left for it. The query is then rerun with folding on or off.
    connect(fold_, &QCheckBox::toggled, this, [this](bool on) {
        table_->setColumnHidden(HistTableModel::kCountColumn, !on);
        fitMessageColumn();
        applyFilter();
    });
    connect(model_, &HistTableModel::sortRequested, this, [this](int column, Qt::SortOrder order) {
        sortColumn_ = column;
        sortOrder_ = order;
        applyFilter();
    });
    connect(reset_, &QPushButton::clicked, this, &TFormHistory::resetFilters);
    connect(reload_, &QPushButton::clicked, this, &TFormHistory::reload);
    connect(export_, &QPushButton::clicked, this, &TFormHistory::exportCsv);
    connect(chart_, &QPushButton::clicked, this, &TFormHistory::openChart);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(table_, &QTableView::customContextMenuRequested, this, &TFormHistory::showMenu);
    connect(table_, &QTableView::activated, this, &TFormHistory::openChart);
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TFormHistory::updateChartButton);
    // A reset drops the current index, so the button is re-evaluated. Inserted rows do not reset
    // the model and keep the current row.
    connect(model_, &QAbstractItemModel::modelReset, this, &TFormHistory::updateChartButton);

    // Lines written while the window is open are shown without asking.
    liveTimer_ = new QTimer(this);
    // The timer is started only when idle, so a burst of added signals within the delay costs one
    // reload.
    liveTimer_->setSingleShot(true);
    connect(liveTimer_, &QTimer::timeout, this, &TFormHistory::reload);
    connect(&program_.events(), &EventLog::added, this, [this] {
        // A hidden window ignores new lines; showHistory reloads when it is opened again.
        if (isVisible() && !liveTimer_->isActive())
            liveTimer_->start(
                int(std::clamp<qint64>(loadMs_ * kLiveLoadFactor, kLiveDelayMs, kLiveMaxDelayMs)));
    });
    updateChartButton();
    showCount();
}

bool TFormHistory::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == table_->viewport() && event->type() == QEvent::Resize)
        fitMessageColumn();
    return QDialog::eventFilter(watched, event);
}

// Sums the widths of the visible columns other than the message column by logical index, so moved
// sections still count. With a 1000-pixel viewport and 900 taken, the message column gets the
// minimum 150. At 1300 pixels it gets 400.
void TFormHistory::fitMessageColumn()
{
    int others = 0;
    for (int c = 0; c < HistTableModel::kColumns; ++c) {
        if (c != kMessageColumn && !table_->isColumnHidden(c))
            others += table_->columnWidth(c);
    }
    table_->setColumnWidth(kMessageColumn, std::max(kMessageMinWidth, table_->viewport()->width() - others));
}

// Entry 0 of the names list is empty, so the list is indexed by unit number. The same holds for
// the unit box, whose item 0 is "Все". A unit 3 named "Цех" becomes the item "3 Цех", while an
// unnamed unit keeps just its number.
void TFormHistory::nameUnits()
{
    QStringList names{QString()};
    for (int i = 1; i <= MaxnAHU; ++i) {
        const QString name = program_.u.NameAHU[std::size_t(i)].trimmed();
        // "-" is the settings file's word for a unit without a name.
        const bool unnamed = name.isEmpty() || name == u"-"_s;
        unit_->setItemText(i, unnamed ? QString::number(i) : u"%1 %2"_s.arg(i).arg(name));
        names << (unnamed ? QString() : name);
    }
    model_->setUnitNames(names);
}

void TFormHistory::showHistory()
{
    // Units may have been renamed since the window was last open.
    nameUnits();
    show();
    raise();
    activateWindow();
    reload();
}

// Dates the operator has not touched are left open, so the dates shown do not filter. The query is
// built on the GUI thread as a plain value, so the worker reads no widgets or model state.
EventQuery TFormHistory::query() const
{
    EventQuery q;
    q.unit = unit_->currentData().toInt();
    const int kind = kind_->currentData().toInt();
    if (kind >= 0)
        q.kind = HistKind(kind);
    if (fromTouched_)
        q.from = from_->date();
    if (toTouched_)
        q.to = to_->date();
    q.text = search_->text();
    q.fold = fold_->isChecked();
    q.sortColumn = sortColumn_;
    q.ascending = sortOrder_ == Qt::AscendingOrder;
    q.unitNames = model_->unitNames();
    return q;
}

// While a query runs, the request is only recorded; finishLoad then runs one more query covering
// every request made meanwhile. The worker gets the path, the query and the shared result by value
// and writes only into that result. Its elapsed time feeds the live delay. The reading notice
// replaces the count only when the table is empty, so rows already shown stay visible.
void TFormHistory::reload()
{
    if (thread_) {
        reloadAgain_ = true;
        return;
    }
    EventLog &log = program_.events();
    // Lines still waiting for their batch are written first, so that the query sees them.
    log.flush();
    auto result = std::make_shared<EventQueryResult>();
    pending_ = result;
    thread_ =
        QThread::create([path = log.store().path(), q = query(), result] { *result = QueryEvents(path, q); });
    auto *timer = new QElapsedTimer;
    timer->start();
    connect(thread_, &QThread::finished, this, [this, timer] {
        loadMs_ = timer->elapsed();
        delete timer;
        finishLoad();
    });
    if (model_->rows().isEmpty())
        setCountText(u"Чтение журнала…"_s);
    thread_->start(QThread::LowPriority);
}

// Runs on the GUI thread after the worker has finished. On error the rows shown are kept, and only
// the count shows the error. The loaded signal is emitted only after a query with no newer request
// waiting, so listeners see the latest filter's result.
void TFormHistory::finishLoad()
{
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    EventQueryResult result = std::move(*pending_);
    pending_.reset();
    error_ = result.error;
    total_ = result.total;
    if (error_.isEmpty()) {
        // A date the operator has not set follows the range of the table, so that nothing is hidden
        // by it.
        settingDates_ = true;
        if (!fromTouched_)
            from_->setDate(result.first.isValid() ? result.first : QDate::currentDate());
        if (!toTouched_)
            to_->setDate(result.last.isValid() ? result.last : QDate::currentDate());
        settingDates_ = false;
        model_->setRows(std::move(result.rows));
    }
    showCount();
    if (reloadAgain_) {
        reloadAgain_ = false;
        reload();
        return;
    }
    Q_EMIT loaded();
}

// Every filter change goes through the same full query.
void TFormHistory::applyFilter()
{
    reload();
}

// The signals are blocked so that resetting unit, kind and search costs one reload rather than
// three. Blocking the search field keeps its empty text from triggering applyFilter. Folding and
// the sort order are kept.
void TFormHistory::resetFilters()
{
    settingDates_ = true;
    unit_->blockSignals(true);
    kind_->blockSignals(true);
    unit_->setCurrentIndex(0);
    kind_->setCurrentIndex(0);
    unit_->blockSignals(false);
    kind_->blockSignals(false);
    search_->blockSignals(true);
    search_->clear();
    search_->blockSignals(false);
    fromTouched_ = false;
    toTouched_ = false;
    settingDates_ = false;
    // The dates go back to the range of the table.
    reload();
}

// Counts events rather than rows, since a folded row stands for its repeats. Rows with counts 1, 5
// and 1 give "Показано: 7 из N (строк: 3)", where N is the total the query reported.
void TFormHistory::showCount()
{
    if (!error_.isEmpty()) {
        setCountText(u"Журнал событий не прочитан: %1"_s.arg(error_));
        return;
    }
    qint64 events = 0;
    for (const EventListRow &r : model_->rows())
        events += r.count;
    QString text = u"Показано: %1 из %2"_s.arg(events).arg(total_);
    if (events != model_->rows().size())
        text += u" (строк: %1)"_s.arg(model_->rows().size());
    if (program_.events().importing())
        text += u"; идёт перенос файлов истории"_s;
    setCountText(text);
}

void TFormHistory::setCountText(const QString &text)
{
    count_->setText(text);
    // The label's accessible name says what it is; a screen reader reads the count from here.
    count_->setAccessibleDescription(text);
}

void TFormHistory::updateChartButton()
{
    chart_->setEnabled(table_->currentIndex().isValid());
}

// A right click makes the row under the pointer current. On empty space the current row is used,
// and with no current row no menu opens. The shortcut on the action is shown for reference; the
// window's own action handles Ctrl+G.
void TFormHistory::showMenu(const QPoint &pos)
{
    const QModelIndex at = table_->indexAt(pos);
    if (at.isValid())
        table_->setCurrentIndex(at);
    if (!table_->currentIndex().isValid())
        return;
    QMenu menu(this);
    menu.setObjectName(u"M_row"_s);
    menu.setAccessibleName(u"Действия со строкой"_s);
    QAction *chart = menu.addAction(u"Открыть график в этот момент"_s, this, &TFormHistory::openChart);
    chart->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    menu.exec(table_->viewport()->mapToGlobal(pos));
}

// Program events belong to no unit, so their chart opens for unit 0, all units. A record without a
// usable time opens nothing.
void TFormHistory::openChart()
{
    const HistRecord *r = model_->record(table_->currentIndex().row());
    if (!r)
        return;
    const auto ms = EventTimeMs(*r);
    if (!ms)
        return;
    Q_EMIT chartRequested(r->kind == HistKind::Program ? 0 : r->unit, *ms);
}

// The write step builds the CSV from the rows the table shows, one block of ids at a time. The
// place map puts records back into table order, whatever order the log returns them in. Ids the
// log did not return are left out of order and so are skipped. Each block's CSV drops the leading
// header bytes, so the header appears once. For example, 4500 rows are read as 2000, 2000 and 500.
// The file is written in one atomic step at the end, so the whole text is held in memory first.
void TFormHistory::exportCsv()
{
    // What the table shows, fetched a block at a time: the file may hold months of events.
    const auto write = [this](const QString &path, QString *error) {
        const QByteArray head = HistCsv({}, {});
        QByteArray out = head;
        const QList<EventListRow> &rows = model_->rows();
        for (qsizetype at = 0; at < rows.size(); at += kExportBlock) {
            QList<qint64> ids;
            for (qsizetype k = at; k < std::min(rows.size(), at + kExportBlock); ++k)
                ids << rows[k].id;
            QHash<qint64, qsizetype> place;
            for (qsizetype k = 0; k < ids.size(); ++k)
                place.insert(ids[k], k);
            QList<HistRecord> block(ids.size());
            QList<bool> found(ids.size(), false);
            for (EventRecord &r : program_.events().records(ids)) {
                const qsizetype k = place.value(r.id, -1);
                if (k >= 0) {
                    block[k] = std::move(r.record);
                    found[k] = true;
                }
            }
            QList<int> order;
            for (qsizetype k = 0; k < block.size(); ++k) {
                if (found[k])
                    order << int(k);
            }
            out += HistCsv(block, order).mid(head.size());
        }
        return writeFileAtomically(path, out, error);
    };
    if (const auto path =
            saveThroughDialog(this, u"Экспорт в CSV"_s, {u"Файлы CSV (*.csv)"_s}, u"csv"_s,
                              u"журнал_%1.csv"_s.arg(QDate::currentDate().toString(u"yyyy-MM-dd"_s)), write))
        Q_EMIT exported(*path);
}

} // namespace kvu
